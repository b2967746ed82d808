// SPDX-License-Identifier: MIT
// The access token kept in a file that only the user can read, in the user's private folder
// (libinpout32/privatefolder.h), for as long as the server runs: where to find the address
// again. POSIX only.
#pragma once

#include <cstdint>
#include <string>

#include "libinpout32/privatefolder.h"

namespace web {

class TokenFile {
public:
    // Writes token in "web-PORT.token" (mode 0600) in the private folder. Throws
    // std::system_error when the folder or the file cannot be made.
    TokenFile(const std::string& token, std::uint16_t port);
    // Removes the file.
    ~TokenFile();
    TokenFile(const TokenFile&) = delete;
    TokenFile& operator=(const TokenFile&) = delete;

    std::string path() const { return folder_.pathOf(name_); }

private:
    portlib::PrivateFolder folder_;
    std::string name_;
};

}  // namespace web
