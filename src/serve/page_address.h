#pragma once

#include <cstdint>
#include <string>

namespace serve {

// Where serve's page listens: --http [ADDRESS:]PORT, an IPv4 address (127.0.0.1 unless one
// is named) and a port (0: one the system picks).
struct PageAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    bool loopback = true;  // an address in 127.0.0.0/8
};

// False with a one-line error for anything but PORT or ADDRESS:PORT.
bool parse_page_address(const std::string& text, PageAddress& address, std::string& error);

}  // namespace serve
