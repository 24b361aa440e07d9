# Whole replays on the virtual clock compared byte for byte with recorded logs
# (golden/); fast, as the bodies are WAV but for two cases per mode.
if(TARGET quelm_replay)
  quelm_add_test(NAME quelm_engine_golden_tests LABEL unit
                 SOURCES EngineGolden.cpp
                 LIBS quelm_replay)
  target_link_libraries(quelm_engine_golden_tests PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(quelm_engine_golden_tests PRIVATE QUELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             QUELM_GOLDEN_AUDIO_DIR="${CMAKE_CURRENT_BINARY_DIR}/golden-audio")
endif()
