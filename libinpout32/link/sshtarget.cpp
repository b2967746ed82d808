// SPDX-License-Identifier: MIT
#include "libinpout32/link/sshtarget.h"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include "libinpout32/link/linkport.h"
#include "libinpout32/outsidetext.h"
#ifdef _WIN32
#include "win32/commandline.h"
#endif

namespace portlib {

namespace {

constexpr std::size_t kMaxUser = 64;
constexpr std::size_t kMaxHost = 255;
constexpr std::size_t kMaxRemote = 1024;

const char* const kForm =
    "; write ssh:HOST, ssh:USER@HOST or ssh:HOST:DEVICE (DEVICE: the INPOUT32_DEVICE value to "
    "serve there, such as sim or ppdev:/dev/parport0; an IPv6 address in brackets: "
    "ssh:[fe80::1]); anything else ssh needs (a port, a key, a jump host) goes in ~/.ssh/config "
    "or INPOUT32_SSH_COMMAND";

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether text is not empty, starts with a letter or digit and holds only those and extra.
bool wordOf(std::string_view text, std::string_view extra) {
    if (text.empty() || !isAsciiAlnum(text[0])) return false;
    for (const char c : text)
        if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

// An IPv6 address as written between brackets, with an optional zone ("fe80::1%eth0").
bool ipv6Address(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string_view address = text.substr(0, percent);
    if (address.size() < 2 || address.find(':') == std::string_view::npos) return false;
    for (const char c : address)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return percent == std::string_view::npos || wordOf(text.substr(percent + 1), "._-");
}

[[noreturn]] void refuse(std::string_view text, const std::string& reason) {
    throw std::invalid_argument("INPOUT32_DEVICE=ssh:" + std::string(text) + ": " + reason + kForm);
}

// Whether text holds any of the needles.
bool says(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (const std::string_view needle : needles)
        if (text.find(needle) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string SshTarget::name() const {
    const std::string where = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return user.empty() ? where : user + "@" + where;
}

SshTarget parseSshTarget(std::string_view text) {
    SshTarget target;
    std::string_view rest = text;
    if (const std::size_t at = rest.find('@');
        at != std::string_view::npos && at < rest.find_first_of(":[")) {
        target.user = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        if (target.user.size() > kMaxUser || !wordOf(target.user, "._-"))
            refuse(text, "the user name \"" + target.user +
                             "\" may hold only letters, digits, '.', '_' and '-', and must start "
                             "with a letter or a digit");
    }
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) refuse(text, "the IPv6 address has no closing ']'");
        target.host = rest.substr(1, close - 1);
        if (!ipv6Address(target.host))
            refuse(text, "\"" + target.host + "\" between brackets is not an IPv6 address");
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            refuse(text, "after the IPv6 address ']' comes nothing, or ':' and the device");
    } else {
        target.host = rest.substr(0, rest.find(':'));
        rest.remove_prefix(target.host.size());
        if (target.host.empty()) refuse(text, "names no host");
        if (target.host.size() > kMaxHost || !wordOf(target.host, "._-"))
            refuse(text, "the host \"" + target.host +
                             "\" may hold only letters, digits, '.', '_' and '-' (a host name, an "
                             "alias of ~/.ssh/config or an IPv4 address) and must start with a "
                             "letter or a digit");
    }
    if (rest.empty()) return target;
    target.remote = rest.substr(1);
    if (target.remote.empty()) refuse(text, "names no device after the host's ':'");
    if (target.remote.size() > kMaxRemote || !wordOf(target.remote, "._/:,+@%-"))
        refuse(text,
               "the remote device \"" + target.remote +
                   "\" may hold only letters, digits and . _ / : , + @ % -, and must start with a "
                   "letter or a digit: it travels in the command line that the remote shell reads "
                   "(a device whose name needs other characters is given by a forced command in "
                   "the key's authorized_keys line there)");
    return target;
}

std::vector<std::string> sshCommandWords(const char* setting) {
#ifdef _WIN32
    std::vector<std::string> words = win32::commandWords(setting ? setting : "");
#else
    std::vector<std::string> words;
    const std::string_view text = setting ? setting : "";
    constexpr std::string_view blanks = " \t\n\r\f\v";
    for (std::size_t start = text.find_first_not_of(blanks); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(blanks, start);
        words.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(blanks, end);
    }
#endif
    if (words.empty()) words.emplace_back("ssh");
    return words;
}

std::vector<std::string> sshArguments(const SshTarget& target, const char* setting) {
    std::vector<std::string> arguments = sshCommandWords(setting);
    // No terminal, no agent or X11 forwarding, no escape character (the link's bytes are not
    // text), and never a question: a panel started from a menu has nobody to answer it.
    for (const char* option :
         {"-T", "-a", "-x", "-e", "none", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10"})
        arguments.emplace_back(option);
    if (!target.user.empty()) {
        arguments.emplace_back("-l");
        arguments.push_back(target.user);
    }
    arguments.emplace_back("--");
    arguments.push_back(target.host);
    arguments.emplace_back("parport");
    arguments.emplace_back("serve");
    if (!target.remote.empty()) arguments.push_back(target.remote);
    return arguments;
}

std::string sshFailure(const SshTarget& target, const LinkEnding& ending) {
    const std::string& said = ending.errorOutput;
    const std::string line = lastLine(said);
    const std::string quoted = line.empty() ? "" : ": " + line;
    const std::string name = target.name();
    if (ending.status == 127 || ending.status == 126)
        return "parport is not installed on " + target.host + quoted +
               "; install the package puerto-paralelo there, the same release as here";
    if (ending.status == 2 && says(said, {"unknown command 'serve'"}))
        return "the parport on " + target.host + " is too old to serve a port" + quoted +
               "; install the same release of puerto-paralelo there as here";
    if (ending.status && *ending.status != 255)
        return "parport serve on " + target.host + " ended with status " +
               std::to_string(*ending.status) + " before it answered" + quoted;
    if (says(said,
             {"Could not resolve hostname", "Name or service not known", "No address associated",
              "Temporary failure in name resolution", "nodename nor servname"}))
        return "ssh cannot find the host " + target.host + quoted +
               "; check the name, or give it a Host entry in ~/.ssh/config";
    if (says(said, {"Host key verification failed", "HOST IDENTIFICATION HAS CHANGED",
                    "host key is known"}))
        return "ssh cannot check that " + target.host + " is the machine it knows" + quoted +
               "; connect once by hand (ssh " + name + ") to check and accept its host key";
    if (says(said, {"Permission denied", "Too many authentication failures",
                    "No more authentication methods"}))
        return target.host + " refused the login" + quoted +
               "; the link needs a key that logs in without a question: make one with "
               "ssh-keygen, put it there with ssh-copy-id " +
               name + ", and check that ssh " + name + " true runs without asking anything";
    if (says(said, {"Connection refused", "timed out", "No route to host", "Network is unreachable",
                    "Host is down", "Connection reset", "Connection closed"}))
        return "ssh cannot reach " + target.host + quoted +
               "; check that it is on and on the network, and that it runs an SSH server (sudo "
               "apt-get install openssh-server there)";
    if (ending.status == 255) return "ssh could not reach " + target.host + quoted;
    return "ssh ended before " + target.host + " answered" + quoted;
}

std::string sshNotStarted(const std::string& report) {
#ifdef _WIN32
    return report +
           "; add Windows' OpenSSH client (Settings, System, Optional features, OpenSSH Client; "
           "or in PowerShell as administrator: Add-WindowsCapability -Online -Name "
           "OpenSSH.Client~~~~0.0.1.0), or name an ssh with INPOUT32_SSH_COMMAND";
#else
    return report +
           "; install an OpenSSH client (sudo apt-get install openssh-client), or name one with "
           "INPOUT32_SSH_COMMAND";
#endif
}

std::unique_ptr<Backend> openSshPort(std::string_view text, const char* sshCommand) {
    const SshTarget target = parseSshTarget(text);
    const std::vector<std::string> arguments = sshArguments(target, sshCommand);
    std::unique_ptr<LinkProcess> process;
    try {
        process = startLinkProcess(arguments);
    } catch (const std::system_error& e) {
        // Only a program that is missing or may not be run calls for another ssh client; a
        // process without free descriptors, say, does not.
        const bool missing = e.code() == std::errc::no_such_file_or_directory ||
                             e.code() == std::errc::permission_denied;
        throw LinkError(missing ? sshNotStarted(e.what()) : e.what());
    }
    LinkPeer peer{target.host, "ssh",
                  [target](const LinkEnding& ending) { return sshFailure(target, ending); }};
    return std::make_unique<LinkPort>(std::move(process), std::move(peer));
}

}  // namespace portlib
