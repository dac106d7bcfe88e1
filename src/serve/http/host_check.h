#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serve::http {

// Which Host and Origin headers the page's server answers: its own address and port as the
// browser names them, so that a page of another site that a browser was pointed at this
// server through a name of its own (DNS rebinding) is refused, and so is a form of another
// site posting to it.
class HostCheck {
public:
    // host: the IPv4 address listened on ("0.0.0.0": every address of the machine).
    HostCheck(std::string host, std::uint16_t port, bool loopback);

    // "127.0.0.1:8080"; "localhost:8080" too on a loopback address or 0.0.0.0; on 0.0.0.0
    // any IPv4 address with the port, but no other name (a name could be anyone's).
    bool host_allowed(std::string_view host) const;
    // An Origin header: "http://" and an allowed host.
    bool origin_allowed(std::string_view origin) const;

private:
    std::string host_;
    std::string port_;
    bool loopback_;
};

}  // namespace serve::http
