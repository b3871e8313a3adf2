# Build-time translation: cyc_native_library() runs the cycgen tool on an
# image and wraps the generated C++ (kept in the build tree) in an object
# library that defines the native-code tables.
#
# cyc_native_library(<target> OUT_DIR <dir>
#     [GAME <game.toml>] [ROM <image.nes>] [PREFIX <symbol prefix>]
#     [DESCRIPTOR] [AUTO_WINDOWS] [MISS_LOGS <file>...] [SEEDS <file>...]
#     [DEPENDS <targets or files>...])
#
# Without ROM the library holds empty tables and hook sites whose check
# cannot pass. With PREFIX the tables are named <prefix>native_windows and
# <prefix>native_edges (tests install them with cyc_native_set_tables) and no
# hook-site table is written. AUTO_WINDOWS lets the tool pick the (page,
# window) pairs and groups the code into one file per CPU window; otherwise
# the pairs come from GAME, one file per pair.
function(cyc_native_library target)
  cmake_parse_arguments(G "DESCRIPTOR;AUTO_WINDOWS" "GAME;ROM;PREFIX;OUT_DIR" "SEEDS;MISS_LOGS;DEPENDS" ${ARGN})
  if(NOT G_OUT_DIR)
    message(FATAL_ERROR "cyc_native_library(${target}): OUT_DIR is required")
  endif()
  file(MAKE_DIRECTORY ${G_OUT_DIR})
  set(args --out ${G_OUT_DIR})
  set(deps cycgen)
  set(outs ${G_OUT_DIR}/native_table.cpp)
  if(G_GAME)
    list(APPEND args --game ${G_GAME})
    list(APPEND deps ${G_GAME})
  endif()
  if(G_PREFIX)
    list(APPEND args --prefix ${G_PREFIX})
  else()
    list(APPEND outs ${G_OUT_DIR}/hook_sites.cpp)
  endif()
  if(G_DESCRIPTOR)
    list(APPEND args --descriptor)
    list(APPEND outs ${G_OUT_DIR}/descriptor.cpp)
  endif()
  if(G_ROM)
    list(APPEND args --rom ${G_ROM})
    list(APPEND deps ${G_ROM})
    if(G_AUTO_WINDOWS OR NOT G_GAME)
      list(APPEND args --auto-windows --by-window)
      foreach(w RANGE 0 7)
        list(APPEND outs ${G_OUT_DIR}/native_w${w}.cpp)
      endforeach()
    else()
      # One file per (page, window) pair listed in the description.
      file(READ ${G_GAME} text)
      string(REGEX REPLACE "#[^\n]*" "" text "${text}")
      string(REGEX MATCHALL "\\[[ \t]*[0-9]+[ \t]*,[ \t]*0[xX][0-9A-Fa-f]+[ \t]*\\]" pairs "${text}")
      foreach(pair ${pairs})
        string(REGEX REPLACE "\\[[ \t]*([0-9]+)[ \t]*,[ \t]*0[xX]([0-9A-Fa-f]).*" "\\1;\\2" pw "${pair}")
        list(GET pw 0 page)
        list(GET pw 1 hexdigit)
        math(EXPR window "0x${hexdigit} - 8")
        if(page LESS 10)
          set(page "0${page}")
        endif()
        list(APPEND outs ${G_OUT_DIR}/native_p${page}_w${window}.cpp)
      endforeach()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_GAME})
    endif()
  endif()
  foreach(f ${G_SEEDS})
    list(APPEND args --seeds ${f})
    list(APPEND deps ${f})
  endforeach()
  foreach(f ${G_MISS_LOGS})
    list(APPEND args --miss-log ${f})
    if(EXISTS ${f})
      list(APPEND deps ${f})
    endif()
  endforeach()
  list(APPEND deps ${G_DEPENDS})
  add_custom_command(
    OUTPUT ${outs}
    COMMAND cycgen ${args}
    DEPENDS ${deps}
    COMMENT "cycgen: translating for ${target}"
    VERBATIM)
  add_library(${target} OBJECT ${outs})
  # Slices are large switch functions: debug info would double their compile time.
  target_compile_options(${target} PRIVATE -g0)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC cyc_engine cyc_machine)
endfunction()

# Translates every tests/asm/gen_*.s image (assembled by tests/CMakeLists.txt
# into CYC_ASM_OUT) with symbol prefix "<name>_" and links the libraries and
# the generator's core into the test target, then the public test ROMs
# (cyc_gen_public_roms). Call from tests/CMakeLists.txt.
function(cyc_gen_test_images test_target)
  file(GLOB gen_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/asm/gen_*.s)
  set(libs)
  foreach(src ${gen_srcs})
    get_filename_component(name ${src} NAME_WE)
    cyc_native_library(${name}_native OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}
      ROM ${CYC_ASM_OUT}/${name}.nes PREFIX ${name}_ AUTO_WINDOWS)
    list(APPEND libs ${name}_native)
  endforeach()
  # Differential fuzz images: random instruction streams (cycgen_fuzz).
  foreach(seed 1 2 3)
    set(name gen_fuzz${seed})
    add_custom_command(OUTPUT ${CYC_ASM_OUT}/${name}.nes
      COMMAND cycgen_fuzz --seed ${seed} --out ${CYC_ASM_OUT}/${name}.nes
      DEPENDS cycgen_fuzz COMMENT "cycgen_fuzz ${name}" VERBATIM)
    cyc_native_library(${name}_native OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}
      ROM ${CYC_ASM_OUT}/${name}.nes PREFIX ${name}_ AUTO_WINDOWS)
    target_compile_options(${name}_native PRIVATE -O0)
    list(APPEND libs ${name}_native)
  endforeach()
  target_link_libraries(${test_target} PRIVATE cycgen_core ${libs})
  # Images are read through the machine's loader, as cycgen reads them.
  target_sources(${test_target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/cycgen_ident.cpp)
  cyc_gen_public_roms(${test_target})
endfunction()

# Translates the public test ROMs the native-code tests compare against the
# interpreter (when CYC_TESTROMS_DIR holds them) and writes a registry of
# {path, tables} rows, gen_public_roms[], into the test target. The
# translated code of these images is compiled without optimisation: the
# tests compare behaviour, and this keeps the build short.
function(cyc_gen_public_roms test_target)
  set(roms)
  if(EXISTS ${CYC_TESTROMS_DIR}/README.md)
    file(GLOB roms
      ${CYC_TESTROMS_DIR}/instr_test-v5/rom_singles/*.nes
      ${CYC_TESTROMS_DIR}/cpu_interrupts_v2/rom_singles/*.nes
      ${CYC_TESTROMS_DIR}/ppu_vbl_nmi/rom_singles/*.nes
      ${CYC_TESTROMS_DIR}/accuracycoin/AccuracyCoin.nes)
  endif()
  set(decls "")
  set(rows "")
  set(libs)
  foreach(rom ${roms})
    file(RELATIVE_PATH rel ${CYC_TESTROMS_DIR} ${rom})
    string(MAKE_C_IDENTIFIER "pub_${rel}" id)
    cyc_native_library(${id}_native OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/${id}
      ROM ${rom} PREFIX ${id}_ AUTO_WINDOWS)
    target_compile_options(${id}_native PRIVATE -O0 -g0)
    list(APPEND libs ${id}_native)
    string(APPEND decls "extern const NativeWindow ${id}_native_windows[NATIVE_ENTRIES];\n")
    string(APPEND decls "extern const NativeEdge ${id}_native_edges[NATIVE_EDGE_ROWS];\n")
    string(APPEND rows "  {\"${rel}\", ${id}_native_windows, ${id}_native_edges},\n")
  endforeach()
  set(reg ${CMAKE_CURRENT_BINARY_DIR}/generated/gen_public_roms.cpp)
  set(text "// Generated by CMake: translated public test ROMs.\n#include \"support/gen_public_roms.h\"\n")
  string(APPEND text "${decls}")
  string(APPEND text "const GenPublicRom gen_public_roms[] = {\n${rows}  {nullptr, nullptr, nullptr}};\n")
  list(LENGTH roms n)
  string(APPEND text "const int gen_public_rom_count = ${n};\n")
  if(EXISTS ${reg})
    file(READ ${reg} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${reg} "${text}")
  endif()
  target_sources(${test_target} PRIVATE ${reg})
  target_link_libraries(${test_target} PRIVATE ${libs})
endfunction()
