# Debian's libsimavr-dev (GPL-3.0), for the programs that run firmware: MCP23016_SIMAVR. Found
# by hand: its simavr.pc requires a libelf.pc that only libelf-dev brings, while the shared
# library needs no more than the libelf1 that it depends on. Where it is missing, the build
# configures itself again once it is installed in Debian's places.
set(MCP23016_SIMAVR OFF)
if(NOT WIN32)
  find_path(SIMAVR_INCLUDE_DIR sim_avr.h PATH_SUFFIXES simavr)
  find_library(SIMAVR_LIBRARY simavr)
  if(SIMAVR_INCLUDE_DIR AND EXISTS "${SIMAVR_INCLUDE_DIR}/sim_avr.h" AND SIMAVR_LIBRARY AND EXISTS "${SIMAVR_LIBRARY}")
    set(MCP23016_SIMAVR ON)
  else()
    configure_again_when_created(/usr/include/simavr/sim_avr.h)
    configure_again_when_created(/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libsimavr.so)
  endif()
endif()
