# Host services: command line, files, disk host, input, replay recorder,
# netplay state and the miss log, with the host running in-process; its
# program folder keeps what it writes beside the executable in a temporary
# folder. The AccuracyCoin runs read a public test ROM (label "rom").
cyc_test_sources(host_test_srcs host EXCLUDE "/host/(diag|netplay)/")
add_executable(cyc_host_tests ${host_test_srcs} ${cyc_test_descriptor} ${cyc_program_folder_src}
  ${CMAKE_SOURCE_DIR}/tools/cycgen_ident.cpp)
target_link_libraries(cyc_host_tests PRIVATE cyc_test_support cycgen_core cyc_native_empty GTest::gtest_main)
add_dependencies(cyc_host_tests cyc_asm_fixtures cycrun)
cyc_discover_tests(cyc_host_tests TIMEOUT 900 ROM ${CMAKE_CURRENT_SOURCE_DIR}/host/acccoin_test.cpp
  LONG PngWriter.ReadBackByZlib)
# A --miss-log run of the program, then a machine whose digests are frozen.
cyc_order_test(MissLogThenNetplayDigest cyc_host_tests
  MissLog.ProgramWritesAndMergesTheLogAcrossRuns:NetplayDigest.ScriptedMatchKeepsItsRecordedDigests)
# Runs that leave published pads (the blob's trailer), a RAM fill of zeros
# with cheats, and audio output on, then the same frozen digests.
cyc_order_test(PadScriptThenNetplayDigest cyc_host_tests
  InputHeadless.ScriptedPadsReachTheConsole:NetplayDigest.ScriptedMatchKeepsItsRecordedDigests)
cyc_order_test(RamFillThenNetplayDigest cyc_host_tests
  InputHeadless.ScriptedCheatsWriteRam:NetplayDigest.ScriptedMatchKeepsItsRecordedDigests)
cyc_order_test(WavRunThenNetplayDigest cyc_host_tests
  CliHeadless.OutputsOfTheLoop:NetplayDigest.ScriptedMatchKeepsItsRecordedDigests)

# The replay recorder, its writer queue and thread built under
# ThreadSanitizer with their tests (the machine and the rest link
# uninstrumented). Off by default; see the option's help.
option(CYC_TSAN_TESTS "Build cyc_tsan_tests: the replay tests with the recorder under ThreadSanitizer" OFF)
if(CYC_TSAN_TESTS)
  cyc_test_sources(tsan_replay_test_srcs host/replay)
  file(GLOB tsan_replay_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/replay/*.cpp)
  add_executable(cyc_tsan_tests ${tsan_replay_test_srcs} ${tsan_replay_srcs} ${cyc_test_descriptor})
  target_compile_options(cyc_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(cyc_tsan_tests PRIVATE -fsanitize=thread)
  target_link_libraries(cyc_tsan_tests PRIVATE cyc_test_support cyc_native_empty GTest::gtest_main)
  add_dependencies(cyc_tsan_tests cyc_asm_fixtures)
  cyc_discover_tests(cyc_tsan_tests TEST_PREFIX "tsan." TIMEOUT 600 LABELS tsan)
endif()

# Diagnostics session and crash path: a program of its own with the host's
# diagnostics sources on the platform library and a stand-in mod catalog
# (host/diag/fake_catalog.cpp) whose diagnostics feature the tests switch;
# sessions and crashes run in forked children.
file(GLOB diag_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/diag/*.cpp)
file(GLOB diag_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/diag/*.cpp)
add_executable(cyc_diag_tests ${diag_test_srcs} ${diag_srcs} ${cyc_fixture_srcs})
target_include_directories(cyc_diag_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${CYC_REVISION_DIR})
target_compile_definitions(cyc_diag_tests PRIVATE
  CYC_ASM_DIR="${CYC_ASM_OUT}" CYC_TESTROMS_DIR="${CYC_TESTROMS_DIR}")
add_dependencies(cyc_diag_tests cyc_revision)
target_link_libraries(cyc_diag_tests PRIVATE cyc_platform Threads::Threads GTest::gtest_main)
cyc_discover_tests(cyc_diag_tests TIMEOUT 300)

# The NES side of online play: in-process session tables and whole matches
# of two command-line hosts, each run in a fresh network namespace (label
# "netns"). The LAN rematch timeout (over half a minute) and the lobby
# self-test runs, where two hosts meet through the stand-in lobby (plain and
# TLS) or a LAN room and play two whole matches, are "long"; matches over
# impaired links are soaks.
cyc_test_sources(nes_netplay_test_srcs host/netplay)
add_executable(cyc_nes_netplay_tests ${nes_netplay_test_srcs} ${cyc_test_descriptor})
target_link_libraries(cyc_nes_netplay_tests PRIVATE cyc_test_support cyc_native_empty romdb_core GTest::gtest_main)
target_compile_definitions(cyc_nes_netplay_tests PRIVATE CYCRUN_PATH="$<TARGET_FILE:cycrun>"
  UDP_IMPAIR_PY="${CMAKE_CURRENT_SOURCE_DIR}/support/udp_impair.py"
  LOBBY_STANDIN_PY="${CMAKE_CURRENT_SOURCE_DIR}/online/lobby_standin.py")
add_dependencies(cyc_nes_netplay_tests cyc_asm_fixtures cycrun)
set_target_properties(cyc_nes_netplay_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/netns_run.sh)
cyc_discover_tests(cyc_nes_netplay_tests TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS netns
  LONG "LobbyRejoin.*" "LobbySelftest.*" "Rows/NesPoorLinkRows.*/LinkB*"
  SOAK NesMatch.BusyAndSparseInputAtA230msRoundTrip NesMatch.ForcedMispredictionsAreCorrected
    NesMatch.LongRoundTripRunsAtSpeedOnceTheDelayFits NesMatch.MutatingRelayNeverGivesMixedOutcomes
    NesMatch.RelayWithDuplicatesAndBurstLoss NesMatch.SimulatedLatencyJitterAndLoss NesPoorLinkSoak.*)
