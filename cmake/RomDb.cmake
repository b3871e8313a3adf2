# ROM database rows: romdbconv turns the cartridge database XML that
# scripts/deps.sh keeps in the user's cache folder into rows in the build
# tree, which machine/romdb_rows.cpp includes. Without the XML the table is
# empty (one warning here).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(cyc_cache_dir "$ENV{XDG_CACHE_HOME}")
else()
  set(cyc_cache_dir "$ENV{HOME}/.cache")
endif()
set(CYC_ROMDB_XML "${cyc_cache_dir}/boltrunner/nestopia/usr/share/nestopia/NstDatabase.xml"
    CACHE FILEPATH "Cartridge database XML the ROM database rows are made from")

if(EXISTS "${CYC_ROMDB_XML}")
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
  message(WARNING "ROM database: ${CYC_ROMDB_XML} not found (scripts/deps.sh fetches it); "
                  "building with an empty table, so header correction and size repair never act")
endif()
