# The product carries no test server: `quelm` holds no symbol of the HTTP server
# library, the simulated service, the backend stand-in or the demo. The demo program,
# which links them, is checked the same way, so that a broken symbol listing can't pass.
find_program(QUELM_NM nm)
if(QUELM_NM)
  add_test(NAME quelm_product_symbols
    COMMAND ${CMAKE_COMMAND} -DNM=${QUELM_NM} -DPRODUCT=$<TARGET_FILE:quelm> -DDEMO=$<TARGET_FILE:quelm-demo>
      -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckProductSymbols.script)
  set_tests_properties(quelm_product_symbols PROPERTIES LABELS unit)
endif()
