# Runs build/boltrunner on the user's image with each enhancement, natively
# and interpreted: the hash files must be equal and the hook summary must
# show no failed site check or isolated call. Outputs stay in OUT.
# cmake -DPROGRAM=... -DROM=... -DOUT=... -P EnhCheck.cmake
# One case a line: name, then its options separated by commas ("@" is the output prefix).
set(cases
  "slowdown,--slowdown,on,--slowdown-report,@/slowdown.jsonl"
  "weapons,--weapon-cycle,on,--weapon-report,@/weapons.jsonl")
file(MAKE_DIRECTORY ${OUT})
foreach(case ${cases})
  string(REPLACE "," ";" parts "${case}")
  list(GET parts 0 name)
  list(REMOVE_AT parts 0)
  foreach(mode native interp)
    string(REPLACE "@/" "${OUT}/${mode}." args "${parts}")
    set(extra)
    if(mode STREQUAL "interp")
      set(extra --interp-only)
    endif()
    execute_process(COMMAND ${PROGRAM} ${ROM} --frames 3600 --hash-out ${OUT}/${name}.${mode}.hash ${args} ${extra}
      OUTPUT_FILE ${OUT}/${name}.${mode}.out ERROR_FILE ${OUT}/${name}.${mode}.err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} (${mode}): exit ${rc}, see ${OUT}/${name}.${mode}.err")
    endif()
    file(READ ${OUT}/${name}.${mode}.out summary)
    if(NOT summary MATCHES " 0 content mismatches" OR NOT summary MATCHES " 0 failed")
      message(FATAL_ERROR "${name} (${mode}): failed site checks or isolated calls, see ${OUT}/${name}.${mode}.out")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name}.native.hash ${OUT}/${name}.interp.hash
    RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${name}: native and interpreted hashes differ (${OUT})")
  endif()
  message(STATUS "${name}: equal hashes")
endforeach()
