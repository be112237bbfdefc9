# Tests beyond GoogleTest's: the install layout, the module boundary in the
# symbol tables, and the proof against binkd.
add_test(NAME install_layout
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_layout.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(install_layout PROPERTIES TIMEOUT 120)

add_test(NAME module_boundary_symbols
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/module_symbols.sh $<TARGET_FILE:trevox> $<TARGET_FILE:trevox-x11>)
set_tests_properties(module_boundary_symbols PROPERTIES TIMEOUT 60)

add_test(NAME binkd_interop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binkd_interop.sh $<TARGET_FILE:trevox>)
add_test(NAME binkd_interop_wrong_outbound
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binkd_interop.sh $<TARGET_FILE:trevox> --wrong-outbound)
set_tests_properties(binkd_interop binkd_interop_wrong_outbound PROPERTIES
  TIMEOUT 240 SKIP_RETURN_CODE 77 RESOURCE_LOCK binkd)

add_test(NAME layering
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layering.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER})
