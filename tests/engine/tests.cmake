# The engine: runner, trace and hashes, states, present, rings, waiting-loop
# credit and the translated code of tests/asm/gen_*.s against the
# interpreter. Hook sites and the mod API have a program of their own below.
cyc_test_sources(engine_test_srcs engine FLAT)
# The registry test fills the state registry for good: in a whole-program
# run the state tests register their sections first.
list(REMOVE_ITEM engine_test_srcs ${CMAKE_CURRENT_SOURCE_DIR}/engine/state_test.cpp)
list(PREPEND engine_test_srcs ${CMAKE_CURRENT_SOURCE_DIR}/engine/state_test.cpp)
add_executable(cyc_engine_tests ${engine_test_srcs} ${cyc_test_descriptor})
target_link_libraries(cyc_engine_tests PRIVATE cyc_test_machine cyc_native_empty GTest::gtest_main)
add_dependencies(cyc_engine_tests cyc_asm_fixtures)
cyc_gen_test_images(cyc_engine_tests)
# The board's CPU-write notice passes through a counter of the credit tests
# (engine/credit_test.cpp) on its way to the board.
target_link_options(cyc_engine_tests PRIVATE -Wl,--wrap=_Z14cart_cpu_writeth)
cyc_discover_tests(cyc_engine_tests TIMEOUT 600 SOAK State.BoardRegisterAndApuFieldSweep
  LONG GenPublicRoms.AccuracyCoinMatchesInterpreter)

# Hook sites and the machine API for mods: linked with the translation of
# tests/asm/hooks_prog.s and the hook sites of its game description
# (tests/asm/hooks_game.toml) in place of the empty tables.
cyc_test_sources(hooks_test_srcs engine/hooks)
cyc_native_library(hooks_prog_native OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/hooks_prog
  GAME ${CMAKE_CURRENT_SOURCE_DIR}/asm/hooks_game.toml ROM ${CYC_ASM_OUT}/hooks_prog.nes AUTO_WINDOWS)
add_executable(cyc_hooks_tests ${hooks_test_srcs} ${cyc_test_descriptor})
target_link_libraries(cyc_hooks_tests PRIVATE cyc_test_support hooks_prog_native GTest::gtest_main)
add_dependencies(cyc_hooks_tests cyc_asm_fixtures)
cyc_discover_tests(cyc_hooks_tests TIMEOUT 600)
