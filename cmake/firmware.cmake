# Arduino sketches, built by scripts/build-firmware with Debian's arduino-builder and
# arduino-core-avr into the build tree, where the scenarios and the benchmarks load them on
# the bench's MCUs (simavr): MCP23016_FIRMWARE, never for Windows. Every native build has
# the target firmware; where a tool is missing it fails with what to install, and the build
# configures itself again once the tool appears in Debian's place (or where it was told).
if(WIN32)
  set(MCP23016_FIRMWARE OFF)
  return()
endif()
find_program(ARDUINO_BUILDER arduino-builder)
find_program(AVR_GCC avr-gcc)

set(FIRMWARE_PACKAGES simavr libsimavr-dev gcc-avr avr-libc arduino-builder arduino-core-avr)
set(firmware_missing "")
# firmware_needs(FILE WHAT): FILE must exist; otherwise WHAT is missing and FILE is watched.
function(firmware_needs file what)
  if(NOT EXISTS "${file}")
    list(APPEND firmware_missing "${what}")
    set(firmware_missing "${firmware_missing}" PARENT_SCOPE)
    configure_again_when_created("${file}")
  endif()
endfunction()
# firmware_needs_program(VARIABLE NAME PACKAGE): the program find_program put in VARIABLE.
function(firmware_needs_program variable name package)
  set(file "${${variable}}")
  if(NOT file)
    set(file /usr/bin/${name})
  endif()
  firmware_needs("${file}" "${name} (${package})")
  set(firmware_missing "${firmware_missing}" PARENT_SCOPE)
endfunction()
firmware_needs_program(ARDUINO_BUILDER arduino-builder arduino-builder)
firmware_needs_program(AVR_GCC avr-gcc gcc-avr)
firmware_needs(/usr/share/arduino/hardware/arduino/avr/boards.txt "the Arduino AVR core (arduino-core-avr)")
firmware_needs(/usr/lib/avr/include/avr/io.h "avr-libc's headers (avr-libc)")
if(NOT MCP23016_SIMAVR)
  list(APPEND firmware_missing "libsimavr (libsimavr-dev)")
endif()

if(firmware_missing STREQUAL "")
  set(MCP23016_FIRMWARE ON)
  # Every sketch of ours and the bench that runs them, for "cmake --build build --target
  # firmware": after a build that configured itself again, the bench has its MCUs too.
  add_custom_target(firmware ALL)
  add_dependencies(firmware mcp23016-bench)
else()
  set(MCP23016_FIRMWARE OFF)
  list(JOIN firmware_missing ", " missing_text)
  list(JOIN FIRMWARE_PACKAGES " " packages_text)
  message(STATUS "Firmware left out, not found: ${missing_text}")
  add_custom_target(firmware
    COMMAND ${CMAKE_COMMAND} -E echo
      "firmware: this build found no ${missing_text} when it was configured. Install the Debian packages (apt-get install ${packages_text}), then build again: the build configures itself again once they are in place; or configure it again yourself: cmake -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# add_firmware(SKETCH_DIR OUT_DIR): OUT_DIR/NAME.elf and OUT_DIR/NAME.hex from the sketch
# SKETCH_DIR/NAME.ino, rebuilt when a file of the sketch or the script changes.
function(add_firmware sketch_dir out_dir)
  get_filename_component(name ${sketch_dir} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${sketch_dir}/*)
  add_custom_command(OUTPUT ${out_dir}/${name}.elf ${out_dir}/${name}.hex
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-firmware ${out_dir} ${sketch_dir}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/scripts/build-firmware
    COMMENT "Building the sketch ${name} with arduino-builder"
    VERBATIM)
  add_custom_target(firmware_${name} DEPENDS ${out_dir}/${name}.elf ${out_dir}/${name}.hex)
  add_dependencies(firmware firmware_${name})
endfunction()
