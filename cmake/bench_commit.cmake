# cmake -DSOURCE=DIR -DOUT=FILE [-DGIT=PROGRAM] -P bench_commit.cmake
# Writes OUT, a header defining MCP23016_COMMIT: "git describe --always --dirty" of SOURCE, or
# "unknown" where SOURCE is not the top of a git checkout (a source tarball, even one unpacked
# inside another checkout) or git is missing. OUT is rewritten only when that changes, so that
# a build of the same commit compiles nothing again.
set(commit unknown)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE}" source_real)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top_real)
  endif()
  if(status EQUAL 0 AND top_real STREQUAL source_real)
    execute_process(COMMAND ${GIT} -C ${SOURCE} describe --always --dirty
      OUTPUT_VARIABLE described RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND described MATCHES "^[A-Za-z0-9._+-]+$")
      set(commit "${described}")
    endif()
  endif()
endif()
set(text "// Written by cmake/bench_commit.cmake at build time.\n#define MCP23016_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
