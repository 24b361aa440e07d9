quelm_add_test(NAME quelm_curl_http_client_tests LABEL integration
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/CurlHttpClientIntegrationTest.cpp
               LIBS quelm_engine quelm_test_support)
