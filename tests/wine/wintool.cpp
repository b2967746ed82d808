// SPDX-License-Identifier: MIT
// Acts on a window of a Windows program as the system would, for the tests under Wine:
//   wintool close CAPTION        asks the window to close (WM_CLOSE), as its close button does
//   wintool endsession CAPTION   ends the user's session for it (WM_QUERYENDSESSION, then
//                                WM_ENDSESSION), as logging off does
// Exits 0 when the window took the messages, 1 when there is no such window, 2 on a bad call.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring widen(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

bool send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result) {
    return ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000,
                                 &result) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wintool close|endsession CAPTION\n");
        return 2;
    }
    const std::string action = argv[1];
    const HWND window = ::FindWindowW(nullptr, widen(argv[2]).c_str());
    if (!window) {
        std::fprintf(stderr, "wintool: no window \"%s\"\n", argv[2]);
        return 1;
    }
    if (action == "close") return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (action == "endsession") {
        DWORD_PTR allowed = 0, ignored = 0;
        if (!send(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, allowed)) return 1;
        if (!allowed) {
            std::fprintf(stderr, "wintool: \"%s\" refused to end the session\n", argv[2]);
            return 1;
        }
        // The process may end while this message is handled: no answer is as good as one.
        send(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, ignored);
        return 0;
    }
    std::fprintf(stderr, "wintool: unknown action %s\n", argv[1]);
    return 2;
}
