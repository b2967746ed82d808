// SPDX-License-Identifier: MIT
#include "libinpout32/deviceforms.h"

namespace portlib {

namespace {

// The forms joined as a sentence lists them, each followed by its meaning in parentheses when
// meaning gives one: ", " between them and " or " before the last; with grouped, also " or "
// before a form whose meaning the one before it shares.
template <typename Meaning>
std::string listed(Meaning meaning, bool grouped) {
    std::string text;
    for (std::size_t i = 0; i < kDeviceForms.size(); ++i) {
        const bool last = i + 1 == kDeviceForms.size();
        const bool shared = i > 0 && grouped && meaning(kDeviceForms[i - 1]).empty();
        if (i > 0) text += last || shared ? " or " : ", ";
        text += kDeviceForms[i].value;
        if (const std::string_view means = meaning(kDeviceForms[i]); !means.empty())
            text.append(" (").append(means).append(")");
    }
    return text;
}

}  // namespace

std::string deviceFormsMeant() {
    return listed([](const DeviceForm& form) { return form.means; }, true);
}

std::string deviceFormsHelped() {
    return listed([](const DeviceForm& form) { return form.help; }, false);
}

}  // namespace portlib
