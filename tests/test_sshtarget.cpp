// SPDX-License-Identifier: MIT
// INPOUT32_DEVICE=ssh:...: what the value may hold, the command line it makes, what ssh's
// failures tell the user, and starting it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/device.h"
#include "libinpout32/link/linkport.h"
#include "libinpout32/link/sshtarget.h"
#include "support/errors.h"

namespace {

using portlib::LinkEnding;
using portlib::LinkError;
using portlib::SshTarget;

TEST(SshTarget, TheFormsAUserWrites) {
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        const char* remote;
        const char* name;
    };
    for (const Case& c : {
             Case{"pi", "", "pi", "", "pi"},
             Case{"lab@pi.local", "lab", "pi.local", "", "lab@pi.local"},
             Case{"pi:gpio:/dev/gpiochip0", "", "pi", "gpio:/dev/gpiochip0", "pi"},
             Case{"lab-pc_2:sim:/home/a.b/io-space", "", "lab-pc_2", "sim:/home/a.b/io-space",
                  "lab-pc_2"},
             Case{"192.168.1.20:ppdev:/dev/parport0", "", "192.168.1.20", "ppdev:/dev/parport0",
                  "192.168.1.20"},
             Case{"[fe80::1%eth0]", "", "fe80::1%eth0", "", "[fe80::1%eth0]"},
             Case{"me@[::1]:direct:0x378", "me", "::1", "direct:0x378", "me@[::1]"},
             Case{"pi:sim:/srv/a@b,c+d%e", "", "pi", "sim:/srv/a@b,c+d%e", "pi"},
         }) {
        const SshTarget target = portlib::parseSshTarget(c.text);
        EXPECT_EQ(target.user, c.user) << c.text;
        EXPECT_EQ(target.host, c.host) << c.text;
        EXPECT_EQ(target.remote, c.remote) << c.text;
        EXPECT_EQ(target.name(), c.name) << c.text;
    }
}

TEST(SshTarget, WhatSshOrTheRemoteShellCouldReadOtherwiseIsRefused) {
    struct Case {
        const char* text;
        const char* says;
    };
    for (const Case& c : {
             Case{"-oProxyCommand=x", "the host \"-oProxyCommand=x\" may hold only"},
             Case{"-l@pi", "the user name \"-l\" may hold only"},
             Case{"a b@pi", "the user name \"a b\""},
             Case{"pi;id", "the host \"pi;id\""},
             Case{".pi", "the host \".pi\""},
             Case{"", "names no host"},
             Case{"@pi", "the user name \"\""},
             Case{":sim", "names no host"},
             Case{"pi:", "names no device after the host's ':'"},
             Case{"[::1", "has no closing ']'"},
             Case{"[pi]", "\"pi\" between brackets is not an IPv6 address"},
             Case{"[::1]x", "after the IPv6 address ']' comes nothing, or ':' and the device"},
             Case{"[::1%$x]", "between brackets is not an IPv6 address"},
             Case{"pi:-x", "the remote device \"-x\""},
             Case{"pi:sim:/a b", "the remote device \"sim:/a b\""},
             Case{"pi:sim:$HOME", "the remote device"},
             Case{"pi:sim:`id`", "the remote device"},
             Case{"pi:sim:/a;id", "the remote device"},
             Case{"pi:sim:/a|id", "the remote device"},
             Case{"pi:sim:/a&", "the remote device"},
             Case{"pi:sim:/a*", "the remote device"},
             Case{"pi:sim:~/a", "the remote device"},
             Case{"pi:sim:/a'b", "the remote device"},
             Case{"pi:sim:/a\"b", "the remote device"},
             Case{"pi:sim:/a\\b", "the remote device"},
             Case{"pi:sim:/a\nb", "the remote device"},
             Case{"pi:sim:/a=b", "the remote device"},
             Case{"pi:sim:/caf\xc3\xa9", "the remote device"},
         }) {
        const std::string what = testing_support::errorOf<std::invalid_argument>([&] {
                                     portlib::parseSshTarget(c.text);
                                 }).text;
        EXPECT_TRUE(what.starts_with("INPOUT32_DEVICE=ssh:" + std::string(c.text) + ": "))
            << c.text << ": " << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << c.text << ": " << what;
    }
    EXPECT_THROW(portlib::parseSshTarget(std::string(256, 'h')), std::invalid_argument);
    EXPECT_THROW(portlib::parseSshTarget("pi:sim:/" + std::string(1024, 'x')),
                 std::invalid_argument);
}

TEST(SshTarget, InpoutDeviceNamesTheTargetAfterSsh) {
    const portlib::Device device = portlib::parseDevice("ssh:pi:sim");
    EXPECT_EQ(device.kind, portlib::Device::Kind::Ssh);
    EXPECT_EQ(device.path, "pi:sim");
    const std::string what =
        testing_support::errorOf<std::invalid_argument>([] { portlib::parseDevice("ssh:"); }).text;
    EXPECT_NE(what.find("names no host; write ssh:[USER@]HOST[:DEVICE]"), std::string::npos)
        << what;
}

TEST(SshTarget, TheCommandLineAsksNoQuestionAndKeepsTheHostAfterTheOptions) {
    const std::vector<std::string> options = {
        "-T", "-a", "-x", "-e", "none", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10"};
    auto expected = [&](std::vector<std::string> start, std::vector<std::string> end) {
        start.insert(start.end(), options.begin(), options.end());
        start.insert(start.end(), end.begin(), end.end());
        return start;
    };
    EXPECT_EQ(portlib::sshArguments(portlib::parseSshTarget("pi"), nullptr),
              expected({"ssh"}, {"--", "pi", "parport", "serve"}));
    EXPECT_EQ(portlib::sshArguments(portlib::parseSshTarget("lab@[::1]:sim"), "  "),
              expected({"ssh"}, {"-l", "lab", "--", "::1", "parport", "serve", "sim"}));
    // INPOUT32_SSH_COMMAND is split at white space only: quotes and $ are characters like others.
    EXPECT_EQ(portlib::sshArguments(portlib::parseSshTarget("pi"),
                                    "\t/opt/ssh  -F \"my config\" -i $KEY\n"),
              expected({"/opt/ssh", "-F", "\"my", "config\"", "-i", "$KEY"},
                       {"--", "pi", "parport", "serve"}));
}

TEST(SshTarget, EachWayOfFailingNamesItsRemedy) {
    const SshTarget pi = portlib::parseSshTarget("lab@pi");
    struct Case {
        std::optional<int> status;
        const char* said;
        std::vector<const char*> says;
    };
    for (const Case& c : {
             Case{255,
                  "ssh: Could not resolve hostname pi: Name or service not known\r\n",
                  {"ssh cannot find the host pi: ssh: Could not resolve hostname pi",
                   "give it a Host entry in ~/.ssh/config"}},
             Case{255,
                  "ssh: connect to host pi port 22: Connection refused\r\n",
                  {"ssh cannot reach pi: ssh: connect to host pi port 22: Connection refused",
                   "sudo apt-get install openssh-server there"}},
             Case{255,
                  "ssh: connect to host pi port 22: Connection timed out\r\n",
                  {"ssh cannot reach pi"}},
             Case{255,
                  "lab@pi: Permission denied (publickey,password).\r\n",
                  {"pi refused the login: lab@pi: Permission denied",
                   "ssh-copy-id lab@pi, and check that ssh lab@pi true runs without asking"}},
             Case{
                 255,
                 "No ED25519 host key is known for pi and you have requested strict "
                 "checking.\r\nHost key verification failed.\r\n",
                 {"ssh cannot check that pi is the machine it knows: Host key verification failed.",
                  "connect once by hand (ssh lab@pi)"}},
             Case{127,
                  "bash: line 1: parport: command not found\n",
                  {"parport is not installed on pi: bash: line 1: parport: command not found",
                   "install the package puerto-paralelo there"}},
             Case{2,
                  "parport: unknown command 'serve'\nusage: parport read ADDRESS\n",
                  {"the parport on pi is too old to serve a port"}},
             Case{1,
                  "Segmentation fault\n",
                  {"parport serve on pi ended with status 1 before it answered: Segmentation "
                   "fault"}},
             Case{255,
                  "kex_exchange_identification: read: Connection reset by peer\r\n",
                  {"ssh cannot reach pi"}},
             Case{255, "something new\n", {"ssh could not reach pi: something new"}},
             Case{std::nullopt, "", {"ssh ended before pi answered"}},
         }) {
        const std::string message = portlib::sshFailure(pi, LinkEnding{c.status, c.said});
        for (const char* part : c.says)
            EXPECT_NE(message.find(part), std::string::npos) << c.said << "\n  gives: " << message;
    }
}

// A link that fails before it starts ssh (no descriptor left for its socket pair) says why, and
// does not tell the user to install ssh (a missing ssh is, as tests/ssh/link.sh checks: under
// qemu-user a program that cannot be run is not reported by posix_spawn, so not here).
TEST(OpenSshPort, NoDescriptorLeftIsNotAMissingSsh) {
    // Under UBSan the link's catch is checked against the error's type, and its test for a missing
    // ssh against each error category's (system, then generic when the first says no); the first
    // check of a type needs a pipe of the runtime's own. So, while descriptors remain, failed
    // starts of a program that is missing and of one that cannot be run (their messages are
    // link.sh's to check; under qemu-user they fail only once ssh has started).
    EXPECT_THROW(portlib::openSshPort("pi", "/nonexistent/ssh"), LinkError);
    EXPECT_THROW(portlib::openSshPort("pi", "/"), LinkError);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit: none can be made while it holds.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::string said;
    try {
        portlib::openSshPort("pi", "ssh");
    } catch (const LinkError& e) {
        said = e.what();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(said.find("cannot make a socket pair for ssh: Too many open files"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("install an OpenSSH client"), std::string::npos) << said;
}

}  // namespace
