#include "serve/page.h"

namespace serve {

// The bench built where no HTTP library was found.
std::unique_ptr<Page> open_page(const PageAddress&, bool, bench::BenchLog&, std::string& error) {
    error = "this mcp23016-bench was built without an HTTP library, so it has no --http page; "
            "install Debian's libcpp-httplib-dev and build it again";
    return nullptr;
}

}  // namespace serve
