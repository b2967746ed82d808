// SPDX-License-Identifier: MIT
// The program's end of its port's keeper on Windows: inpout32-keeper.exe beside inpout32.dll,
// started with CreateProcessW for the simulated port, with the program's own handle of the file
// and two anonymous pipes as the only handles it inherits. The keeper reads its standard input,
// the goodbye pipe: the goodbye byte, or the pipe breaking when the program is gone however it
// went (TerminateProcess, as Task Manager's "End task" and taskkill /F end a program, or a crash),
// since Windows closes every handle of a process that ends.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "libinpout32/keeper/keeperlink.h"
#include "libinpout32/keeper/keeperprotocol.h"
#include "win32/commandline.h"
#include "win32/error.h"
#include "win32/inherited.h"

namespace portlib {

namespace {

using win32::UniqueHandle;

constexpr const char* kRemedy =
    "the keeper zeroes the port when a program ends without its own 0: unpack the zip again, so "
    "that inpout32-keeper.exe is beside inpout32.dll";

// How long the keeper may take to say it is ready: its start is one process and a few calls.
constexpr auto kAnswerWait = std::chrono::seconds(10);

// An anonymous pipe whose one end the keeper inherits (theirs) and whose other we keep.
struct Pipe {
    UniqueHandle ours, theirs;
};

// inbound: we read what the keeper writes; else the keeper reads what we write.
Pipe pipe(bool inbound) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherited, 0))
        win32::throwLastError("cannot make a pipe for the port's keeper");
    Pipe made{UniqueHandle(inbound ? read : write), UniqueHandle(inbound ? write : read)};
    if (!::SetHandleInformation(made.ours.get(), HANDLE_FLAG_INHERIT, 0))
        win32::throwLastError("cannot make a pipe for the port's keeper");
    return made;
}

// The environment the keeper is given: the system's folder alone, which Windows' own libraries
// look for; nothing of the program's.
std::wstring keeperEnvironment() {
    std::wstring block;
    wchar_t root[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (length > 0 && length < MAX_PATH) block = L"SystemRoot=" + std::wstring(root, length);
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The keeper's answer on answers: kReady, or kRefused and its reason; empty when it ended
// without one. Ends the keeper and throws when it says nothing within kAnswerWait. An anonymous
// pipe cannot be waited on, so it is looked at with growing pauses.
std::string readAnswer(HANDLE answers, HANDLE process, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    std::string answer;
    DWORD pause = 1;
    while (answer.size() < 1024) {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(answers, nullptr, 0, nullptr, &waiting, nullptr)) break;  // it ended
        if (waiting > 0) {
            char bytes[256];
            DWORD read = 0;
            if (!::ReadFile(answers, bytes, sizeof bytes, &read, nullptr) || read == 0) break;
            answer.append(bytes, read);
            if (answer.front() == keeper::kReady) break;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::TerminateProcess(process, 1);
            win32::throwError(ERROR_TIMEOUT,
                              "the port's keeper " + path + " did not answer within " +
                                  std::to_string(kAnswerWait.count()) + " s",
                              kRemedy);
        }
        ::Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 20);
    }
    return answer;
}

}  // namespace

std::string keeperPath() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&keeperPath), &self))
        win32::throwLastError("cannot find the port library's own file, beside which its keeper is",
                              kRemedy);
    std::wstring file(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(self, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0 || length >= file.size())
        win32::throwLastError("cannot find the port library's own file, beside which its keeper is",
                              kRemedy);
    file.resize(length);
    return win32::narrow(file.substr(0, file.find_last_of(L"\\/") + 1)) + keeper::kProgram +
           ".exe";
}

KeeperLink::KeeperLink(UniqueHandle goodbye) : goodbye_(std::move(goodbye)) {}

KeeperLink KeeperLink::start(const Keeping& keeping, const char*, const std::string& path) {
    // Only the simulated port is kept on Windows: the real port is a driver's own inpout32.dll,
    // which this library is not, and the link's far side keeps its own.
    if (keeping.way != Keeping::Way::SimFile) return {};
    Pipe goodbye = pipe(false), answers = pipe(true);
    HANDLE lent = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), keeping.handle, ::GetCurrentProcess(), &lent, 0,
                           TRUE, DUPLICATE_SAME_ACCESS))
        win32::throwLastError("cannot lend the simulated port to its keeper");
    const UniqueHandle file(lent);
    win32::InheritedHandles inherited({goodbye.theirs.get(), answers.theirs.get(), file.get()},
                                      "the port's keeper");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = goodbye.theirs.get();
    startup.StartupInfo.hStdOutput = answers.theirs.get();
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = inherited.list();
    const std::wstring program = win32::widen(path);
    std::wstring line = win32::commandLine(
        {path, keeper::kSim,
         std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lent)))});
    std::wstring environment = keeperEnvironment();
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    // Started in the system's folder, so that it holds no folder of the program's open, with no
    // console and in a process group of its own (a console's Ctrl+C is the program's). It leaves
    // the program's job where the job allows it, so that a job that ends its processes when it
    // closes (as some terminals and tools start programs in) does not end the keeper with them.
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                        EXTENDED_STARTUPINFO_PRESENT;
    bool made = false;
    for (const DWORD breakaway : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
        made = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                flags | breakaway, environment.data(),
                                length > 0 && length < MAX_PATH ? system : nullptr,
                                &startup.StartupInfo, &started);
        if (made || ::GetLastError() != ERROR_ACCESS_DENIED) break;
    }
    if (!made) win32::throwLastError("cannot start the port's keeper " + path, kRemedy);
    const UniqueHandle process(started.hProcess), thread(started.hThread);
    goodbye.theirs.reset();
    answers.theirs.reset();

    const std::string answer = readAnswer(answers.ours.get(), process.get(), path);
    if (!answer.empty() && answer.front() == keeper::kReady)
        return KeeperLink(std::move(goodbye.ours));
    if (answer.empty())
        win32::throwError(ERROR_PROCESS_ABORTED,
                          "the port's keeper " + path + " ended as it started", kRemedy);
    win32::throwError(ERROR_INVALID_DATA,
                      "the port's keeper " + path + " refused the port (" + answer.substr(1) + ")");
}

KeeperLink::~KeeperLink() { sayGoodbye(); }

KeeperLink::KeeperLink(KeeperLink&& other) noexcept : goodbye_(std::move(other.goodbye_)) {}

KeeperLink& KeeperLink::operator=(KeeperLink&& other) noexcept {
    if (this != &other) {
        sayGoodbye();
        goodbye_ = std::move(other.goodbye_);
    }
    return *this;
}

void KeeperLink::sayGoodbye() noexcept {
    if (!goodbye_) return;
    // Said at the program's orderly end, while the library ends: the keeper reads it, sees the
    // pipe close and ends without touching the port. Nothing is waited for here, in the
    // loader's lock.
    const char byte = keeper::kGoodbye;
    DWORD written = 0;
    static_cast<void>(::WriteFile(goodbye_.get(), &byte, 1, &written, nullptr));
    goodbye_.reset();
}

}  // namespace portlib
