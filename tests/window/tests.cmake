# Window host: settings and input mapping, the states panel and rewind, the
# in-game menu, the TCP commands and replays of a running window program.
cyc_test_sources(window_test_srcs window)
find_package(OpenSSL REQUIRED)
add_executable(cyc_window_tests ${window_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/window/states_fixture.cpp
  ${cyc_tcp_client_src} ${cyc_test_descriptor} ${cyc_program_folder_src})
target_link_libraries(cyc_window_tests PRIVATE cyc_test_support cyc_native_empty OpenSSL::Crypto GTest::gtest_main)
add_dependencies(cyc_window_tests cyc_asm_fixtures cycrun)
cyc_discover_tests(cyc_window_tests TIMEOUT 600)
