# Click-through on a real X server: the overlay's input shape as the server reports it,
# and a real (XTEST) click at the captions landing in the window below. Needs xvfb-run.
find_program(QUELM_XVFB_RUN xvfb-run)
pkg_check_modules(UI_TEST_XCB_CLICK REQUIRED IMPORTED_TARGET xcb xcb-shape xcb-xtest)
add_executable(quelm_ui_x11_click_through ${CMAKE_CURRENT_SOURCE_DIR}/X11ClickThrough.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp)
target_link_libraries(quelm_ui_x11_click_through PRIVATE quelm_ui quelm_uiplugin PkgConfig::UI_TEST_XCB_CLICK Qt6::Test
  GTest::gtest Threads::Threads)
target_include_directories(quelm_ui_x11_click_through PRIVATE ${PROJECT_SOURCE_DIR})
if(QUELM_XVFB_RUN)
  add_test(NAME quelm_ui_x11_click_through
    COMMAND ${QUELM_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:quelm_ui_x11_click_through>)
  set_tests_properties(quelm_ui_x11_click_through PROPERTIES LABELS ui ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 60)
endif()
