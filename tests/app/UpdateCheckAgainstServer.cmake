# The update check over real HTTP on 127.0.0.1.
quelm_add_test(NAME quelm_update_check_test LABEL integration
  SOURCES TestMain.cpp UpdateCheckAgainstServer.cpp
  LIBS quelm_app quelm_test_support PkgConfig::APP_SNDFILE)
