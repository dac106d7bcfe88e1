/*
 * Matches a Host header against the address and port listened on, and an Origin header by cutting
 * off its scheme and checking the rest as a Host.
 */
#include "serve/http/host_check.h"

#include <arpa/inet.h>

namespace serve::http {

HostCheck::HostCheck(std::string host, std::uint16_t port, bool loopback)
    : host_(std::move(host)), port_(std::to_string(port)), loopback_(loopback) {}

bool HostCheck::host_allowed(std::string_view host) const {
    const std::size_t colon = host.rfind(':');
    // The port is required and compared as text: with port 8080, "localhost" and "localhost:08080"
    // both fail.
    if (colon == std::string_view::npos || host.substr(colon + 1) != port_) return false;
    const std::string name(host.substr(0, colon));
    if (name == host_) return true;
    const bool every_address = host_ == "0.0.0.0";
    if ((loopback_ || every_address) && name == "localhost") return true;
    if (!every_address) return false;
    in_addr parsed{};
    // inet_pton takes dotted IPv4 only, so a host name fails here.
    return ::inet_pton(AF_INET, name.c_str(), &parsed) == 1;
}

bool HostCheck::origin_allowed(std::string_view origin) const {
    const std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme) return false;
    return host_allowed(origin.substr(scheme.size()));
}

}  // namespace serve::http
