# Runs the bench on one scenario and checks its exit status and, where given, its outputs.
#   cmake -DBENCH=<bench> -DSCENARIO=<file> -DSTATUS=<n> -DOUT=<prefix>
#         [-DARGS=<a|b|...>] [-DLOG=<expected log>] [-DPOPUP=<expected popup>]
#         [-DMATCH=<regex over stdout and stderr>] [-DERROR=<regex over stderr>]
#         [-DNO_OUTPUTS=1] [-DSTDOUT=<file>] [-DCOPY=1] [-DVCD_MAX=<bytes>]
#         [-DEMULATOR=<wine>] -P run_bench.cmake
# Run from the top of the source tree, so that the scenario's path in messages is relative.
# NO_OUTPUTS leaves out the --vcd and --popup that every run otherwise gets; STDOUT sends
# standard output to a file instead of the log; COPY runs a copy of the scenario, which must
# come out unchanged, and puts its name, spelled another way, where ARGS says @COPY@;
# VCD_MAX is the largest size the waveform may have, which must end with a time stamp.
cmake_minimum_required(VERSION 3.25)

if(COPY)
  get_filename_component(copy_dir "${OUT}" DIRECTORY)
  get_filename_component(copy_name "${OUT}" NAME)
  configure_file("${SCENARIO}" "${OUT}.scn" COPYONLY)
  set(original "${SCENARIO}")
  set(SCENARIO "${OUT}.scn")
  set(copy_spelled "${copy_dir}/./${copy_name}.scn")
endif()
set(args "")
if(DEFINED ARGS AND NOT ARGS STREQUAL "")
  string(REPLACE "|" ";" args "${ARGS}")
  if(COPY)
    string(REPLACE "@COPY@" "${copy_spelled}" args "${args}")
  endif()
endif()
if(NOT NO_OUTPUTS)
  list(APPEND args "--vcd" "${OUT}.vcd" "--popup" "${OUT}.popup")
endif()
if(NOT SCENARIO STREQUAL "")
  list(APPEND args "${SCENARIO}")
endif()

if(DEFINED STDOUT AND NOT STDOUT STREQUAL "")
  execute_process(
    COMMAND ${EMULATOR} ${BENCH} ${args}
    RESULT_VARIABLE status
    OUTPUT_FILE "${STDOUT}"
    ERROR_VARIABLE err)
  set(out "")
else()
  execute_process(
    COMMAND ${EMULATOR} ${BENCH} ${args}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
endif()
file(WRITE "${OUT}.log" "${out}")
file(WRITE "${OUT}.err" "${err}")

set(problems "")
if(NOT status STREQUAL "${STATUS}")
  string(APPEND problems "exit status ${status}, expected ${STATUS}\n")
endif()
foreach(kind LOG POPUP)
  string(TOLOWER ${kind} suffix)
  if(DEFINED ${kind} AND NOT ${kind} STREQUAL "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${${kind}}" "${OUT}.${suffix}" RESULT_VARIABLE differ)
    if(differ)
      string(APPEND problems "the ${suffix} differs from ${${kind}}; see ${OUT}.${suffix}\n")
    endif()
  endif()
endforeach()
if(DEFINED MATCH AND NOT MATCH STREQUAL "")
  if(NOT "${out}${err}" MATCHES "${MATCH}")
    string(APPEND problems "the output does not match: ${MATCH}\n")
  endif()
endif()

if(DEFINED ERROR AND NOT ERROR STREQUAL "")
  if(NOT "${err}" MATCHES "${ERROR}")
    string(APPEND problems "standard error does not match: ${ERROR}\n")
  endif()
endif()
if(COPY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${original}" "${SCENARIO}" RESULT_VARIABLE changed)
  if(changed)
    string(APPEND problems "the scenario ${SCENARIO} was changed by the run\n")
  endif()
endif()
if(DEFINED VCD_MAX AND NOT VCD_MAX STREQUAL "")
  file(SIZE "${OUT}.vcd" vcd_size)
  if(vcd_size GREATER VCD_MAX)
    string(APPEND problems "the waveform has ${vcd_size} bytes, more than its limit of ${VCD_MAX}\n")
  endif()
  # Cut off cleanly: the waveform ends with a time stamp on a line of its own.
  math(EXPR tail_start "${vcd_size} - 40")
  if(tail_start LESS 0)
    set(tail_start 0)
  endif()
  file(READ "${OUT}.vcd" vcd_tail OFFSET ${tail_start})
  if(NOT vcd_tail MATCHES "\n#[0-9]+\n$")
    string(APPEND problems "the waveform does not end with a time stamp: ...${vcd_tail}\n")
  endif()
endif()

if(NOT problems STREQUAL "")
  message("--- stdout\n${out}--- stderr\n${err}---")
  message(FATAL_ERROR "${problems}")
endif()
