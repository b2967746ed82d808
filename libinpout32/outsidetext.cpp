// SPDX-License-Identifier: MIT
#include "libinpout32/outsidetext.h"

#include <cstdio>

namespace portlib {

std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned min = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000;
    else
        return 0;
    if (i + length > text.size()) return 0;
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string shownText(std::string_view text, std::size_t limit) {
    static constexpr std::string_view kCut = "...";
    std::string shown;
    // The length of shown at the last character that leaves room for kCut within limit.
    std::size_t fitsWithCut = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : utf8Length(text, i);
        char escaped[8] = "";
        if (c < 0x20 || c == 0x7F || length == 0)
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned char>(text[i + 1]));
        const std::string_view piece =
            escaped[0] ? std::string_view(escaped) : text.substr(i, length);
        if (shown.size() + piece.size() > limit) {
            shown.resize(fitsWithCut);
            return shown.append(kCut.substr(0, limit - shown.size()));
        }
        shown += piece;
        if (shown.size() + kCut.size() <= limit) fitsWithCut = shown.size();
        i += length ? length : 1;
    }
    return shown;
}

std::string lastLine(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = text.find_last_of("\r\n", end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view line = text.substr(start, end - start);
        // Blank: nothing but spaces and control characters.
        for (const char c : line)
            if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) return shownText(line, 300);
        end = start == 0 ? 0 : start - 1;
    }
    return "";
}

}  // namespace portlib
