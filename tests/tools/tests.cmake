# The native-code generator's core: discovery, seeds, slices and game
# descriptions.
cyc_test_sources(tools_test_srcs tools)
add_executable(cyc_tools_tests ${tools_test_srcs} ${CMAKE_SOURCE_DIR}/tools/cycgen_ident.cpp ${cyc_test_descriptor})
target_link_libraries(cyc_tools_tests PRIVATE cycgen_core cyc_test_machine cyc_native_empty GTest::gtest_main)
add_dependencies(cyc_tools_tests cyc_asm_fixtures)
cyc_discover_tests(cyc_tools_tests TIMEOUT 600)
