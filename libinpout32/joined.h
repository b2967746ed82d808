// SPDX-License-Identifier: MIT
// A list in one line, as messages, settings and listings give it: "0x378, 0x278", "D0,D1,D2".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace portlib {

// Each of items as show gives it (the item itself by default), separator between two.
template <class Items, class Show = std::identity>
std::string joined(const Items& items, std::string_view separator, Show show = {}) {
    std::string text;
    bool first = true;
    for (const auto& item : items) {
        if (!first) text.append(separator);
        text.append(show(item));
        first = false;
    }
    return text;
}

}  // namespace portlib
