# A session killed with SIGKILL, read back by libsndfile, sox and FFmpeg.
add_executable(quelm_recording_crash_helper RecordingCrashHelper.cpp)
target_link_libraries(quelm_recording_crash_helper PRIVATE quelm_app quelm_fakes)
target_include_directories(quelm_recording_crash_helper PRIVATE ${PROJECT_SOURCE_DIR})

quelm_add_test(NAME quelm_recording_crash_test LABEL integration
  SOURCES TestMain.cpp RecordingAfterCrash.cpp
  LIBS quelm_app PkgConfig::APP_SNDFILE)
target_compile_definitions(quelm_recording_crash_test PRIVATE
  QUELM_CRASH_HELPER="$<TARGET_FILE:quelm_recording_crash_helper>")
add_dependencies(quelm_recording_crash_test quelm_recording_crash_helper)
