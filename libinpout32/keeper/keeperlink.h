// SPDX-License-Identifier: MIT
// The program's end of its port's keeper: inpout32-keeper (keeper.h), started from beside the
// port library when the library opens a port that needs one, and told goodbye at the program's
// orderly end. It is never between the program and its port: the program reads and writes the
// port itself, and the keeper only sleeps until the program's end.
#pragma once

#include <string>

#include "libinpout32/backend.h"
#ifdef _WIN32
#include "win32/error.h"
#else
#include <sys/types.h>

#include "libinpout32/gpio/gpioholder.h"
#include "posix/fd.h"
#endif

namespace portlib {

// inpout32-keeper in the folder of the port library that holds this code, found from the
// library's own loaded file (dladdr; on Windows GetModuleHandleExW and GetModuleFileNameW, and
// the program is inpout32-keeper.exe), as an absolute path. Throws std::system_error when that
// file cannot be found.
std::string keeperPath();

#ifndef _WIN32
// Starts the keeper at path in its listening form, the holder of setup's lines (lineholder.h),
// lending it setup's descriptors; it leaves this process at once and belongs to no program.
// Throws std::system_error naming the keeper's file and the remedy when it is missing or cannot
// be started, or EINVAL when it refuses its arguments.
void startLineHolder(const GpioHolderSetup& setup, const std::string& path);

// The holders of GPIO lines as the port library starts them: the keeper beside the library, and
// the kernel's check of what a holder hands over.
GpioHolderStarter keeperHolderStarter();
#endif

class KeeperLink {
public:
    // Starts the keeper at path for a port kept as keeping says (SimFile, Reopen; for the others
    // nothing is started and the link is empty), the port opened from setting (INPOUT32_DEVICE's
    // value; null: unset), and waits until it is ready. Throws std::system_error naming the
    // keeper's file and the remedy when it is missing or cannot be started (ENOENT, EACCES...),
    // or with the keeper's own reason when it refuses the port.
    static KeeperLink start(const Keeping& keeping, const char* setting, const std::string& path);

    KeeperLink() = default;
    // The goodbye: the keeper ends without touching the port, and is waited for briefly. Only
    // the process that started the keeper says it, never a forked copy.
    ~KeeperLink();
    KeeperLink(KeeperLink&& other) noexcept;
    KeeperLink& operator=(KeeperLink&& other) noexcept;

#ifdef _WIN32
private:
    explicit KeeperLink(win32::UniqueHandle goodbye);
    void sayGoodbye() noexcept;

    // The pipe the keeper reads: the goodbye, or its breaking when the program is gone.
    win32::UniqueHandle goodbye_;
#else
    pid_t pid() const { return pid_; }

private:
    KeeperLink(pid_t pid, posix::UniqueFd socket);
    void sayGoodbye() noexcept;

    pid_t pid_ = -1;
    pid_t starter_ = -1;  // the process that started it
    posix::UniqueFd socket_;
#endif
};

}  // namespace portlib
