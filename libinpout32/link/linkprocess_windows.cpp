// SPDX-License-Identifier: MIT
// The link's process on Windows: CreateProcessW with its standard input, output and error on
// three pipes, and no other handle of ours (an explicit list of the handles it inherits). Our ends
// of the pipes are overlapped, so that a receive ends as soon as the process is killed (even
// while something it started still holds its end open) and a send without waiting never blocks.
// The process runs in a job object that ends it, and whatever it started, when its last handle
// closes: when the program ends, however it ends, the system closes that handle.
#include <windows.h>
// after windows.h, which they need
#include <sddl.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <vector>

#include "libinpout32/link/linkprocess.h"
#include "win32/commandline.h"
#include "win32/error.h"
#include "win32/inherited.h"

namespace portlib {

namespace {

using win32::UniqueHandle;

constexpr DWORD kPipeSize = 65536;
constexpr UINT kKilled = 0xC000013A;  // how a program ended by Ctrl+C ends: an exit status no
                                      // ssh gives

// An event of our own, manual reset.
UniqueHandle event() {
    UniqueHandle made(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!made) win32::throwLastError("cannot make an event for ssh's pipes");
    return made;
}

// A security descriptor that lets only the user who runs the program (and the system) open a
// pipe: the default one lets everyone open it to read.
class UserOnly {
public:
    UserOnly() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            win32::throwLastError("cannot read who runs the program, for ssh's pipes");
        const UniqueHandle owned(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> user(size);
        wchar_t* sid = nullptr;
        if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
            !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
            win32::throwLastError("cannot read who runs the program, for ssh's pipes");
        const std::wstring text = L"D:P(A;;GA;;;SY)(A;;GA;;;" + std::wstring(sid) + L")";
        ::LocalFree(sid);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor_, nullptr))
            win32::throwLastError("cannot make the access rights of ssh's pipes");
    }
    ~UserOnly() { ::LocalFree(descriptor_); }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// A pipe whose one end (ours: overlapped, not inherited) reads (inbound) or writes, and whose
// other end, the child's, may be inherited. The pipe takes one client, only a local one, and
// only this user: no other process can take the child's place.
std::pair<UniqueHandle, UniqueHandle> pipe(bool inbound, const UserOnly& rights) {
    static std::atomic<unsigned> made{0};
    wchar_t name[96];
    std::swprintf(name, 96, L"\\\\.\\pipe\\inpout32-link-%lu-%u-%llu", ::GetCurrentProcessId(),
                  made.fetch_add(1), static_cast<unsigned long long>(::GetTickCount64()));
    SECURITY_ATTRIBUTES ourRights{sizeof ourRights, rights.get(), FALSE};
    UniqueHandle ours = win32::ownHandle(::CreateNamedPipeW(
        name,
        (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeSize,
        kPipeSize, 0, &ourRights));
    if (!ours) win32::throwLastError("cannot make a pipe for ssh");
    // The child's end as CreatePipe would make it: its direction, and leave to change its mode.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    UniqueHandle theirs = win32::ownHandle(
        ::CreateFileW(name, (inbound ? GENERIC_WRITE : GENERIC_READ) | FILE_WRITE_ATTRIBUTES, 0,
                      &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!theirs) win32::throwLastError("cannot make a pipe for ssh");
    // The child's end is the pipe's one client: no other process can have taken its place.
    const UniqueHandle connected = event();
    OVERLAPPED connect{};
    connect.hEvent = connected.get();
    if (!::ConnectNamedPipe(ours.get(), &connect) && ::GetLastError() != ERROR_PIPE_CONNECTED)
        win32::throwLastError("cannot connect a pipe for ssh");
    return {std::move(ours), std::move(theirs)};
}

// The file that runs program: as it stands when it names a folder, else the first match in the
// folders of PATH, then in %SystemRoot%\System32\OpenSSH (where Windows installs its OpenSSH
// client). Never the current folder, where anyone could have left a program. Empty when none.
std::wstring programFile(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    const bool hasExtension = program.find(L'.') != std::wstring::npos;
    auto found = [&](std::wstring folder) -> std::wstring {
        if (folder.empty()) return {};
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        for (const wchar_t* extension : {L"", L".exe"}) {
            if (hasExtension != (*extension == L'\0')) continue;
            const std::wstring file = folder + program + extension;
            const DWORD attributes = ::GetFileAttributesW(file.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return file;
        }
        return {};
    };
    std::wstring path(32767, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), 32767));
    // Only absolute folders: "." or a relative folder in PATH is the current folder again.
    auto absolute = [](const std::wstring& folder) {
        return (folder.size() >= 3 && folder[1] == L':' &&
                (folder[2] == L'\\' || folder[2] == L'/')) ||
               folder.starts_with(L"\\\\");
    };
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!absolute(folder)) folder.clear();
        if (std::wstring file = found(folder); !file.empty()) return file;
        start = end + 1;
    }
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return found(std::wstring(system, length) + L"\\OpenSSH");
}

[[noreturn]] void cannotStart(const std::string& program, DWORD error) {
    const std::string what = "cannot start " + program;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), what);
    if (error == ERROR_ACCESS_DENIED)
        throw std::system_error(std::make_error_code(std::errc::permission_denied), what);
    win32::throwError(error, what);
}

// A job object that ends its processes when its last handle closes.
UniqueHandle killingJob() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) win32::throwLastError("cannot make a job object for ssh");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits))
        win32::throwLastError("cannot make a job object for ssh");
    return job;
}

class WindowsLinkProcess final : public LinkProcess {
public:
    WindowsLinkProcess(UniqueHandle job, UniqueHandle process, UniqueHandle input,
                       UniqueHandle output, UniqueHandle error)
        : job_(std::move(job)),
          process_(std::move(process)),
          input_(std::move(input)),
          output_(std::move(output)),
          error_(std::move(error)),
          stop_(event()),
          writeDone_(event()),
          outputDone_(event()),
          errorDone_(event()) {}
    ~WindowsLinkProcess() override { kill(); }
    WindowsLinkProcess(const WindowsLinkProcess&) = delete;
    WindowsLinkProcess& operator=(const WindowsLinkProcess&) = delete;

    bool send(const std::string& data, bool wait) override {
        std::lock_guard lock(writeMutex_);
        if (!input_) return false;
        if (pending_) {
            if (!wait && !settled(0)) return !broken_;
            if (!settled(INFINITE)) return false;
        }
        if (broken_) return false;
        written_ = data;
        write_ = OVERLAPPED{};
        ::ResetEvent(writeDone_.get());
        write_.hEvent = writeDone_.get();
        if (!::WriteFile(input_.get(), written_.data(), static_cast<DWORD>(written_.size()),
                         nullptr, &write_) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            broken_ = true;
            return false;
        }
        pending_ = true;
        return wait ? settled(INFINITE) : true;
    }

    void closeInput() override {
        std::lock_guard lock(writeMutex_);
        if (pending_ && !settled(0)) {
            ::CancelIoEx(input_.get(), &write_);
            settled(INFINITE);
        }
        input_.reset();
    }

    std::size_t receive(char* buffer, std::size_t size, bool error) override {
        const HANDLE pipe = error ? error_.get() : output_.get();
        OVERLAPPED read{};
        read.hEvent = error ? errorDone_.get() : outputDone_.get();
        ::ResetEvent(read.hEvent);
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer, static_cast<DWORD>(size), nullptr, &read) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return 0;  // the other end has closed
        if (!finish(pipe, read)) return 0;
        ::GetOverlappedResult(pipe, &read, &got, FALSE);
        return got;
    }

    bool wait(std::chrono::milliseconds timeout) override {
        return ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) ==
               WAIT_OBJECT_0;
    }

    // No lock: this may run on the last thread of a process whose other threads have ended.
    void kill() override {
        ::SetEvent(stop_.get());
        if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
            killed_ = true;
            ::TerminateJobObject(job_.get(), kKilled);
            ::WaitForSingleObject(process_.get(), 5000);
        }
    }

    std::optional<int> exitStatus() const override {
        DWORD status = 0;
        if (killed_ || ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process_.get(), &status))
            return std::nullopt;
        return static_cast<int>(status);
    }

private:
    // Whether the write under way has ended within timeout (writeMutex_ held); broken_ tells
    // whether it failed. A killed process's write is called off.
    bool settled(DWORD timeout) {
        if (timeout == 0 && ::WaitForSingleObject(writeDone_.get(), 0) != WAIT_OBJECT_0)
            return false;
        if (timeout != 0 && !finish(input_.get(), write_)) broken_ = true;
        DWORD sent = 0;
        if (!::GetOverlappedResult(input_.get(), &write_, &sent, TRUE) || sent != written_.size())
            broken_ = true;
        pending_ = false;
        return !broken_;
    }

    // Waits until the operation ends, or until kill; then calls it off and waits for that.
    // Whether it ended by itself.
    bool finish(HANDLE pipe, OVERLAPPED& operation) {
        const HANDLE events[] = {operation.hEvent, stop_.get()};
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) return true;
        ::CancelIoEx(pipe, &operation);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe, &operation, &ignored, TRUE);
        return false;
    }

    UniqueHandle job_;
    UniqueHandle process_;
    UniqueHandle input_;
    UniqueHandle output_;
    UniqueHandle error_;
    UniqueHandle stop_;
    UniqueHandle writeDone_;
    UniqueHandle outputDone_;
    UniqueHandle errorDone_;
    std::atomic<bool> killed_{false};

    std::mutex writeMutex_;
    OVERLAPPED write_{};
    std::string written_;  // the bytes of the write under way
    bool pending_ = false;
    bool broken_ = false;
};

}  // namespace

std::unique_ptr<LinkProcess> startLinkProcess(const std::vector<std::string>& arguments) {
    const std::wstring program = programFile(win32::widen(arguments[0]));
    if (program.empty()) cannotStart(arguments[0], ERROR_FILE_NOT_FOUND);

    // The threads of the link run this library's code until the program ends: it stays loaded
    // even when the program lets it go.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&startLinkProcess), &self);

    const UserOnly rights;
    auto [input, childInput] = pipe(false, rights);
    auto [output, childOutput] = pipe(true, rights);
    auto [error, childError] = pipe(true, rights);
    UniqueHandle job = killingJob();
    win32::InheritedHandles inherited({childInput.get(), childOutput.get(), childError.get()},
                                     "ssh");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = childError.get();
    startup.lpAttributeList = inherited.list();
    std::vector<std::string> words = arguments;
    words[0] = win32::narrow(program);
    std::wstring line = win32::commandLine(words);
    PROCESS_INFORMATION started{};
    // No console window, so the console's Ctrl+C reaches the program, which ends the link in
    // order, and not ssh; suspended until it is in the job.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                              EXTENDED_STARTUPINFO_PRESENT,
                          nullptr, nullptr, &startup.StartupInfo, &started))
        cannotStart(arguments[0], ::GetLastError());
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD failure = ::GetLastError();
        ::TerminateProcess(process.get(), kKilled);
        win32::throwError(failure, "cannot put " + arguments[0] + " in a job object");
    }
    ::ResumeThread(thread.get());
    return std::make_unique<WindowsLinkProcess>(
        std::move(job), std::move(process), std::move(input), std::move(output), std::move(error));
}

std::thread startLinkThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace portlib
