/*
 * Splits the text of --http at its last colon and checks the port before the address, so that a
 * text with no colon is taken as a port alone and leaves host and loopback as they were.
 */
#include "serve/page_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace serve {

namespace {

bool parse_port(const std::string& text, std::uint16_t& port) {
    // At most five digits keep value at 99999 or below, so it cannot overflow before the range
    // check.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

bool parse_page_address(const std::string& text, PageAddress& address, std::string& error) {
    const std::size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (!parse_port(port, address.port)) {
        error = "option --http needs [ADDRESS:]PORT, a port from 0 to 65535, found \"" + text + "\"";
        return false;
    }
    if (colon == std::string::npos) return true;
    const std::string host = text.substr(0, colon);
    in_addr parsed{};
    if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        error = "option --http needs an IPv4 address such as 127.0.0.1 or 0.0.0.0 before the port, found \"" + host + "\"";
        return false;
    }
    address.host = host;
    address.loopback = (ntohl(parsed.s_addr) >> 24) == 127;
    return true;
}

}  // namespace serve
