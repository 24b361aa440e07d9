# The session's audio path: capture-thread cost per chunk and recording writes.
if(TARGET quelm_app AND TARGET quelm_fakes)
  add_executable(bench_AudioPath ${CMAKE_CURRENT_SOURCE_DIR}/AudioPathBenchmark.cpp)
  target_link_libraries(bench_AudioPath PRIVATE quelm_app quelm_fakes benchmark::benchmark)
  target_include_directories(bench_AudioPath PRIVATE ${PROJECT_SOURCE_DIR})
endif()
