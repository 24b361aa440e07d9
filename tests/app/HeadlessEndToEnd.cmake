# quelm-headless end to end: real PulseAudio, espeak-ng speech, a scripted service on 127.0.0.1.
if(TARGET quelm-headless AND TARGET quelm_test_support)
  quelm_add_test(NAME quelm_headless_e2e_test LABEL integration
    SOURCES TestMain.cpp HeadlessEndToEnd.cpp
    LIBS quelm_app quelm_test_support PkgConfig::APP_SNDFILE)
  target_compile_definitions(quelm_headless_e2e_test PRIVATE QUELM_HEADLESS="$<TARGET_FILE:quelm-headless>")
  add_dependencies(quelm_headless_e2e_test quelm-headless)
endif()
