# Plays the user's image with build/boltrunner and each enhancement on in
# turn, natively and interpreted, driven by an input script that starts a
# game. A case passes when, in both modes, the run ends normally, its hooks
# ran (callbacks above 0), no hook site's bytes differed and no isolated call
# failed, and both modes end with equal hashes. Outputs stay in OUT.
# cmake -DPROGRAM=... -DROM=... -DOUT=... -DINPUT=... [-DBK4_ROM=...] [-DFRAMES=N] -P EnhCheck.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
if(NOT FRAMES)
  set(FRAMES 3600)
endif()
# One case a line: name, then its options separated by "|" ("@" is the
# output prefix).
set(cases
  "widescreen|--widescreen|16:9|--widescreen-report|@/widescreen.jsonl"
  "weapons|--weapon-cycle|on|--weapon-report|@/weapons.jsonl"
  "slowdown|--slowdown|on|--slowdown-report|@/slowdown.jsonl"
  "coop|--coop|on|--coop-report|@/coop.jsonl"
  "ironrook|--ironrook|on|--rook-report|@/rook.jsonl"
  "overlay|--ironrook|reskin"
  "noflicker|--no-flicker|on|--flicker-report|@/flicker.jsonl")
if(BK4_ROM)
  list(APPEND cases
    "charge|--bk4-rom|${BK4_ROM}|--charge|on|--charge-report|@/charge.jsonl"
    "slide|--bk4-rom|${BK4_ROM}|--slide|on|--slide-report|@/slide.jsonl")
else()
  message(STATUS "charge, slide: skipped (no Boltrunner 4 image: -DBOLTRUNNER_BK4_ROM=)")
endif()
# Slowdown reduction gives CPU time at frame level and hooks no routine.
set(hookless slowdown)

file(MAKE_DIRECTORY ${OUT})
set(failed)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(REMOVE_AT parts 0)
  set(problems)
  foreach(mode native interp)
    string(REPLACE "@/" "${OUT}/${mode}." args "${parts}")
    set(extra)
    if(mode STREQUAL "interp")
      set(extra --interp-only)
    endif()
    set(base ${OUT}/${name}.${mode})
    execute_process(COMMAND ${PROGRAM} ${ROM} --frames ${FRAMES} --input ${INPUT} --hash-out ${base}.hash
      ${args} ${extra} OUTPUT_FILE ${base}.out ERROR_FILE ${base}.err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      list(APPEND problems "${mode}: exit ${rc} (${base}.err)")
      continue()
    endif()
    file(READ ${base}.out summary)
    if(NOT summary MATCHES "mod hooks: [0-9]+ sites, ([0-9]+) callbacks run, ([0-9]+) handled, ([0-9]+) content mismatches; isolated calls: [0-9]+ in [0-9]+ scopes, [0-9]+ cycles, ([0-9]+) failed")
      list(APPEND problems "${mode}: no hook summary (${base}.out)")
      continue()
    endif()
    set(callbacks ${CMAKE_MATCH_1})
    set(handled ${CMAKE_MATCH_2})
    set(mismatches ${CMAKE_MATCH_3})
    set(call_failures ${CMAKE_MATCH_4})
    message(STATUS "${name} (${mode}): ${callbacks} callbacks run, ${handled} handled, ${mismatches} content mismatches, ${call_failures} failed isolated calls")
    if(callbacks EQUAL 0 AND NOT name IN_LIST hookless)
      list(APPEND problems "${mode}: no hook ran (did the game start? see ${base}.out)")
    endif()
    if(NOT mismatches EQUAL 0)
      list(APPEND problems "${mode}: ${mismatches} hook sites' bytes differed from the build's")
    endif()
    if(NOT call_failures EQUAL 0)
      list(APPEND problems "${mode}: ${call_failures} isolated calls failed")
    endif()
  endforeach()
  if(NOT problems)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name}.native.hash ${OUT}/${name}.interp.hash
      RESULT_VARIABLE differ)
    if(differ)
      list(APPEND problems "native and interpreted hashes differ")
    endif()
  endif()
  if(problems)
    string(REPLACE ";" "; " problems "${problems}")
    message(STATUS "${name}: FAIL: ${problems}")
    list(APPEND failed ${name})
  else()
    message(STATUS "${name}: pass")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" ", " failed "${failed}")
  message(FATAL_ERROR "enhancement check failed: ${failed} (outputs in ${OUT})")
endif()
message(STATUS "enhancement check passed (outputs in ${OUT})")
