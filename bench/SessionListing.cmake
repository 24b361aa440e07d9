# Listing a full sessions folder, titling its rows, and exporting a long session's subtitles.
if(TARGET quelm_sessions)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_executable(bench_SessionListing ${CMAKE_CURRENT_SOURCE_DIR}/SessionListingBenchmark.cpp)
  target_link_libraries(bench_SessionListing PRIVATE quelm_sessions benchmark::benchmark)
endif()
