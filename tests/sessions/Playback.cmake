find_package(Qt6 REQUIRED COMPONENTS Gui Test)
pkg_check_modules(SESSIONS_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# Playback of recordings through a private PulseAudio server, heard back from its output.
quelm_add_test(NAME quelm_sessions_playback_tests LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlaybackIntegration.cpp
  LIBS quelm_sessions quelm_test_support Qt6::Test PkgConfig::SESSIONS_TEST_SNDFILE)
