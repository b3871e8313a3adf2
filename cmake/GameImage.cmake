# The game image the build is given: the hook sites and the weapon tiles are
# those of the game's 128 KiB PRG ROM, so an image that cannot be that
# revision stops the configuration. As a script:
# cmake -DIMAGE=... -P GameImage.cmake
function(boltrunner_check_image image)
  file(READ ${image} header LIMIT 16 HEX)
  string(LENGTH "${header}" length)
  set(magic "")
  set(prg "")
  if(length EQUAL 32)
    string(SUBSTRING "${header}" 0 8 magic)
    # PRG size in 16 KiB units: byte 4, with byte 9's low nibble above it in
    # NES 2.0 headers (byte 7 bits 2-3 = 2)
    string(SUBSTRING "${header}" 8 2 prg)
    string(SUBSTRING "${header}" 15 1 flags7)
    string(SUBSTRING "${header}" 19 1 prg_msb)
    if(flags7 MATCHES "^[89ab]$")
      set(prg "${prg_msb}${prg}")
    endif()
  endif()
  if(NOT magic STREQUAL "4e45531a" OR NOT prg MATCHES "^0?08$")
    message(FATAL_ERROR "BOLTRUNNER_ROM: ${image} is not the Boltrunner (USA) image this build's enhancements "
      "are made for: expected an iNES image with 128 KiB of PRG ROM")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  boltrunner_check_image(${IMAGE})
endif()
