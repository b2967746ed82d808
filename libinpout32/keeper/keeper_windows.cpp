// SPDX-License-Identifier: MIT
// The keeper on Windows (inpout32-keeper.exe): "inpout32-keeper.exe sim HANDLE", HANDLE the
// program's own handle of the simulated port's file, inherited; its standard input the goodbye
// pipe, its standard output the pipe of its answer (keeperlink_windows.cpp).
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "errorline.h"
#include "libinpout32/keeper/keeper.h"
#include "libinpout32/keeper/keeperprotocol.h"
#include "libinpout32/sim/simport.h"
#include "win32/commandline.h"
#include "win32/error.h"

namespace portlib::keeper {

namespace {

// The words of the keeper's own command line, in UTF-8 (argv would be in the ANSI code page).
std::vector<std::string> commandWords() {
    return win32::commandWords(win32::narrow(::GetCommandLineW()));
}

// The inherited handle that a word names; refuses anything but a number.
win32::UniqueHandle handleNamed(const std::string& word) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || value == 0)
        throw std::invalid_argument("not a handle: " + word);
    return win32::UniqueHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
}

void answer(HANDLE pipe, const std::string& bytes) {
    DWORD written = 0;
    // The program may have gone already: the goodbye pipe's breaking then says so.
    static_cast<void>(
        ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Reads the goodbye pipe until it breaks: true when the goodbye byte came first.
bool saidGoodbye(HANDLE pipe) {
    bool goodbye = false;
    char bytes[64];
    DWORD read = 0;
    while (::ReadFile(pipe, bytes, sizeof bytes, &read, nullptr) && read > 0)
        if (std::string_view(bytes, read).find(kGoodbye) != std::string_view::npos) goodbye = true;
    return goodbye;
}

}  // namespace

int run(int, const char* const*) {
    const win32::UniqueHandle goodbye(::GetStdHandle(STD_INPUT_HANDLE));
    win32::UniqueHandle answers(::GetStdHandle(STD_OUTPUT_HANDLE));
    if (!goodbye || goodbye.get() == INVALID_HANDLE_VALUE || !answers ||
        answers.get() == INVALID_HANDLE_VALUE) {
        printLine(kProgram, "started without its program's pipes: it is started by inpout32.dll");
        return 1;
    }
    std::unique_ptr<SimPort> port;
    try {
        const std::vector<std::string> words = commandWords();
        if (words.size() != 3 || words[1] != kSim)
            throw std::invalid_argument("usage: inpout32-keeper.exe sim HANDLE");
        port = std::make_unique<SimPort>(handleNamed(words[2]), "the simulated port");
    } catch (const std::exception& e) {
        answer(answers.get(), std::string(1, kRefused) + e.what());
        return 1;
    }
    answer(answers.get(), std::string(1, kReady));
    answers.reset();
    if (saidGoodbye(goodbye.get())) return 0;
    try {
        port->write(kDataRegister, 0);
    } catch (const std::exception& e) {
        printLine(kProgram, std::string("cannot zero the port its program left: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace portlib::keeper
