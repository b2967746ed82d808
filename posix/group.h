// SPDX-License-Identifier: MIT
// A group's name, and the remedy that tells the user to join it.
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

// The remedy for a device that only group's members may open.
inline std::string joinGroup(const std::string& group) {
    return "join group " + group + " (sudo adduser $USER " + group + ", then log in again)";
}

}  // namespace posix
