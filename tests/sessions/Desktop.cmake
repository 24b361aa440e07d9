find_package(Qt6 REQUIRED COMPONENTS DBus)

# The desktop's services for real: the freedesktop Trash under a temporary home, and
# a private D-Bus session bus (when dbus-daemon is installed) with a file manager on it.
quelm_add_test(NAME quelm_sessions_desktop_tests LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FreedesktopActionsIntegration.cpp ${CMAKE_CURRENT_SOURCE_DIR}/DesktopSession.h
  LIBS quelm_sessions Qt6::DBus Qt6::Test)
set_target_properties(quelm_sessions_desktop_tests PROPERTIES AUTOMOC ON)
