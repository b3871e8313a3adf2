# The game's enhancements on the bench cartridge (tests/asm/bench_game.s), a
# stand-in for the game translated with the game's own description:
# bench_boltrunner is the game program on the bench, cyc_game_tests the
# enhancements' tests (tests/game/, a folder per enhancement).
cyc_native_library(bench_game_native OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/bench_game
  GAME ${CMAKE_SOURCE_DIR}/game/boltrunner.toml ROM ${CYC_ASM_OUT}/bench_game.nes DESCRIPTOR
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/asm/bench/bench_game.seeds)
add_executable(bench_boltrunner ${CMAKE_SOURCE_DIR}/host/entry/main_cycrun.cpp)
target_link_libraries(bench_boltrunner PRIVATE cyc_game_enh cyc_program bench_game_native)
cyc_test_sources(game_test_srcs game)
add_executable(cyc_game_tests ${game_test_srcs} ${cyc_tcp_client_src} ${cyc_program_folder_src} ${cyc_mods_helper_srcs})
target_link_libraries(cyc_game_tests PRIVATE cyc_game_enh cyc_test_support bench_game_native ZLIB::ZLIB
  GTest::gtest_main)
target_compile_definitions(cyc_game_tests PRIVATE CYC_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(cyc_game_tests cyc_asm_fixtures bench_boltrunner)
cyc_discover_tests(cyc_game_tests TIMEOUT 600)
# A partner's room link that took the camera, then a frame of the plain game.
cyc_order_test(CoopRoomLinkThenNoFlicker cyc_game_tests
  CoopHandoff.APartnersRoomLinkTakesTheCameraAndTheAnchor:NoFlicker.CrowdedLineShowsAllNineSprites)

# The donor tests check the fixture against its own CRC-32, computed when the
# fixture is assembled.
set(CYC_DONOR_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/donor)
add_custom_command(OUTPUT ${CYC_DONOR_GEN}/donor_fixture_crc.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CYC_DONOR_GEN}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/asm/donor/fixture_crc.py
    ${CYC_ASM_OUT}/donor_fixture.nes ${CYC_DONOR_GEN}/donor_fixture_crc.h
  DEPENDS ${CYC_ASM_OUT}/donor_fixture.nes ${CMAKE_CURRENT_SOURCE_DIR}/asm/donor/fixture_crc.py)
add_custom_target(cyc_donor_fixture_crc DEPENDS ${CYC_DONOR_GEN}/donor_fixture_crc.h)
add_dependencies(cyc_game_tests cyc_donor_fixture_crc)
target_include_directories(cyc_game_tests PRIVATE ${CYC_DONOR_GEN})

# Ironrook's art drawn again at build time, with the variants the loader's
# later checks are tested on.
set(CYC_ART_TEST_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/art)
set(CYC_ART_SCRIPT ${CMAKE_SOURCE_DIR}/game/character/art/make_art.py)
set(art_outputs)
foreach(variant default five-colours narrow small-near small-far)
  set(args)
  if(NOT variant STREQUAL "default")
    set(args --variant ${variant})
  endif()
  add_custom_command(OUTPUT ${CYC_ART_TEST_GEN}/${variant}_sheet.png ${CYC_ART_TEST_GEN}/${variant}_small.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CYC_ART_TEST_GEN}
    COMMAND ${Python3_EXECUTABLE} ${CYC_ART_SCRIPT} ${CYC_ART_TEST_GEN}/${variant}_sheet.png
      ${CYC_ART_TEST_GEN}/${variant}_small.png ${args}
    DEPENDS ${CYC_ART_SCRIPT})
  list(APPEND art_outputs ${CYC_ART_TEST_GEN}/${variant}_sheet.png)
endforeach()
add_custom_target(cyc_art_variants DEPENDS ${art_outputs})
add_dependencies(cyc_game_tests cyc_art_variants)
target_compile_definitions(cyc_game_tests PRIVATE CYC_ART_TEST_GEN="${CYC_ART_TEST_GEN}"
  CYC_ART_SOURCE_DIR="${CMAKE_SOURCE_DIR}/game/character/art")
add_custom_command(OUTPUT ${CYC_ART_TEST_GEN}/sheet_digest.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CYC_ART_TEST_GEN}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/support/sheet_digest.py
    ${CMAKE_SOURCE_DIR}/game/character/art/sheet.png ${CMAKE_SOURCE_DIR}/game/character/art/small.png
    ${CYC_ART_TEST_GEN}/sheet_digest.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/game/character/art/sheet.png ${CMAKE_SOURCE_DIR}/game/character/art/small.png)
add_custom_target(cyc_art_digest DEPENDS ${CYC_ART_TEST_GEN}/sheet_digest.txt)
add_dependencies(cyc_game_tests cyc_art_digest)
