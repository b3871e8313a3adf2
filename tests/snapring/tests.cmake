# The snapshot ring, linked with it alone.
cyc_test_sources(snapring_test_srcs snapring)
add_executable(cyc_snapring_tests ${snapring_test_srcs})
target_link_libraries(cyc_snapring_tests PRIVATE cyc_snapring GTest::gtest_main)
cyc_discover_tests(cyc_snapring_tests TIMEOUT 600)
