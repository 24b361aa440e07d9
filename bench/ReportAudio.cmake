# Compressing a recording for a problem report (libsndfile in, FFmpeg AAC/M4A out).
if(TARGET quelm_account)
  pkg_check_modules(SNDFILE_BENCH REQUIRED IMPORTED_TARGET sndfile)
  add_executable(bench_ReportAudio ${CMAKE_CURRENT_SOURCE_DIR}/ReportAudioBenchmark.cpp)
  target_link_libraries(bench_ReportAudio PRIVATE quelm_account benchmark::benchmark benchmark::benchmark_main)
  target_link_libraries(bench_ReportAudio PRIVATE PkgConfig::SNDFILE_BENCH)
endif()
