pkg_check_modules(ACCOUNT_TEST_MEDIA REQUIRED IMPORTED_TARGET sndfile libavformat libavcodec libavutil)
pkg_check_modules(ACCOUNT_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Real files, real FFmpeg, and real HTTP against the backend stand-in on 127.0.0.1.
quelm_add_test(NAME quelm_account_integration LABEL integration
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportAudioExport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SignInEndToEnd.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportEndToEnd.cpp
  LIBS quelm_account quelm_backend_standin quelm_test_support PkgConfig::ACCOUNT_TEST_MEDIA
       PkgConfig::ACCOUNT_TEST_HTTPLIB)

# The Secret Service store against a real GNOME Keyring on a private D-Bus session (its own
# process: the bus connection and HOME it sets up are process-wide).
quelm_add_test(NAME quelm_account_keyring LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeyringSecretStore.cpp
  LIBS quelm_account)
