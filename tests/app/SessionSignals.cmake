# A session ended by SIGTERM, SIGINT or SIGHUP, or by quitting, in a process of its
# own; and the desktop app and the terminal program answering those signals.
add_executable(quelm_session_signal_helper SessionSignalHelper.cpp)
target_link_libraries(quelm_session_signal_helper PRIVATE quelm_app)

quelm_add_test(NAME quelm_session_signals_test LABEL integration
  SOURCES TestMain.cpp SessionSignals.cpp
  LIBS quelm_app PkgConfig::APP_SNDFILE)
target_compile_definitions(quelm_session_signals_test PRIVATE
  QUELM_SIGNAL_HELPER="$<TARGET_FILE:quelm_session_signal_helper>")
add_dependencies(quelm_session_signals_test quelm_session_signal_helper)
if(TARGET quelm)
  target_compile_definitions(quelm_session_signals_test PRIVATE QUELM_PROGRAM="$<TARGET_FILE:quelm>")
  add_dependencies(quelm_session_signals_test quelm)
endif()
