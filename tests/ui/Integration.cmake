# A later launch of the real program hands its quelm: URL to the running one, a sign-in
# completes through that hand-off against the backend stand-in over real HTTP, and the
# offline demo signs in against its own stand-in and runs sessions from each input and from
# both at once, and `quelm --demo` starts the demo program.
pkg_check_modules(UI_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
quelm_add_test(NAME quelm_ui_integration LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HandOff.cpp ${CMAKE_CURRENT_SOURCE_DIR}/DemoModeIntegration.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DemoEndToEnd.cpp ${CMAKE_CURRENT_SOURCE_DIR}/DemoLaunch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp
  LIBS quelm_ui quelm_demo quelm_uiplugin quelm_backend_standin Qt6::Test PkgConfig::UI_TEST_HTTPLIB)
add_dependencies(quelm_ui_integration quelm quelm-demo)
target_compile_definitions(quelm_ui_integration PRIVATE QUELM_PROGRAM="$<TARGET_FILE:quelm>")
