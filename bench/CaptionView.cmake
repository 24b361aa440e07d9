# The caption view of the running app: what one more line costs with thousands on screen,
# and the memory a four-hour session's worth of lines takes.
if(TARGET quelm_ui AND TARGET quelm_fakes)
  find_package(Qt6 REQUIRED COMPONENTS QuickTest Test)
  add_executable(bench_CaptionView ${CMAKE_CURRENT_SOURCE_DIR}/CaptionViewBenchmark.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/AppRig.cpp)
  target_link_libraries(bench_CaptionView PRIVATE quelm_ui quelm_uiplugin quelm_fakes Qt6::QuickTest Qt6::Test
    benchmark::benchmark)
  target_include_directories(bench_CaptionView PRIVATE ${PROJECT_SOURCE_DIR})
endif()
