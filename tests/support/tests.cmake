# The test support itself: fixtures and the tolerant picture comparison.
cyc_test_sources(support_test_srcs support FLAT)
add_executable(cyc_support_tests ${support_test_srcs} ${cyc_fixture_srcs}
  ${CMAKE_CURRENT_SOURCE_DIR}/support/picture_compare.cpp)
target_include_directories(cyc_support_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_support_tests PRIVATE CYC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
target_link_libraries(cyc_support_tests PRIVATE cyc_platform ${STB_LIBRARY} GTest::gtest_main)
cyc_discover_tests(cyc_support_tests TIMEOUT 600)
