# Pictures of the main states on a real X server, kept in the build folder as CI
# artifacts, with the palette checked at known points. Needs xvfb-run.
find_program(QUELM_XVFB_RUN xvfb-run)
add_executable(quelm_ui_screenshots ${CMAKE_CURRENT_SOURCE_DIR}/Screenshots.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AppRig.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp)
target_link_libraries(quelm_ui_screenshots PRIVATE quelm_ui quelm_uiplugin quelm_fakes Qt6::QuickTest Qt6::Test
  GTest::gtest GTest::gmock Threads::Threads)
target_include_directories(quelm_ui_screenshots PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(quelm_ui_screenshots PRIVATE
  QUELM_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/screenshots" QUELM_CHOOSE_RENDERER)
if(QUELM_XVFB_RUN)
  add_test(NAME quelm_ui_screenshots
    COMMAND ${QUELM_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:quelm_ui_screenshots>)
  set_tests_properties(quelm_ui_screenshots PROPERTIES LABELS ui ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 120)
endif()
