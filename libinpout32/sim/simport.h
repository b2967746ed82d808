// SPDX-License-Identifier: MIT
// The simulated I/O space: a file of 65536 bytes, the byte at offset A being the register at
// I/O address A. Every access goes to the file, so any number of processes can share it and each
// sees the others' writes at its next read. Built on POSIX files here (simport.cpp), on Windows'
// own file functions for inpout32.dll (simport_windows.cpp beside it); on Windows the errors are
// win32::WindowsErrors with the matching Windows codes (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_FILE_NOT_FOUND, ERROR_INVALID_DATA for a wrong size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libinpout32/backend.h"
#ifdef _WIN32
#include "win32/error.h"
#else
#include "posix/fd.h"
#endif

namespace portlib {

class SimPort final : public Backend {
public:
    static constexpr std::size_t kSize = 65536;

    // Opens the file at path for reading and writing, creating it zero-filled with mode 0600
    // when it is missing (never a missing folder). Throws std::system_error: ENOENT for a missing
    // folder, EACCES for a file we may not write, EINVAL for a file that is not 65536 bytes.
    explicit SimPort(std::string path);
    // The same port through a descriptor (on Windows, a handle) already open on it (the keeper's,
    // lent by the program); path names it in messages. Throws as the constructor above: EINVAL
    // (ERROR_INVALID_DATA) for a file that is not a regular one of 65536 bytes.
#ifdef _WIN32
    SimPort(win32::UniqueHandle file, std::string path);
#else
    SimPort(posix::UniqueFd fd, std::string path);
#endif

    // Both throw std::system_error when the file has been removed (ENOENT) or its size changed
    // (EIO) since it was opened: another program has taken the port away. A write never grows
    // the file.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    // The keeper writes 0 through this port's own descriptor (its handle on Windows).
    Keeping keeping() const override;

    const std::string& path() const { return path_; }

private:
    // Refuses what the descriptor holds unless it is a regular file of kSize bytes.
    void checkOpened() const;
    // Throws std::system_error when the file is no longer the port this object opened: ENOENT
    // once it has been removed, EIO once it is not 65536 bytes any more. One fstat.
    void checkStillThere() const;

    std::string path_;
#ifdef _WIN32
    win32::UniqueHandle file_;
#else
    posix::UniqueFd fd_;
#endif
};

// The per-user file used by INPOUT32_DEVICE=sim: io-space in $XDG_RUNTIME_DIR/inpout32, or, when
// there is no runtime folder, in $XDG_STATE_HOME/inpout32 (~/.local/state/inpout32 when that is
// unset or not an absolute path). Creates that folder, and the missing ones above a state folder,
// with mode 0700, and refuses one that is not a private folder of this user (std::system_error:
// EPERM; ENOENT when there is no home folder). On Windows:
// io-space in %LOCALAPPDATA%\inpout32, a folder created when missing; a link or anything that is
// not a folder in its place is refused.
std::string defaultSimPath();

#ifndef _WIN32
// The folder of defaultSimPath, made and checked as it says, for other files of ours that no
// other user may plant or take (the GPIO lines' holders' sockets); a refusal names the folder
// purpose ("for the simulated port") and remedy.
std::string privateFolder(const std::string& purpose, const std::string& remedy);
#endif

}  // namespace portlib
