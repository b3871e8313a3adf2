# ROM database rows: romdbconv turns a cartridge database XML given with
# -DCYC_ROMDB_XML= into rows in the build tree, which machine/romdb_rows.cpp
# includes. Without one the table is empty (one warning here).
set(CYC_ROMDB_XML "" CACHE FILEPATH "Cartridge database XML the ROM database rows are made from")

if(NOT CYC_ROMDB_XML STREQUAL "" AND EXISTS "${CYC_ROMDB_XML}")
  set(romdb_inc ${CMAKE_BINARY_DIR}/generated/romdb/romdb_rows.inc)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/romdb)
  add_custom_command(
    OUTPUT ${romdb_inc}
    COMMAND romdbconv ${CYC_ROMDB_XML} ${romdb_inc}
    DEPENDS romdbconv ${CYC_ROMDB_XML}
    COMMENT "ROM database rows from ${CYC_ROMDB_XML}"
    VERBATIM)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/machine/romdb_rows.cpp PROPERTIES
    OBJECT_DEPENDS ${romdb_inc}
    COMPILE_DEFINITIONS "CYC_ROMDB_ROWS_INC=\"${romdb_inc}\"")
else()
  message(WARNING "ROM database: no cartridge database XML (-DCYC_ROMDB_XML=); "
                  "building with an empty table, so header correction and size repair never act")
endif()
