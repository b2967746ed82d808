// SPDX-License-Identifier: MIT
// A group's name, for messages that tell the user which group to join.
#pragma once

#include <grp.h>

#include <string>
#include <vector>

namespace posix {

// The name of group gid, or fallback when the group database does not know it.
inline std::string groupName(gid_t gid, const std::string& fallback = "lp") {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return fallback;
}

}  // namespace posix
