# Launcher core, binds and shell: its own program, linked with the launcher
# library only. The window tests drive a probe program that runs one
# launcher visit (run_window) under Xvfb with the ZEP_ variables and check
# its output, screenshots and the file pickers.
add_executable(launcher_window_probe launcher/probe_main.cpp support/launcher_providers.cpp)
target_include_directories(launcher_window_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(launcher_window_probe PRIVATE cyc_launcher cyc_mods cyc_online)
add_dependencies(launcher_window_probe cyc_launcher_assets)
cyc_test_sources(launcher_test_srcs launcher EXCLUDE "/launcher/(pages|bridge)/")
add_executable(cyc_launcher_tests ${launcher_test_srcs} ${cyc_fixture_srcs} ${cyc_work_folder_src}
  ${CMAKE_CURRENT_SOURCE_DIR}/support/picture_compare.cpp)
target_include_directories(cyc_launcher_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_launcher_tests PRIVATE
  CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}"
  CYC_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
  LAUNCHER_PROBE="$<TARGET_FILE:launcher_window_probe>")
target_link_libraries(cyc_launcher_tests PRIVATE cyc_launcher GTest::gtest_main)
add_dependencies(cyc_launcher_tests launcher_window_probe)
cyc_discover_tests(cyc_launcher_tests TIMEOUT 600)
# Launcher background jobs under ThreadSanitizer (with CYC_TSAN_TESTS).
if(CYC_TSAN_TESTS)
  add_executable(cyc_launcher_tsan_tests launcher/jobs_test.cpp ${CMAKE_SOURCE_DIR}/launcher/jobs.cpp
    ${cyc_fixture_srcs} ${cyc_work_folder_src})
  target_include_directories(cyc_launcher_tsan_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(cyc_launcher_tsan_tests PRIVATE
    CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
  target_compile_options(cyc_launcher_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(cyc_launcher_tsan_tests PRIVATE -fsanitize=thread)
  target_link_libraries(cyc_launcher_tsan_tests PRIVATE cyc_launcher GTest::gtest_main)
  cyc_discover_tests(cyc_launcher_tsan_tests TEST_PREFIX "tsan." TIMEOUT 600 LABELS tsan)
endif()

# The NES bridge between the host and the launcher: in process on SDL's dummy
# driver, and the game program under Xvfb as a user meets it.
cyc_test_sources(launcher_bridge_test_srcs launcher/bridge)
add_executable(cyc_launcher_bridge_tests ${launcher_bridge_test_srcs} ${cyc_test_descriptor} ${cyc_work_folder_src})
target_link_libraries(cyc_launcher_bridge_tests PRIVATE cyc_test_support cyc_native_empty GTest::gtest_main)
target_compile_definitions(cyc_launcher_bridge_tests PRIVATE LAUNCHER_PROBE="$<TARGET_FILE:launcher_window_probe>")
add_dependencies(cyc_launcher_bridge_tests cyc_asm_fixtures cycrun cyc_launcher_assets launcher_window_probe)
cyc_discover_tests(cyc_launcher_bridge_tests TIMEOUT 600)
# The launcher pages: a folder of their own (launcher/pages/CMakeLists.txt).
add_subdirectory(launcher/pages)
