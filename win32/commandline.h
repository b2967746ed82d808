// SPDX-License-Identifier: MIT
// A Windows command line and its words, both ways. A Windows program gets one line of text and
// splits it itself; the rules used here are those of CommandLineToArgvW, which the C runtimes of
// MinGW and of Microsoft's compilers (and so Windows' own ssh.exe) follow for every word after
// the first:
//   - words are separated by spaces and tabs;
//   - "..." groups a text with spaces into a word, and "" inside quotes is a quote;
//   - backslashes are literal, except before a quote: 2n backslashes and a quote give n
//     backslashes and a quote that opens or closes; 2n+1 backslashes and a quote give n
//     backslashes and a literal quote;
//   - the first word, the program, ends at the next space or tab, or between quotes at the next
//     quote, and keeps its backslashes as they are (C:\Program Files\... needs no doubling).
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/error.h"

namespace win32 {

// The words of line (UTF-8) by the rules above; none for a blank line.
inline std::vector<std::string> commandWords(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    // CommandLineToArgvW takes an empty line for the running program's own name.
    if (start == std::string::npos) return {};
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
        ::CommandLineToArgvW(widen(line.substr(start)).c_str(), &count), &::LocalFree);
    if (!words) throwLastError("cannot split the command line \"" + line + "\"");
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(narrow(words.get()[i]));
    return result;
}

// One word as it is written in a command line so that the rules above give it back unchanged:
// as it stands when it holds no space, tab or quote and is not empty, else between quotes with
// each quote and the backslashes before a quote or the closing quote doubled as needed.
inline std::wstring quotedWord(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself is escaped.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');  // before the closing quote
    return quoted + L"\"";
}

// The command line that gives words back (the program first), in UTF-16 for CreateProcessW.
// The program is quoted without escapes: a program's path holds no quote.
inline std::wstring commandLine(const std::vector<std::string>& words) {
    std::wstring line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += L' ';
        line += i == 0 ? L"\"" + widen(words[i]) + L"\"" : quotedWord(widen(words[i]));
    }
    return line;
}

}  // namespace win32
