// SPDX-License-Identifier: MIT
// What Windows code shares, as posix/ does on POSIX: text in Windows' UTF-16, and the way a
// Windows error code becomes an exception, told as "WHAT: REASON; REMEDY" (see posix/error.h).
// Used by the Windows port library, the programs' binding and the panels' ways out. One failure
// is told otherwise: a program the link cannot start, missing or refused, throws the portable
// std::errc that POSIX gives for it, so that callers compare it alike
// (libinpout32/link/linkprocess_windows.cpp).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <system_error>

namespace win32 {

// UTF-8 to the UTF-16 of Windows' file functions, and back.
inline std::wstring widen(const std::string& text) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

inline std::string narrow(const std::wstring& wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

// The system's text for a Windows error code (GetLastError), without its closing line break.
// (MinGW's std::system_category() knows only the C library's errno texts.)
inline std::string windowsMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(text, &::LocalFree);
    if (length == 0) return "Windows error " + std::to_string(error);
    std::wstring wide(text, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
        wide.pop_back();
    return narrow(wide);
}

// A std::system_error for a Windows error code whose what() is "what: the system's reason",
// then "; remedy" when there is one.
class WindowsError : public std::system_error {
public:
    WindowsError(DWORD error, const std::string& what, const std::string& remedy = {})
        : std::system_error(static_cast<int>(error), std::system_category()),
          text_(what + ": " + windowsMessage(error) + (remedy.empty() ? "" : "; " + remedy)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

[[noreturn]] inline void throwError(DWORD error, const std::string& what,
                                    const std::string& remedy = {}) {
    throw WindowsError(error, what, remedy);
}

// Throws the calling thread's last error (GetLastError).
[[noreturn]] inline void throwLastError(const std::string& what, const std::string& remedy = {}) {
    throwError(::GetLastError(), what, remedy);
}

struct CloseHandle {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, CloseHandle>;

// A handle from a function that reports failure with INVALID_HANDLE_VALUE, owned; null on failure.
inline UniqueHandle ownHandle(HANDLE handle) {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace win32
