#pragma once

#include <string_view>
#include <vector>

namespace serve::http {

// A file of the page, built into the program (cmake/embed_files.cmake turns page/ into a
// generated source): the route that serves it (a pattern: "/" and "/page\.js"), its type
// and its bytes.
struct PageFile {
    const char* route;
    const char* type;
    std::string_view body;
};

const std::vector<PageFile>& page_files();

}  // namespace serve::http
