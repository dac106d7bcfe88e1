# Runs the bench on one scenario and checks its exit status and, where given, its outputs.
#   cmake -DBENCH=<bench> -DSCENARIO=<file> -DSTATUS=<n> -DOUT=<prefix>
#         [-DARGS=<a|b|...>] [-DLOG=<expected log>] [-DPOPUP=<expected popup>]
#         [-DMATCH=<regex over stdout and stderr>] [-DEMULATOR=<wine>] -P run_bench.cmake
# Run from the top of the source tree, so that the scenario's path in messages is relative.
cmake_minimum_required(VERSION 3.25)

set(args "")
if(DEFINED ARGS AND NOT ARGS STREQUAL "")
  string(REPLACE "|" ";" args "${ARGS}")
endif()
list(APPEND args "--vcd" "${OUT}.vcd" "--popup" "${OUT}.popup")
if(NOT SCENARIO STREQUAL "")
  list(APPEND args "${SCENARIO}")
endif()

execute_process(
  COMMAND ${EMULATOR} ${BENCH} ${args}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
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

if(NOT problems STREQUAL "")
  message("--- stdout\n${out}--- stderr\n${err}---")
  message(FATAL_ERROR "${problems}")
endif()
