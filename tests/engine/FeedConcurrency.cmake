# One thread feeds audio while the main thread starts, finishes and stops runs.
# Its own executable so CI can run it under ThreadSanitizer (-DQUELM_TSAN=ON).
quelm_add_test(NAME quelm_feed_concurrency_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeedConcurrency.cpp
  LIBS quelm_engine)
