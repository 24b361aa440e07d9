# Replays of spoken scenarios: the fidelity table, and on a long recording the replay
# speed and the main thread's longest tasks. Timed tools rather than Google
# Benchmarks (one long run each).
pkg_check_modules(REPLAY_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
foreach(tool ReplayFidelity ReplaySpeed ReplayMainThread)
  string(TOLOWER ${tool} lower)
  string(REPLACE "replay" "replay_" lower ${lower})
  add_executable(bench_${lower} ${CMAKE_CURRENT_LIST_DIR}/${tool}.cpp)
  target_link_libraries(bench_${lower} PRIVATE quelm_replay quelm_sim PkgConfig::REPLAY_BENCH_SNDFILE)
  target_include_directories(bench_${lower} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(bench_${lower} PRIVATE QUELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endforeach()
