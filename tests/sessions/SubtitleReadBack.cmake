# Exported subtitles read back by a real subtitle reader (FFmpeg's SubRip and WebVTT demuxers).
pkg_check_modules(SESSIONS_TEST_AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
quelm_add_test(NAME quelm_subtitle_readback_tests LABEL integration
  SOURCES TestMain.cpp SubtitleReadBack.cpp
  LIBS quelm_sessions PkgConfig::SESSIONS_TEST_AVFORMAT)
