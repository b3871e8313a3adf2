# Mod package manager: its own program, linked only with cyc_mods. Archive
# fixtures are written by Python's zipfile and the zip tool at build time;
# zlib serves only as a test oracle.
find_package(ZLIB REQUIRED)
set(CYC_MODS_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/mods_fixtures)
add_custom_command(
  OUTPUT ${CYC_MODS_FIXTURES}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/mods/make_archives.py ${CYC_MODS_FIXTURES}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mods/make_archives.py
  COMMENT "mod package fixtures"
  VERBATIM)
add_custom_target(cyc_mods_fixtures DEPENDS ${CYC_MODS_FIXTURES}/stamp)
cyc_test_sources(mods_test_srcs mods EXCLUDE "/fuzz_test\\.cpp$")
set(mods_test_defs CYC_MODS_FIXTURES="${CYC_MODS_FIXTURES}" CYC_ASM_DIR="${CYC_ASM_OUT}"
  CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
add_executable(cyc_mods_tests ${mods_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/mods/plugins_static_a.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mods/plugins_static_b.cpp ${cyc_mods_helper_srcs} ${cyc_fixture_srcs})
target_include_directories(cyc_mods_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_mods_tests PRIVATE ${mods_test_defs})
target_link_libraries(cyc_mods_tests PRIVATE cyc_mods ZLIB::ZLIB GTest::gtest_main)
add_dependencies(cyc_mods_tests cyc_mods_fixtures)
cyc_discover_tests(cyc_mods_tests TIMEOUT 600)

# The fuzz tests of the mod package manager with its sources built under
# AddressSanitizer and UBSan. MODS_FUZZ_ITERATIONS lengthens a run.
file(GLOB mods_lib_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mods/*.cpp)
add_executable(cyc_mods_asan_tests ${CMAKE_CURRENT_SOURCE_DIR}/mods/fuzz_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mods/fuzz_reference.cpp ${mods_lib_srcs}
  ${CMAKE_CURRENT_SOURCE_DIR}/support/mods/zip_builder.cpp ${cyc_fixture_srcs})
target_include_directories(cyc_mods_asan_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_mods_asan_tests PRIVATE ${mods_test_defs})
target_compile_options(cyc_mods_asan_tests PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(cyc_mods_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(cyc_mods_asan_tests PRIVATE cyc_platform ZLIB::ZLIB GTest::gtest_main)
cyc_discover_tests(cyc_mods_asan_tests TEST_PREFIX "asan." TIMEOUT 600 LABELS asan)
