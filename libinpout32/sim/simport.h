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
#include <memory>
#include <string>

#include "libinpout32/backend.h"
#ifdef _WIN32
#include "win32/error.h"
#else
#include "libinpout32/privatefolder.h"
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
#ifndef _WIN32
    // The same for the file name in folder, reached through the folder's descriptor (created
    // there, never wherever the folder's name leads by then).
    SimPort(const PrivateFolder& folder, const std::string& name);
#endif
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
#ifndef _WIN32
    // name in folder (a descriptor, or AT_FDCWD for a path), shown as shown.
    SimPort(int folder, const std::string& name, std::string shown);
#endif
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

#ifdef _WIN32
// The per-user file used by INPOUT32_DEVICE=sim: io-space in %LOCALAPPDATA%\inpout32, a folder
// created when missing; a link or anything that is not a folder in its place is refused.
std::string defaultSimPath();
#else
// The port INPOUT32_DEVICE=sim uses: io-space in the private folder (privatefolder.h: the
// runtime folder's inpout32, else the state folder's), opened and created through the folder's
// descriptor. Throws as PrivateFolder ("refusing the folder ... for the simulated port: it is
// not a private folder of yours", EPERM; ENOENT without a home folder) and as SimPort.
std::unique_ptr<SimPort> defaultSimPort();
#endif

}  // namespace portlib
