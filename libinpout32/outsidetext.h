// SPDX-License-Identifier: MIT
// Text that comes from outside (what ssh or the far side of a link says, the names of GPIO chips,
// lines and their holders as the kernel reports them), made safe to print or show: a terminal
// acts on control characters, so none of them ever reaches one as it came.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace portlib {

// The length of the well-formed UTF-8 sequence of two to four bytes at text[i], or 0 when none
// starts there (a single byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8Length(std::string_view text, std::size_t i);

// text as it may be shown: printable ASCII and well-formed UTF-8 as they are; control characters
// escaped, C0 and DEL as "\x1b", C1 (U+0080 to U+009F) as "\u009b"; each byte that is not part of
// well-formed UTF-8 as "\xff". When the result would be longer than limit bytes it is cut at a
// character and ends in "..." within the limit.
std::string shownText(std::string_view text,
                      std::size_t limit = std::numeric_limits<std::size_t>::max());

// The last line of text that is not blank, as shownText shows it, cut to at most 300 bytes.
std::string lastLine(std::string_view text);

}  // namespace portlib
