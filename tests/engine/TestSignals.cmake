# Test signals, including speech made by espeak-ng and read with libsndfile.
pkg_check_modules(QUELM_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(quelm_engine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TestSignals.cpp)
target_link_libraries(quelm_engine_tests PRIVATE PkgConfig::QUELM_TEST_SNDFILE)
