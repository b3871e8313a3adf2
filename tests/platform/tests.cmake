# The platform layer, linked with it alone.
cyc_test_sources(platform_test_srcs platform)
add_executable(cyc_platform_tests ${platform_test_srcs} ${cyc_fixture_srcs})
target_include_directories(cyc_platform_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_platform_tests PRIVATE CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
target_link_libraries(cyc_platform_tests PRIVATE cyc_platform GTest::gtest_main)
cyc_discover_tests(cyc_platform_tests TIMEOUT 600)
