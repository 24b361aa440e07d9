# Pinning on a real X server with a real window manager (openbox), which reports back
# what it did with the requests. Needs xvfb-run and openbox.
find_program(QUELM_XVFB_RUN xvfb-run)
find_program(QUELM_OPENBOX openbox)
pkg_check_modules(UI_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(quelm_ui_x11_pinning ${CMAKE_CURRENT_SOURCE_DIR}/X11Pinning.cpp ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp)
target_link_libraries(quelm_ui_x11_pinning PRIVATE quelm_ui quelm_uiplugin PkgConfig::UI_TEST_XCB Qt6::Test
  GTest::gtest Threads::Threads)
target_include_directories(quelm_ui_x11_pinning PRIVATE ${PROJECT_SOURCE_DIR})
if(QUELM_XVFB_RUN AND QUELM_OPENBOX)
  target_compile_definitions(quelm_ui_x11_pinning PRIVATE QUELM_OPENBOX="${QUELM_OPENBOX}")
  add_test(NAME quelm_ui_x11_pinning
    COMMAND ${QUELM_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:quelm_ui_x11_pinning>)
  set_tests_properties(quelm_ui_x11_pinning PROPERTIES LABELS ui ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 120)
endif()
