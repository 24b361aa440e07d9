pkg_check_modules(ACCOUNT_TEST_MEDIA REQUIRED IMPORTED_TARGET sndfile libavformat libavcodec libavutil)

# Real files, real FFmpeg, and (when the HTTP client is there) real HTTP against the
# backend stand-in on 127.0.0.1.
set(QUELM_ACCOUNT_INTEGRATION_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ReportAudioExport.cpp)
quelm_add_test(NAME quelm_account_integration LABEL integration
  SOURCES ${QUELM_ACCOUNT_INTEGRATION_SOURCES}
  LIBS quelm_account PkgConfig::ACCOUNT_TEST_MEDIA)

# The Secret Service store against a real GNOME Keyring on a private D-Bus session (its own
# process: the bus connection and HOME it sets up are process-wide).
quelm_add_test(NAME quelm_account_keyring LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeyringSessionStore.cpp
  LIBS quelm_account)
