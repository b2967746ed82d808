// SPDX-License-Identifier: MIT
#include "web/access.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "posix/error.h"

namespace web {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

bool isAddress(const std::string& name) {
    std::array<unsigned char, 16> bytes{};
    return ::inet_pton(AF_INET, name.c_str(), bytes.data()) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), bytes.data()) == 1;
}

}  // namespace

std::string newToken() {
    std::array<unsigned char, kTokenBytes> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            posix::throwErrno(errno,
                              {"cannot take the access token from the system's random source"});
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) return false;
    // Every byte is looked at, whatever the first difference: the time says nothing of where.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference = difference | static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

std::optional<HostPort> splitHost(std::string_view host) {
    std::string_view name;
    std::string_view port;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':')
            return std::nullopt;
        name = host.substr(1, close - 1);
        port = host.substr(close + 2);
    } else {
        const auto colon = host.rfind(':');
        if (colon == std::string_view::npos || host.find(':') != colon) return std::nullopt;
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (name.empty() || port.empty() || error != std::errc{} || end != port.data() + port.size() ||
        value > 65535)
        return std::nullopt;
    return HostPort{std::string(name), static_cast<std::uint16_t>(value)};
}

bool hostAllowed(std::string_view host, std::uint16_t port,
                 const std::vector<std::string>& ownNames) {
    const auto split = splitHost(host);
    if (!split || split->port != port) return false;
    const std::string name = lowered(split->name);
    if (name == "localhost" || isAddress(name)) return true;
    return std::any_of(ownNames.begin(), ownNames.end(), [&](const std::string& own) {
        return !own.empty() && lowered(own) == name;
    });
}

bool originAllowed(std::string_view origin, std::string_view scheme, std::string_view host) {
    return lowered(origin) == lowered(std::string(scheme) + "://" + std::string(host));
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return std::string(pair.substr(equals + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace web
