# The machine: CPU, bus, APU, PPU, boards, disk and cartridge loading, and the
# public test ROMs (machine/roms/, label "rom"), linked with the machine and
# the engine only.
cyc_test_sources(machine_test_srcs machine)
file(GLOB machine_rom_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/machine/roms/*_test.cpp)
add_executable(cyc_machine_tests ${machine_test_srcs} ${cyc_test_descriptor})
target_link_libraries(cyc_machine_tests PRIVATE cyc_test_machine cyc_native_empty romdb_core GTest::gtest_main)
add_dependencies(cyc_machine_tests cyc_asm_fixtures)
cyc_discover_tests(cyc_machine_tests TIMEOUT 900 ROM ${machine_rom_srcs}
  LONG PpuFastPaths.OwedBatchMatchesHalfDotsAtEveryLength Roms/RomApuQuiet.QuietStepsMatchFullRules/rapu_test_a0
  SOAK Boards/RandomBoardTraffic.LongSweep/*)

# The fuzz tests of the image loader and of save-state loading once more,
# the random register traffic on every board in every stepping, and the
# digests of rollback blobs from a peer, with the machine, the state
# loader and the blob digests built under AddressSanitizer and UBSan (the
# rest links uninstrumented).
file(GLOB_RECURSE asan_machine_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/machine/*.cpp)
file(GLOB asan_state_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/state*.cpp)
set(asan_digest_srcs ${CMAKE_SOURCE_DIR}/host/netplay_state.cpp ${CMAKE_SOURCE_DIR}/host/fnv_memo.cpp)
add_executable(cyc_asan_tests machine/cart_fuzz_test.cpp engine/state_test.cpp machine/disk/disk_fuzz_test.cpp
  machine/boards/random_traffic_test.cpp host/netplay_blob_digest_test.cpp ${asan_machine_srcs} ${asan_state_srcs}
  ${asan_digest_srcs} ${cyc_test_descriptor})
target_compile_options(cyc_asan_tests PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(cyc_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(cyc_asan_tests PRIVATE cyc_test_machine cyc_host cyc_native_empty GTest::gtest_main)
add_dependencies(cyc_asan_tests cyc_asm_fixtures cyc_romdb_rows)
cyc_romdb_rows_source()
# The full field sweep is a soak; the default run takes its seeded sample.
cyc_discover_tests(cyc_asan_tests TEST_PREFIX "asan." TIMEOUT 600 LABELS asan
  SOAK State.BoardRegisterAndApuFieldSweep Boards/RandomBoardTraffic.LongSweep/*
  LONG State.BoardRegisterAndApuFieldSample)
