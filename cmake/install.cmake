# cmake --install BUILD --prefix P: the bench in P/bin/, the libraries that come with it in
# P/lib/mcp23016/ (where an installed bench looks for them, beside its own folder), the
# documentation, the licence and the examples in P/share/doc/mcp23016/ and the manual page,
# made from the bench's --help, in P/share/man/man1/. Test programs stay in the build tree.
set(MCP23016_INSTALL_DOCDIR share/doc/mcp23016)

install(TARGETS mcp23016-bench RUNTIME DESTINATION ${MCP23016_INSTALL_BINDIR})
if(WIN32)
  # A Windows program finds its libraries in its own folder.
  install(FILES $<TARGET_FILE:mcp23016> DESTINATION ${MCP23016_INSTALL_BINDIR})
else()
  install(TARGETS mcp23016 mcp23016-i2cdev LIBRARY DESTINATION ${MCP23016_INSTALL_LIBDIR})
endif()

install(FILES README.md LICENSE NOTICE DESTINATION ${MCP23016_INSTALL_DOCDIR})
install(DIRECTORY docs DESTINATION ${MCP23016_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY examples DESTINATION ${MCP23016_INSTALL_DOCDIR})

# The manual page needs the bench to run where it is built.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(MAN_PAGE ${CMAKE_BINARY_DIR}/mcp23016-bench.1)
  add_custom_command(OUTPUT ${MAN_PAGE}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/help_to_man.sh $<TARGET_FILE:mcp23016-bench> ${PROJECT_VERSION} ${MAN_PAGE}
    DEPENDS mcp23016-bench ${PROJECT_SOURCE_DIR}/cmake/help_to_man.sh
    COMMENT "Writing the manual page mcp23016-bench.1 from --help"
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${MAN_PAGE})
  install(FILES ${MAN_PAGE} DESTINATION share/man/man1)
endif()
