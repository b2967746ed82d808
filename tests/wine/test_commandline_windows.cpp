// SPDX-License-Identifier: MIT
// A Windows command line and its words (win32/commandline.h) as INPOUT32_SSH_COMMAND and the
// start of ssh use them, as a console program that checks itself under Wine: how the setting is
// split, that the words ssh is given come back whole from the command line made for them, and
// how a program that is not there fails.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "libinpout32/link/linkprocess.h"
#include "libinpout32/link/sshtarget.h"
#include "tests/wine/selfcheck.h"
#include "win32/commandline.h"

using selfcheck::check;

namespace {

std::string shown(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += "[" + word + "]";
    return text;
}

using Words = std::vector<std::string>;

}  // namespace

int main() {
    // INPOUT32_SSH_COMMAND as the user writes it, and the words it gives.
    const struct {
        const char* setting;
        Words words;
    } splits[] = {
        {nullptr, {"ssh"}},
        {"", {"ssh"}},
        {" \t ", {"ssh"}},
        {"ssh -v", {"ssh", "-v"}},
        {"  ssh   -p  2222 ", {"ssh", "-p", "2222"}},
        {R"("C:\Program Files\OpenSSH\ssh.exe" -F "C:\my files\config")",
         {R"(C:\Program Files\OpenSSH\ssh.exe)", "-F", R"(C:\my files\config)"}},
        {R"(C:\tools\ssh.exe -i C:\keys\pi)", {R"(C:\tools\ssh.exe)", "-i", R"(C:\keys\pi)"}},
        {R"(ssh -o "ProxyCommand=a b")", {"ssh", "-o", "ProxyCommand=a b"}},
        {R"(ssh a\"b)", {"ssh", "a\"b"}},
        {R"(ssh a\\"b c")", {"ssh", R"(a\b c)"}},
        {R"(ssh a\\\"b)", {"ssh", R"(a\"b)"}},
        {R"(ssh a\\b)", {"ssh", R"(a\\b)"}},
        {R"(ssh "" x)", {"ssh", "", "x"}},
        {R"(ssh "a""b")", {"ssh", "a\"b"}},
        {"ssh \"open", {"ssh", "open"}},
    };
    for (const auto& row : splits) {
        const Words words = portlib::sshCommandWords(row.setting);
        check(words == row.words, std::string("split ") + (row.setting ? row.setting : "(unset)") +
                                      ": " + shown(words) + ", not " + shown(row.words));
    }

    // Words ssh is given: the command line made for them gives them back, whatever they hold.
    const Words given[] = {
        {R"(C:\Program Files\OpenSSH\ssh.exe)", "-T", "--", "pi", "parport", "serve"},
        {"ssh", "", "a b", "tab\there", R"(q"uote)", R"(end\)", R"(two\\)", R"(in\"side)",
         R"(\\server\share\x)", "ünï", R"(a\\" b)"},
    };
    for (const Words& words : given) {
        const std::wstring line = win32::commandLine(words);
        int count = 0;
        LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
        Words back;
        for (int i = 0; parsed && i < count; ++i) back.push_back(win32::narrow(parsed[i]));
        ::LocalFree(parsed);
        check(back == words, "round trip of " + shown(words) + ": " + shown(back) + " from " +
                                 win32::narrow(line));
    }

    // A program that is nowhere: the error that asks for an ssh client.
    try {
        portlib::startLinkProcess({"no-such-ssh-here", "-V"});
        check(false, "a missing program started");
    } catch (const std::system_error& e) {
        check(
            e.code() == std::errc::no_such_file_or_directory &&
                std::string(e.what()) == "cannot start no-such-ssh-here: No such file or directory",
            std::string("a missing program: ") + e.what());
    }

    return selfcheck::done();
}
