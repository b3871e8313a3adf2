# Lobby client, LAN rooms and local addresses: linked only with cyc_online.
# Every test runs in a fresh network namespace (label "netns"); the stand-in
# lobby server (online/lobby_standin.py) listens on its loopback only.
cyc_test_sources(online_test_srcs online EXCLUDE "_fuzz_test\\.cpp$")
file(GLOB online_helper_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/online/*.cpp)
list(FILTER online_helper_srcs EXCLUDE REGEX "(_test|/provider_driver)\\.cpp$")
file(GLOB online_shared_srcs CONFIGURE_DEPENDS ${cyc_online_helper_dir}/*.cpp)
add_executable(cyc_online_tests ${online_test_srcs} ${online_helper_srcs} ${online_shared_srcs} ${cyc_fixture_srcs}
  ${CMAKE_CURRENT_SOURCE_DIR}/support/netplay/child_process.cpp)
target_include_directories(cyc_online_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cyc_online_tests PRIVATE cyc_online nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(cyc_online_tests PRIVATE
  CYC_ONLINE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/online" CYC_ASM_DIR="${CYC_ASM_OUT}"
  CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
set_target_properties(cyc_online_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/netns_run.sh)
cyc_discover_tests(cyc_online_tests TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS netns)
# The netplay provider driver: one provider per process, slot calls on
# stdin; the provider tests run pairs of it.
add_executable(provider_driver ${CMAKE_CURRENT_SOURCE_DIR}/online/provider_driver.cpp)
target_include_directories(provider_driver PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(provider_driver PRIVATE cyc_online)
add_dependencies(cyc_online_tests provider_driver)
target_compile_definitions(cyc_online_tests PRIVATE PROVIDER_DRIVER="$<TARGET_FILE:provider_driver>")

# The lobby message handler under AddressSanitizer and UBSan with random and
# mutated server messages. LOBBY_FUZZ_ITERATIONS changes the count.
file(GLOB_RECURSE online_lib_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/online/*.cpp)
add_executable(cyc_online_asan_tests ${CMAKE_CURRENT_SOURCE_DIR}/online/lobby_message_fuzz_test.cpp
  ${online_lib_srcs} ${CMAKE_SOURCE_DIR}/netplay/sha256.cpp ${CMAKE_SOURCE_DIR}/netplay/log_text.cpp)
target_include_directories(cyc_online_asan_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/online_gen)
target_compile_options(cyc_online_asan_tests PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(cyc_online_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(cyc_online_asan_tests PRIVATE cyc_platform OpenSSL::SSL OpenSSL::Crypto
  nlohmann_json::nlohmann_json GTest::gtest_main)
cyc_discover_tests(cyc_online_asan_tests TEST_PREFIX "asan." TIMEOUT 600 LABELS asan)

# The account's worker and main thread under ThreadSanitizer: the online
# library and the account tests only.
file(GLOB online_account_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/online/account/*.cpp)
add_executable(cyc_online_tsan_tests ${CMAKE_CURRENT_SOURCE_DIR}/online/account_test.cpp
  ${cyc_online_helper_dir}/http_standin.cpp ${cyc_online_helper_dir}/auth_standin.cpp
  ${cyc_online_helper_dir}/stderr_capture.cpp
  ${cyc_fixture_srcs} ${online_account_srcs} ${CMAKE_SOURCE_DIR}/online/lobby/lobby_stream.cpp
  ${CMAKE_SOURCE_DIR}/netplay/log_text.cpp ${CMAKE_SOURCE_DIR}/netplay/sha256.cpp)
target_include_directories(cyc_online_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_BINARY_DIR}/online_gen)
target_compile_options(cyc_online_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
target_link_options(cyc_online_tsan_tests PRIVATE -fsanitize=thread)
target_compile_definitions(cyc_online_tsan_tests PRIVATE CYC_ASM_DIR="${CYC_ASM_OUT}"
  CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
target_link_libraries(cyc_online_tsan_tests PRIVATE cyc_platform OpenSSL::SSL OpenSSL::Crypto
  nlohmann_json::nlohmann_json GTest::gtest_main)
set_target_properties(cyc_online_tsan_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/netns_run.sh)
cyc_discover_tests(cyc_online_tsan_tests TEST_PREFIX "tsan." TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS "tsan;netns")
