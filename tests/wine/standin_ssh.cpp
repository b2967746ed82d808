// SPDX-License-Identifier: MIT
// A Windows stand-in for ssh.exe, for the tests under Wine: it carries its standard input and
// output over a TCP connection to 127.0.0.1, port STANDIN_SSH_PORT, where the test's Linux side
// runs `parport serve` (tests/wine/link_bridge.pl). It ends as ssh does once the far side has
// closed, and when nothing answers says so as ssh does and exits with 255. When STANDIN_SSH_ARGS
// names a file, its arguments go there first, one a line, as the program received them.
#include <winsock2.h>
// after winsock2.h, which must come first
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

SOCKET link = INVALID_SOCKET;

// Standard input to the connection; at its end, the connection's sending side ends.
DWORD WINAPI carryInput(void*) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    char buffer[16384];
    DWORD n = 0;
    while (::ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0)
        for (DWORD sent = 0; sent < n;) {
            const int done = ::send(link, buffer + sent, static_cast<int>(n - sent), 0);
            if (done <= 0) return 0;
            sent += static_cast<DWORD>(done);
        }
    ::shutdown(link, SD_SEND);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("STANDIN_SSH_ARGS")) {
        if (FILE* file = std::fopen(record, "w")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    const char* host = "";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--") host = argv[i + 1];
    const char* port = std::getenv("STANDIN_SSH_PORT");

    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 255;
    link = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port ? std::atoi(port) : 0));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (link == INVALID_SOCKET || !port ||
        ::connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "ssh: connect to host %s port 22: Connection refused\r\n", host);
        return 255;
    }
    const HANDLE input = ::CreateThread(nullptr, 0, carryInput, nullptr, 0, nullptr);
    if (!input) return 255;

    // The connection to standard output, until the far side closes it.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[16384];
    int n;
    while ((n = ::recv(link, buffer, sizeof buffer, 0)) > 0) {
        DWORD written = 0;
        if (!::WriteFile(output, buffer, static_cast<DWORD>(n), &written, nullptr)) break;
    }
    return 0;
}
