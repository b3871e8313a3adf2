# Launcher assets beside the executables: assets/img/ holds the placeholder
# pictures tools/launcher_pictures writes; assets/fonts/ links to the fonts
# of Debian packages (scripts/deps.sh installs them; a missing one is
# skipped and the launcher does without it). The test programs in tests/
# see the same folder through a link.
set(CYC_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
set(cyc_font_links
  "LatoLatin-Regular.ttf=/usr/share/fonts/truetype/lato/Lato-Regular.ttf"
  "NotoSansJP-Subset.ttf=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
  "NotoSansSymbols2-Regular.ttf=/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf")
set(cyc_font_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${CYC_ASSETS_DIR}/fonts)
foreach(link ${cyc_font_links})
  string(REPLACE "=" ";" parts ${link})
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(EXISTS ${source})
    list(APPEND cyc_font_commands COMMAND ${CMAKE_COMMAND} -E create_symlink ${source} ${CYC_ASSETS_DIR}/fonts/${name})
  else()
    message(STATUS "launcher font missing (skipped): ${source}")
  endif()
endforeach()
add_custom_command(OUTPUT ${CYC_ASSETS_DIR}/img/flags.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CYC_ASSETS_DIR}/img
  COMMAND launcher_pictures ${CYC_ASSETS_DIR}/img
  DEPENDS launcher_pictures
  COMMENT "launcher pictures"
  VERBATIM)
add_custom_target(cyc_launcher_assets ALL ${cyc_font_commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${CYC_ASSETS_DIR} ${CMAKE_BINARY_DIR}/tests/assets
  DEPENDS ${CYC_ASSETS_DIR}/img/flags.png
  COMMENT "launcher assets"
  VERBATIM)
