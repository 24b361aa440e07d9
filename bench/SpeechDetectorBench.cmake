# The detector benchmark uses the tests' signals (espeak-ng speech, read with libsndfile).
pkg_check_modules(QUELM_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(bench_SpeechDetectorBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/TestSignals.cpp)
target_include_directories(bench_SpeechDetectorBench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_SpeechDetectorBench PRIVATE PkgConfig::QUELM_BENCH_SNDFILE)
