// SPDX-License-Identifier: MIT
#include "web/tokenfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/error.h"
#include "posix/fd.h"

namespace web {

TokenFile::TokenFile(const std::string& token, std::uint16_t port)
    : folder_("for parport web's access token"), name_("web-" + std::to_string(port) + ".token") {
    const posix::UniqueFd file(::openat(
        folder_.fd(), name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) posix::throwErrno(errno, {"cannot make " + path()});
    // A file left by an earlier run keeps its mode: made private here whatever it was.
    if (::fchmod(file.get(), 0600) != 0)
        posix::throwErrno(errno, {"cannot make " + path() + " private"});
    const std::string line = token + "\n";
    if (::write(file.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        posix::throwErrno(errno, {"cannot write " + path()});
}

TokenFile::~TokenFile() { ::unlinkat(folder_.fd(), name_.c_str(), 0); }

}  // namespace web
