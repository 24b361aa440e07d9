pkg_check_modules(REQUEST_WIRE_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
quelm_add_test(NAME quelm_request_wire_tests LABEL integration
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/RequestWireIntegrationTest.cpp
               LIBS quelm_engine quelm_test_support PkgConfig::REQUEST_WIRE_FFMPEG)
