# Real launches racing for the single-instance claim: a small program that claims as
# the app does, started several times at once, killed, and pointed at unsafe folders.
# The program has only the claim's own code, so that it starts in a few milliseconds.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
add_executable(quelm_single_instance_launch ${CMAKE_CURRENT_SOURCE_DIR}/SingleInstanceLaunch.cpp
  ${PROJECT_SOURCE_DIR}/ui/SingleInstance.cpp ${PROJECT_SOURCE_DIR}/ui/SingleInstance.h)
set_target_properties(quelm_single_instance_launch PROPERTIES AUTOMOC ON)
target_include_directories(quelm_single_instance_launch PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quelm_single_instance_launch PRIVATE Qt6::Core Qt6::Network)
quelm_add_test(NAME quelm_single_instance_tests LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SingleInstanceLaunches.cpp ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp
  LIBS quelm_ui quelm_uiplugin Qt6::Test)
add_dependencies(quelm_single_instance_tests quelm_single_instance_launch)
target_compile_definitions(quelm_single_instance_tests
  PRIVATE QUELM_LAUNCH_PROGRAM="$<TARGET_FILE:quelm_single_instance_launch>")
