# `cmake --install` puts the program, its launcher entry (registering the quelm: URL
# scheme) and its icon in place.
add_test(NAME quelm_ui_install
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
    -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckInstall.script)
set_tests_properties(quelm_ui_install PROPERTIES LABELS ui)
