# Debian's libcpp-httplib-dev, for serve's --http page (src/serve/http): MCP23016_HTTP and the
# target PkgConfig::CPP_HTTPLIB. Its pkg-config file carries the definitions the shared
# library was built with (OpenSSL, zlib, Brotli), which the header's classes must match.
# Never on Windows, and never for the model library.
set(MCP23016_HTTP OFF)
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(CPP_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
    if(CPP_HTTPLIB_FOUND)
      set(MCP23016_HTTP ON)
    endif()
  endif()
endif()
