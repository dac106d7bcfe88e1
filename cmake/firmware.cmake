# Arduino sketches, built by scripts/build-firmware with Debian's arduino-builder and
# arduino-core-avr into the build tree, where the scenarios and the benchmarks load them.
# Found only where those tools are installed, and never for Windows: MCP23016_FIRMWARE.
find_program(ARDUINO_BUILDER arduino-builder)
find_program(AVR_GCC avr-gcc)
set(MCP23016_FIRMWARE OFF)
if(NOT WIN32 AND ARDUINO_BUILDER AND AVR_GCC AND EXISTS /usr/share/arduino/hardware/arduino/avr/boards.txt
   AND EXISTS /usr/lib/avr/include/avr/io.h)
  set(MCP23016_FIRMWARE ON)
  # Every sketch of ours, for "cmake --build build --target firmware".
  add_custom_target(firmware ALL)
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
