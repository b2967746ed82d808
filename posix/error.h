// SPDX-License-Identifier: MIT
// The one way the project turns a failed system call (errno) into an exception: the error number,
// what was being done and what the user can do about it, told as "WHAT: REASON; REMEDY". The port
// library, parport gpio-group, the panels' signal socket and a test's stand-in for direct I/O all
// throw through throwErrno.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace posix {

// A std::system_error whose message is given whole.
class SystemError : public std::system_error {
public:
    SystemError(int error, std::string text)
        : std::system_error(error, std::system_category()), text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// What a message says about a failure.
struct ErrorText {
    std::string what;  // what was being done, or what is refused: "cannot open /dev/parport0"
    std::string remedy = {};  // what the user can do about it; nothing when empty
    std::string reason = {};  // why, when it is ours to say; empty: the system's text for the error
};

// Throws SystemError(error) with the text "WHAT: REASON", then "; REMEDY" when there is one:
// "cannot open /dev/parport0: Permission denied; join group lp ...".
[[noreturn]] inline void throwErrno(int error, const ErrorText& text) {
    const std::string reason =
        text.reason.empty() ? std::system_category().message(error) : text.reason;
    throw SystemError(error,
                      text.what + ": " + reason + (text.remedy.empty() ? "" : "; " + text.remedy));
}

}  // namespace posix
