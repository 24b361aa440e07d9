# The own servers' keys against a real GNOME Keyring on a private D-Bus session (its own
# process: the bus connection and HOME it sets up are process-wide).
quelm_add_test(NAME quelm_own_service_keys LABEL integration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/OwnServiceKeys.cpp
  LIBS quelm_app Qt6::Test)
