# Reaches the engine's internals through the tests' probe.
target_include_directories(bench_ReconcileBench PRIVATE ${PROJECT_SOURCE_DIR})
