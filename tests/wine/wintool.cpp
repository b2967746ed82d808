// SPDX-License-Identifier: MIT
// Acts on a window of a Windows program as the system would, for the tests under Wine:
//   wintool close CAPTION        asks the window to close (WM_CLOSE), as its close button does
//   wintool endsession CAPTION   ends the user's session for it (WM_QUERYENDSESSION, then
//                                WM_ENDSESSION), as logging off does
//   wintool out32 DLL VALUE      loads the port library DLL, writes VALUE to 888 through its
//                                Out32 and ends in order, as any program of the library's users
// Exits 0 when the window took the messages (or the value was written), 1 when there is no such
// window (or no such library), 2 on a bad call.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "inpout32.h"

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

// Out32(888, value) through the library at path; its error, when it leaves one, on stderr.
int out32(const char* path, const char* value) {
    const HMODULE library = ::LoadLibraryW(widen(path).c_str());
    if (!library) {
        std::fprintf(stderr, "wintool: cannot load %s\n", path);
        return 1;
    }
    // Through void*, as the programs' binding takes them (FARPROC is no function type of theirs).
    const auto found = [&](const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(library, name));
    };
    const auto write = reinterpret_cast<decltype(&Out32)>(found("Out32"));
    const auto error = reinterpret_cast<decltype(&Inpout32Error)>(found("Inpout32Error"));
    if (!write || !error) return 1;
    write(888, static_cast<short>(std::atoi(value)));
    if (const char* reason = error()) {
        std::fprintf(stderr, "wintool: %s\n", reason);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "out32") return out32(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: wintool close|endsession CAPTION, or wintool out32 DLL VALUE\n");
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
