// SPDX-License-Identifier: MIT
#include <shlobj.h>

#include <vector>

#include "libinpout32/sim/simport.h"
#include "libinpout32/sim/simtexts.h"

namespace portlib {

using win32::narrow;
using win32::throwError;
using win32::throwLastError;
using win32::UniqueHandle;
using win32::widen;

namespace {

UniqueHandle openFile(const std::wstring& path, DWORD creation) {
    // Shared for reading, writing and removal with every other process, as a file is on Linux.
    // A path may name a pipe (\\host\pipe\name): its server may learn who we are, never act as
    // us (identification, not impersonation).
    return win32::ownHandle(::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, creation,
        FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

FILE_STANDARD_INFO standardInfo(HANDLE file, const std::string& path) {
    FILE_STANDARD_INFO info{};
    if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info))
        throwLastError(simtext::cannotExamine(path));
    return info;
}

// Creates path as a zero-filled file of kSize bytes. The file is built under a temporary name in
// the same folder and moved into place, so a second process starting at the same moment sees
// either no file or a whole one, never a short one.
void createSpace(const std::string& path) {
    const std::wstring wide = widen(path);
    const auto slash = wide.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1);
    std::vector<wchar_t> temporary(MAX_PATH + 1);
    if (::GetTempFileNameW(folder.c_str(), L"io", 0, temporary.data()) == 0)
        throwLastError(simtext::cannotCreate(path), simtext::kChooseAnother);
    DWORD error = ERROR_SUCCESS;
    {
        const UniqueHandle file = openFile(temporary.data(), TRUNCATE_EXISTING);
        LARGE_INTEGER size{};
        size.QuadPart = static_cast<LONGLONG>(SimPort::kSize);
        if (!file || !::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) ||
            !::SetEndOfFile(file.get()))
            error = ::GetLastError();
    }
    // Without MOVEFILE_REPLACE_EXISTING: a file another process created first is as good.
    if (error == ERROR_SUCCESS && !::MoveFileExW(temporary.data(), wide.c_str(), 0)) {
        error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = ERROR_SUCCESS;
    }
    ::DeleteFileW(temporary.data());
    if (error != ERROR_SUCCESS)
        throwError(error, simtext::cannotCreate(path), simtext::kChooseAnother);
}

UniqueHandle openSpace(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueHandle file = openFile(widen(path), OPEN_EXISTING);
        if (file) return file;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || attempt > 0)
            throwError(error, simtext::cannotOpen(path), simtext::kChooseAnother);
        createSpace(path);
    }
    throwError(ERROR_FILE_NOT_FOUND, simtext::cannotOpen(path), simtext::kChooseAnother);
}

}  // namespace

SimPort::SimPort(std::string path) : path_(std::move(path)), file_(openSpace(path_)) {
    checkOpened();
}

SimPort::SimPort(UniqueHandle file, std::string path)
    : path_(std::move(path)), file_(std::move(file)) {
    checkOpened();
}

Keeping SimPort::keeping() const {
    Keeping keeping{Keeping::Way::SimFile};
    keeping.handle = file_.get();
    return keeping;
}

void SimPort::checkOpened() const {
    const FILE_STANDARD_INFO info = standardInfo(file_.get(), path_);
    if (info.Directory || ::GetFileType(file_.get()) != FILE_TYPE_DISK)
        throwError(ERROR_ACCESS_DENIED, simtext::notARegularFile(path_), simtext::kChooseAnother);
    if (static_cast<std::size_t>(info.EndOfFile.QuadPart) != kSize)
        throwError(ERROR_INVALID_DATA, simtext::wrongSize(path_, info.EndOfFile.QuadPart),
                   simtext::kRemoveOrChoose);
}

void SimPort::checkStillThere() const {
    const FILE_STANDARD_INFO info = standardInfo(file_.get(), path_);
    if (info.DeletePending || info.NumberOfLinks == 0)
        throwError(ERROR_FILE_NOT_FOUND, simtext::removed(path_), simtext::kStartAgain);
    if (static_cast<std::size_t>(info.EndOfFile.QuadPart) != kSize)
        throwError(ERROR_INVALID_DATA, simtext::resized(path_, info.EndOfFile.QuadPart),
                   simtext::kRemoveAndStartAgain);
}

namespace {

// The file position of a register, for ReadFile and WriteFile on a handle opened for ordinary
// (synchronous) access: each call names its own position, so calls never share a file pointer.
OVERLAPPED at(std::uint16_t address) {
    OVERLAPPED position{};
    position.Offset = address;
    return position;
}

}  // namespace

std::uint8_t SimPort::read(std::uint16_t address) {
    std::uint8_t value = 0;
    DWORD done = 0;
    OVERLAPPED position = at(address);
    if (!::ReadFile(file_.get(), &value, 1, &done, &position) &&
        ::GetLastError() != ERROR_HANDLE_EOF)
        throwLastError(simtext::cannotRead(path_));
    if (done != 1) {
        checkStillThere();  // says how short
        throwError(ERROR_INVALID_DATA, simtext::cutShort(path_));
    }
    // A byte of a file that is no longer the port (cut short or removed) is not the register.
    checkStillThere();
    return value;
}

void SimPort::write(std::uint16_t address, std::uint8_t value) {
    // A write past the end would silently grow a file cut short back to life: check first.
    checkStillThere();
    DWORD done = 0;
    OVERLAPPED position = at(address);
    if (!::WriteFile(file_.get(), &value, 1, &done, &position))
        throwLastError(simtext::cannotWrite(path_));
    if (done != 1) throwError(ERROR_WRITE_FAULT, simtext::cannotWrite(path_));
}

std::string defaultSimPath() {
    wchar_t* local = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(local, &::CoTaskMemFree);
    if (FAILED(result))
        throwError(static_cast<DWORD>(result),
                   "cannot find your local application data folder for the simulated port");
    const std::wstring folder = std::wstring(local) + L"\\inpout32";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throwLastError(simtext::cannotCreateFolder(narrow(folder)));
    // A link in its place could lead the port anywhere: only a real folder will do.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throwLastError("cannot examine " + narrow(folder));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throwError(ERROR_ACCESS_DENIED,
                   "refusing the folder " + narrow(folder) +
                       " for the simulated port: it is not a plain folder",
                   "remove it, or choose a file with INPOUT32_DEVICE=sim:PATH");
    return narrow(folder) + "\\io-space";
}

}  // namespace portlib
