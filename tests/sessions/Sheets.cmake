find_package(Qt6 REQUIRED COMPONENTS Qml Quick QuickTest)
pkg_check_modules(SHEETS_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# The two sheets under Qt Quick Test on the offscreen platform; sending goes through a
# real account to the backend stand-in on 127.0.0.1.
add_executable(quelm_sessions_sheets
  ${CMAKE_CURRENT_SOURCE_DIR}/QuickTestMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SheetHarness.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SheetHarness.h)
set_target_properties(quelm_sessions_sheets PROPERTIES AUTOMOC ON)
target_include_directories(quelm_sessions_sheets PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quelm_sessions_sheets PRIVATE
  quelm_sessions quelm_sessionsplugin quelm_account quelm_app quelm_backend_standin quelm_test_support
  Qt6::Qml Qt6::Quick Qt6::QuickTest PkgConfig::SHEETS_TEST_SNDFILE)
add_test(NAME quelm_sessions_sheets
  COMMAND quelm_sessions_sheets -input ${CMAKE_CURRENT_SOURCE_DIR}/qml)
set_tests_properties(quelm_sessions_sheets PROPERTIES LABELS ui
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
