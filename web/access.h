// SPDX-License-Identifier: MIT
// Who may use the pages of parport web, as plain rules: the access token, the names a request
// may give as its Host, and the Origin a page of ours sends. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Bytes of the token taken from the system's random source: 256 bits.
inline constexpr std::size_t kTokenBytes = 32;

// A new token: kTokenBytes from getrandom(2), in lower-case hexadecimal. Throws
// std::system_error when the system gives none.
std::string newToken();

// Whether given is token, in a time that depends on their lengths alone, never on where they
// first differ.
bool sameToken(std::string_view given, std::string_view token);

// A Host header's name and port ("127.0.0.1:8080" -> "127.0.0.1", 8080; "[::1]:80" -> "::1",
// 80); nothing when it has no port or is not of that form.
struct HostPort {
    std::string name;
    std::uint16_t port;
};
std::optional<HostPort> splitHost(std::string_view host);

// Whether a request's Host header names this server: the port it listens on, and a name that
// no other site's page can make the browser send for it: an address written out (IPv4 or IPv6),
// "localhost", or one of ownNames (the machine's own name), in any case. A name that some DNS
// answer would point at the server (DNS rebinding) is none of these.
bool hostAllowed(std::string_view host, std::uint16_t port,
                 const std::vector<std::string>& ownNames);

// Whether an Origin header is this server's own for a request whose Host header is host:
// scheme ("http" or "https"), "://" and host, in any case.
bool originAllowed(std::string_view origin, std::string_view scheme, std::string_view host);

// The value of cookie name in a Cookie header ("a=1; b=2"), or nothing.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

}  // namespace web
