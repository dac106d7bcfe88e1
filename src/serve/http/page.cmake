# serve's --http page (docs/browser.md), built into serve_core: the HTTP server on Debian's
# cpp-httplib, the board's snapshots and the queue to its loop, and the page's files.
# Included by src/serve/CMakeLists.txt, so that the generated source is the target's own.
set(PAGE_FILES index.html page.css page.js favicon.svg)
set(PAGE_SOURCES "")
foreach(name ${PAGE_FILES})
  list(APPEND PAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/page/${name})
endforeach()
list(JOIN PAGE_FILES "," PAGE_NAMES)
set(PAGE_CPP ${CMAKE_CURRENT_BINARY_DIR}/http/page_files.cpp)
add_custom_command(OUTPUT ${PAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${PAGE_CPP} -DINPUTS=${PAGE_NAMES}
          -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/page -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${PAGE_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Building the page's files into page_files.cpp"
  VERBATIM)

target_sources(serve_core PRIVATE
  http/http_page.cpp
  http/page_server.cpp
  http/host_check.cpp
  http/worker_pool.cpp
  http/request_queue.cpp
  http/snapshot_store.cpp
  http/board_snapshot.cpp
  http/bus_trace_ring.cpp
  http/json_text.cpp
  ${PAGE_CPP}
)
find_package(Threads REQUIRED)
target_link_libraries(serve_core PUBLIC PkgConfig::CPP_HTTPLIB Threads::Threads)
