// SPDX-License-Identifier: MIT
// The Windows port library's simulated port and its choice of backend, as a console program that
// checks itself (run under Wine by the tests): each case prints "ok" or "FAIL", and the program
// ends with "N passed, M failed" and a failure status when any case failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/sim/simport.h"
#include "tests/wine/selfcheck.h"
#include "win32/error.h"

using portlib::SimPort;
using selfcheck::check;
using win32::WindowsError;

namespace {

// A fresh folder of the test's own under the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        path_ = std::wstring(base) + L"winsimport-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        for (const auto& name : {L"\\io", L"\\short", L"\\cut", L"\\env"})
            ::DeleteFileW((path_ + name).c_str());
        ::RemoveDirectoryW((path_ + L"\\folder").c_str());
        ::RemoveDirectoryW(path_.c_str());
    }
    std::string file(const char* name) const { return win32::narrow(path_) + "\\" + name; }

private:
    std::wstring path_;
};

// The error a call throws: its Windows code and its text; code 0 when it throws nothing.
struct Thrown {
    DWORD code = 0;
    std::string text;
};

Thrown thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& e) {
        return {static_cast<DWORD>(e.code().value()), e.what()};
    } catch (const std::exception& e) {
        return {~DWORD{0}, e.what()};
    }
    return {};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void writeFile(const std::string& path, std::size_t size) {
    const win32::UniqueHandle file =
        win32::ownHandle(::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::vector<char> zeros(size);
    DWORD done = 0;
    ::WriteFile(file.get(), zeros.data(), static_cast<DWORD>(size), &done, nullptr);
}

std::int64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void createdAndShared(const TempFolder& folder) {
    const std::string path = folder.file("io");
    SimPort first(path);
    check(fileSize(path) == 65536, "a missing file is created with 65536 bytes");
    check(first.read(888) == 0 && first.read(65535) == 0, "a new file reads 0");
    SimPort second(path);
    first.write(888, 0xA5);
    first.write(65535, 1);
    check(second.read(888) == 0xA5 && second.read(65535) == 1,
          "a second opener sees the first one's writes at the last address too");
    second.write(888, 0);
    check(first.read(888) == 0, "and the first one sees the second one's");
}

void refusedFiles(const TempFolder& folder) {
    writeFile(folder.file("short"), 5);
    const Thrown shortFile = thrown([&] { SimPort port(folder.file("short")); });
    check(shortFile.code == ERROR_INVALID_DATA && contains(shortFile.text, "holds 5 bytes"),
          "a 5-byte file is refused: " + shortFile.text);

    const Thrown noFolder = thrown([&] { SimPort port(folder.file("none\\io")); });
    check(noFolder.code != 0 && contains(noFolder.text, "cannot create the simulated port") &&
              fileSize(folder.file("none\\io")) < 0,
          "a missing folder is not created: " + noFolder.text);

    ::CreateDirectoryW(win32::widen(folder.file("folder")).c_str(), nullptr);
    const Thrown aFolder = thrown([&] { SimPort port(folder.file("folder")); });
    check(aFolder.code == ERROR_ACCESS_DENIED, "a folder is refused: " + aFolder.text);
}

void takenAway(const TempFolder& folder) {
    SimPort cut(folder.file("cut"));
    writeFile(folder.file("cut"), 100);  // another program cuts it short
    const Thrown read = thrown([&] { cut.read(10); });
    check(read.code == ERROR_INVALID_DATA && contains(read.text, "now holds 100 bytes"),
          "a read of a file cut short fails: " + read.text);
    const Thrown write = thrown([&] { cut.write(888, 1); });
    check(write.code == ERROR_INVALID_DATA && fileSize(folder.file("cut")) == 100,
          "a write to a file cut short fails and does not grow it: " + write.text);
    // A file removed while open is checked end to end: Wine removes it only when the last
    // handle closes, as Windows does, but does not show the removal to the handles still open.
}

void chosenByEnvironment(const TempFolder& folder) {
    struct Case {
        const char* value;  // nullptr: unset
        DWORD code;         // 0: opens
        const char* says;
    };
    const std::string simPath = "sim:" + folder.file("env");
    const Case cases[] = {
        {nullptr, ~DWORD{0}, "put the inpout32.dll of a parallel port driver beside the programs"},
        {"auto", ~DWORD{0},
         "or use the simulated port that this one has, with INPOUT32_DEVICE=sim"},
        {"ppdev", ~DWORD{0}, "INPOUT32_DEVICE=ppdev is for Linux"},
        {"direct", ~DWORD{0}, "INPOUT32_DEVICE=direct is for Linux"},
        {"ssh:-oProxyCommand=x", ~DWORD{0},
         "INPOUT32_DEVICE=ssh:-oProxyCommand=x: the host \"-oProxyCommand=x\" may hold only"},
        {"sim:", ~DWORD{0}, "names no file"},
        {simPath.c_str(), 0, ""},
        {"sim", 0, ""},
    };
    for (const Case& c : cases) {
        ::SetEnvironmentVariableW(L"INPOUT32_DEVICE",
                                  c.value ? win32::widen(c.value).c_str() : nullptr);
        const std::string name = c.value ? c.value : "(unset)";
        std::unique_ptr<portlib::Backend> backend;
        const Thrown opened = thrown([&] { backend = portlib::openBackend(); });
        check(opened.code == c.code && contains(opened.text, c.says),
              "INPOUT32_DEVICE=" + name + ": " + opened.text);
        if (backend) {
            backend->write(888, 42);
            check(backend->read(888) == 42, "INPOUT32_DEVICE=" + name + " reads its own writes");
            backend->write(888, 0);
        }
    }
    check(fileSize(folder.file("env")) == 65536, "sim:PATH opens PATH");
    wchar_t local[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH + 1);
    check(length > 0 && fileSize(win32::narrow(local) + "\\inpout32\\io-space") == 65536,
          "sim opens io-space in %LOCALAPPDATA%\\inpout32");
}

}  // namespace

int main() {
    const TempFolder folder;
    createdAndShared(folder);
    refusedFiles(folder);
    takenAway(folder);
    chosenByEnvironment(folder);
    return selfcheck::done();
}
