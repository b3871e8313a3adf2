# Rollback netplay: a program of its own that links only the netplay library.
# Every test runs in a fresh network namespace (support/netns_run.sh, label
# "netns"), so it reaches nothing but its own loopback and parallel tests
# never share ports; where namespaces are not allowed the tests are skipped
# (exit code 77). The rollback soak is labelled "soak" and left out of the
# default test run (scripts/test.sh excludes the label).
cyc_test_sources(netplay_test_srcs netplay)
file(GLOB netplay_support_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/netplay/*.cpp)
add_executable(cyc_netplay_tests ${netplay_test_srcs} ${netplay_support_srcs} ${cyc_fixture_srcs})
target_include_directories(cyc_netplay_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cyc_netplay_tests PRIVATE cyc_netplay GTest::gtest_main)
# libcrypto is only the oracle of the SHA-256 tests.
target_link_libraries(cyc_netplay_tests PRIVATE OpenSSL::Crypto)
target_compile_definitions(cyc_netplay_tests PRIVATE
  CYC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CYC_BINARY_DIR="${CMAKE_BINARY_DIR}"
  CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
# One rollback engine and session per process, for the multi-peer tests.
add_executable(rb_toy_peer netplay/rb_toy_peer.cpp support/netplay/rb_toy_host.cpp)
target_include_directories(rb_toy_peer PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(rb_toy_peer PRIVATE cyc_netplay)
add_dependencies(cyc_netplay_tests rb_toy_peer)
target_compile_definitions(cyc_netplay_tests PRIVATE RB_TOY_PEER="$<TARGET_FILE:rb_toy_peer>")
set_target_properties(cyc_netplay_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/netns_run.sh)
cyc_discover_tests(cyc_netplay_tests TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS netns SOAK "RbSoak.*")

# The datagram decoder's fuzz test once more under AddressSanitizer and UBSan.
add_executable(cyc_netplay_asan_tests netplay/wire_fuzz_test.cpp netplay/wire_codec_test.cpp
  ${CMAKE_SOURCE_DIR}/netplay/wire.cpp)
target_include_directories(cyc_netplay_asan_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(cyc_netplay_asan_tests PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(cyc_netplay_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(cyc_netplay_asan_tests PRIVATE GTest::gtest_main)
cyc_discover_tests(cyc_netplay_asan_tests TEST_PREFIX "asan." TIMEOUT 600 LABELS asan)
