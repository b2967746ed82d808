// SPDX-License-Identifier: MIT
// A group's name, and the remedy that tells the user to join it; a user's name.
#pragma once

#include <grp.h>
#include <pwd.h>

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

// How messages name user uid: "root (uid 0)", or "uid 1000" when the user database does not
// know it.
inline std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

// The remedy for a device that only group's members may open.
inline std::string joinGroup(const std::string& group) {
    return "join group " + group + " (sudo adduser $USER " + group + ", then log in again)";
}

}  // namespace posix
