# ROM database rows: romdbconv turns the cartridge facts table (data/cartdb.csv,
# or another CSV of the same columns given with -DCYC_ROMDB_CSV=) into rows in
# the build tree, which machine/romdb_rows.cpp includes. A table it cannot read
# stops the build with the file, line and reason.
set(CYC_ROMDB_CSV "${CMAKE_SOURCE_DIR}/data/cartdb.csv" CACHE FILEPATH "Cartridge facts the ROM database rows are made from")
if(NOT EXISTS "${CYC_ROMDB_CSV}")
  message(FATAL_ERROR "ROM database: no cartridge facts table at ${CYC_ROMDB_CSV}")
endif()

set(romdb_inc ${CMAKE_BINARY_DIR}/generated/romdb/romdb_rows.inc)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/romdb)
add_custom_command(
  OUTPUT ${romdb_inc}
  COMMAND romdbconv ${CYC_ROMDB_CSV} ${romdb_inc}
  DEPENDS romdbconv ${CYC_ROMDB_CSV}
  COMMENT "ROM database rows from ${CYC_ROMDB_CSV}"
  VERBATIM)
add_custom_target(cyc_romdb_rows DEPENDS ${romdb_inc})
set(CYC_ROMDB_INC ${romdb_inc})

# Source properties hold per directory: a folder whose targets compile
# machine/romdb_rows.cpp themselves calls this too.
function(cyc_romdb_rows_source)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/machine/romdb_rows.cpp PROPERTIES
    OBJECT_DEPENDS ${CYC_ROMDB_INC}
    COMPILE_DEFINITIONS "CYC_ROMDB_ROWS_INC=\"${CYC_ROMDB_INC}\"")
endfunction()
cyc_romdb_rows_source()
