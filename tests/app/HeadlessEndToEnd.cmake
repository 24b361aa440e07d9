# quelm-headless end to end: real PulseAudio, espeak-ng speech, the simulated service on 127.0.0.1.
if(TARGET quelm-headless AND TARGET quelm_test_support AND TARGET quelm_sim)
  quelm_add_test(NAME quelm_headless_e2e_test LABEL integration
    SOURCES TestMain.cpp HeadlessEndToEnd.cpp HeadlessInputs.cpp HeadlessBoth.cpp
    LIBS quelm_app quelm_sim quelm_test_support PkgConfig::APP_SNDFILE)
  target_compile_definitions(quelm_headless_e2e_test PRIVATE QUELM_HEADLESS="$<TARGET_FILE:quelm-headless>")
  add_dependencies(quelm_headless_e2e_test quelm-headless)
endif()
