pkg_check_modules(AAC_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
quelm_add_test(NAME quelm_aac_encoder_tests LABEL integration
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/AacEncoderIntegrationTest.cpp
               LIBS quelm_engine PkgConfig::AAC_TEST_FFMPEG)
