// SPDX-License-Identifier: MIT
// The control register value that the users of a ppdev port share. ppdev hands each claimant its
// own saved control value back at every claim, so a value one program writes would be undone by
// the next access of any other: each user puts the shared value back right after its claim. The
// value lives in a small file, which the library trusts only where no user outside the port's
// group could have written it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix/fd.h"

namespace portlib {

// The first of folders that is a folder; the last one when none is.
std::string chooseShareFolder(const std::vector<std::string>& folders);

// The control register value last written by any user of a port: ppdev hands each claimant its
// own saved control value back at every claim, so each user puts the shared one back after
// claiming. Kept in SHARE/inpout32-parportN.control. The file is never followed through a
// symbolic link, and its owner and mode are changed only when this object has just created it.
// A file with more than one link, or one that could have been written by a user who may not use
// the port, is refused: then each program keeps its own control value, and the library says so
// once on standard error.
class SharedControl {
public:
    SharedControl(const std::string& folder, int portNumber, gid_t deviceGroup);
    std::optional<std::uint8_t> load() const;
    void store(std::uint8_t value) const;
    bool usable() const { return static_cast<bool>(fd_); }

private:
    posix::UniqueFd fd_;
};

}  // namespace portlib
