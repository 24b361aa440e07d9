# The segmentation benchmark reaches the engine's frame logic through the tests' probe.
pkg_check_modules(QUELM_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(bench_SegmentationBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/TestSignals.cpp)
target_include_directories(bench_SegmentationBench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_SegmentationBench PRIVATE PkgConfig::QUELM_BENCH_SNDFILE)
