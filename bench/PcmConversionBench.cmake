# The conversion lives in the audio library.
target_link_libraries(bench_PcmConversionBench PRIVATE quelm_audio)
