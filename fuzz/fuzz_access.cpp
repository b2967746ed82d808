// SPDX-License-Identifier: MIT
// What a browser, or anything else that reaches parport web, sends as its Host, Origin and
// Cookie headers: every text, read by the access rules, checked against what the rules imply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/access.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view text) {
    std::fprintf(stderr, "fuzz_access: %s for \"%.*s\"\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // past what the server reads of a request
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> own{"aula-pi"};

    // A Host that is let in names the port it is asked about, and what it names was in it.
    if (const auto split = web::splitHost(text)) {
        if (split->name.empty()) broken("an empty name", text);
        if (text.find(split->name) == std::string_view::npos)
            broken("a name not in the text", text);
        if (!web::hostAllowed(text, split->port, own) &&
            (split->name == "localhost" || split->name == "aula-pi"))
            broken("a name of ours refused", text);
        if (web::hostAllowed(text, static_cast<std::uint16_t>(split->port + 1), own))
            broken("another port let in", text);
    } else if (web::hostAllowed(text, 8080, own)) {
        broken("a Host without a port let in", text);
    }

    // An Origin is the server's own only as scheme, "://" and the Host.
    if (web::originAllowed(text, "http", "127.0.0.1:8080") &&
        text.size() != std::string_view("http://127.0.0.1:8080").size())
        broken("an Origin of another length let in", text);

    // A cookie's value is a part of the header, after its name and '='.
    if (const auto value = web::cookieValue(text, "parport_web")) {
        if (text.find("parport_web=" + *value) == std::string_view::npos)
            broken("a value not in the header", text);
    }

    // The token compared with itself, and with any other text of its length or not.
    if (!web::sameToken(text, text)) broken("a token unlike itself", text);
    const std::string token(64, 'a');
    if (web::sameToken(text, token) != (text == token)) broken("a wrong comparison", text);
    return 0;
}
