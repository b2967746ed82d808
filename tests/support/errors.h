// SPDX-License-Identifier: MIT
// What a call threw, for tests that check a failure by its error and its message.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <system_error>

namespace testing_support {

struct Thrown {
    int code = 0;      // the errno of a std::system_error; 0 for any other exception
    std::string text;  // what()
    const char* what() const { return text.c_str(); }
};

// Runs body and returns what it threw as an Exception; fails the running test when it throws
// nothing (another exception type passes through and fails the test as well).
template <class Exception = std::system_error>
Thrown errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Exception& e) {
        const auto* system = dynamic_cast<const std::system_error*>(&e);
        return {system ? system->code().value() : 0, e.what()};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

}  // namespace testing_support
