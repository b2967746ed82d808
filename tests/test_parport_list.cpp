// SPDX-License-Identifier: MIT
// parport list on fake /proc and /dev trees: what it finds, and its text and JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "support/proctree.h"
#include "support/tempdir.h"
#include "tools/listing.h"

namespace {

using namespace parport;
using testing_support::ProcTree;
using testing_support::TempDir;

// Two ports, neither at 0x378: parport0 at 0x278, held by the printer driver, whose node this
// user may open; parport1 on a card at 0xd010, whose node is missing (ppdev not loaded).
class ListTwoPorts : public ::testing::Test {
protected:
    // The base addresses go in as decimal text separated by a tab: 632 is 0x278, 1656 is 0x678 and
    // 53264 is 0xd010. The second port's node is deliberately never created.
    ListTwoPorts() {
        proc.addPort(0, "632\t1656\n", "PCSPP,TRISTATE,EPP\n", "lp0\n");
        proc.addPort(1, "53264\n", "PCSPP\n", "none\n");
        // The temporary stream closes at the end of this statement, so an empty file is there when
        // its permissions are set. Setting them outright makes the mode independent of the umask.
        std::ofstream(dev.file("parport0")) << "";
        std::filesystem::permissions(dev.file("parport0"), std::filesystem::perms(0600));
    }
    // The path the listing should print for port n, whether or not the node exists.
    std::string node(int n) const { return dev.file("parport" + std::to_string(n)); }
    // Both trees are built before the constructor's body fills them. GoogleTest makes a new
    // fixture for each test, so a test may delete or add ports without disturbing the others.
    ProcTree proc;
    TempDir dev;
};

TEST_F(ListTwoPorts, TextSaysEachPortAndThatAutoWillNotChoose) {
    const auto ports = portlib::listPorts(proc.root(), dev.path().string());
    // The whole text is compared, so spacing and order count. The holder "none" is shown as
    // nobody, and a missing node adds advice after the system's error message.
    EXPECT_EQ(listText(ports),
              "parport0: base 0x278, 0x678, device " + node(0) +
                  "\n"
                  "  access:  you may open it\n"
                  "  modes:   PCSPP,TRISTATE,EPP\n"
                  "  held by: lp0\n"
                  "  choose:  INPOUT32_DEVICE=ppdev:" +
                  node(0) +
                  "\n"
                  "parport1: base 0xd010, device " +
                  node(1) +
                  "\n"
                  "  access:  you may not open it: No such file or directory; load the ppdev "
                  "driver (sudo modprobe ppdev)\n"
                  "  modes:   PCSPP\n"
                  "  held by: nobody\n"
                  "  choose:  INPOUT32_DEVICE=ppdev:" +
                  node(1) +
                  "\n"
                  "auto uses none of them: there are several and none at 0x378; choose one with "
                  "its INPOUT32_DEVICE value\n");
}

TEST_F(ListTwoPorts, JsonHasTheSameKeysForEveryPort) {
    const auto ports = portlib::listPorts(proc.root(), dev.path().string());
    // The numbers are decimal here, where the text has hexadecimal. base repeats the first entry
    // of bases, and a port without a holder or a problem has null there, so a reader finds each
    // key in both entries. Without a second argument, gpio_chips is an empty array.
    EXPECT_EQ(listJson(ports),
              "{\"parports\": [\n"
              "  {\"number\": 0, \"name\": \"parport0\", \"base\": 632, \"bases\": [632, 1656], "
              "\"device\": \"" +
                  node(0) +
                  "\", \"may_open\": true, \"problem\": null, \"modes\": [\"PCSPP\", "
                  "\"TRISTATE\", \"EPP\"], \"held_by\": \"lp0\", \"auto\": false, \"setting\": "
                  "\"ppdev:" +
                  node(0) +
                  "\"},\n"
                  "  {\"number\": 1, \"name\": \"parport1\", \"base\": 53264, \"bases\": [53264], "
                  "\"device\": \"" +
                  node(1) +
                  "\", \"may_open\": false, \"problem\": \"No such file or directory; load the "
                  "ppdev driver (sudo modprobe ppdev)\", \"modes\": [\"PCSPP\"], \"held_by\": "
                  "null, \"auto\": false, \"setting\": \"ppdev:" +
                  node(1) + "\"}\n], \"gpio_chips\": []}\n");
}

TEST_F(ListTwoPorts, TheOnlyPortOrTheOneAt0x378IsAutos) {
    // Leaves only parport1, which auto takes although its base is 0xd010 and its node is missing:
    // being the only port is enough. The message still names the I/O addresses 0x378 to 0x37a, not
    // the port's own base.
    std::filesystem::remove_all(proc.folder() / "parport0");
    auto ports = portlib::listPorts(proc.root(), dev.path().string());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(ports[0].usedByAuto);
    EXPECT_TRUE(listText(ports).ends_with("auto uses parport1 for I/O addresses 0x378 to 0x37a\n"));
    EXPECT_NE(listJson(ports).find("\"auto\": true"), std::string::npos);

    // 888 is 0x378, so the new port wins over parport1, which loses the choice it had as the only
    // one.
    proc.addPort(2, "888\n");
    ports = portlib::listPorts(proc.root(), dev.path().string());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_FALSE(ports[0].usedByAuto);
    EXPECT_TRUE(ports[1].usedByAuto);
}

TEST(ListNoPort, SaysSoAndGivesEmptyArrays) {
    TempDir empty;
    const auto ports = portlib::listPorts(empty.path().string(), "/dev");
    EXPECT_TRUE(ports.empty());
    const auto chips = portlib::listGpioChips(empty.path().string());
    EXPECT_TRUE(chips.empty());
    EXPECT_EQ(listText(ports, chips),
              "no parallel port and no GPIO chip found: load the parallel port drivers with sudo "
              "modprobe parport_pc ppdev (a port at an address the driver does not find by itself: "
              "sudo modprobe parport_pc io=0xBASE); a GPIO board's chip appears as /dev/gpiochipN "
              "once its driver is loaded\n");
    EXPECT_EQ(listJson(ports, chips), "{\"parports\": [], \"gpio_chips\": []}\n");
}

// Chips as portlib::listGpioChips reports them (a real chip is read in the emulated machine,
// tests/gpio): one this user may open, with named, unnamed and held lines and two holders of
// ours (a user the user database does not know), whose lines count as ours in the proposal
// though the kernel names another holder for line 3; one refused.
std::vector<portlib::GpioChipReport> twoChips() {
    portlib::GpioChipInfo info{"gpiochip1", "testgpio1", {}, {}};
    for (int i = 0; i < 32; ++i) {
        std::string name = i < 8 ? "D" : i < 13 ? "S" : i == 31 ? "GPIO17" : "";
        if (i < 13) name += std::to_string(i < 8 ? i : i - 5);
        info.lineNames.push_back(name);
        info.consumers.push_back(i == 3 ? "intruder" : i == 20 ? "?" : "");
    }
    std::vector<portlib::GpioChipReport> chips(2);
    chips[0].node = {0, "/dev/gpiochip0"};
    chips[0].problem =
        "Permission denied; join group gpio (sudo adduser $USER gpio, then log in again)";
    chips[1].node = {1, "/dev/gpiochip1"};
    chips[1].mayOpen = true;
    chips[1].info = info;
    const auto holder = [](pid_t pid, unsigned programs, bool data, const std::string& lines) {
        portlib::GpioHolderState state;
        state.pid = pid;
        state.uid = 4000000;
        state.programs = programs;
        state.zeroes = state.outputs = data;
        state.levels = data ? 0x5a : 0x18;
        lines.copy(state.lines.data(), state.lines.size() - 1);
        return state;
    };
    chips[1].holders = {holder(412, 2, true, "gpiochip1 0,1,2,3,4,5,6,7;"),
                        holder(413, 1, false, "gpiochip1 8,9,10,11,12;")};
    const auto proposal = portlib::proposeGpioSetting(info, chips[1].holders);
    chips[1].setting = proposal.setting;
    chips[1].chosen = proposal.chosen;
    return chips;
}

TEST(ListGpioChips, TextSaysEachChipItsLinesAndAValue) {
    EXPECT_EQ(listText({}, twoChips()),
              "gpiochip0: device /dev/gpiochip0\n"
              "  access:  you may not open it: Permission denied; join group gpio (sudo adduser "
              "$USER gpio, then log in again)\n"
              "gpiochip1 [testgpio1]: 32 lines, device /dev/gpiochip1\n"
              "  access:  you may open it\n"
              "  lines:   0 D0, 1 D1, 2 D2, 3 D3, 4 D4, 5 D5, 6 D6, 7 D7, 8 S3, 9 S4, 10 S5, 11 "
              "S6, 12 S7,\n"
              "           13-30 unnamed, 31 GPIO17\n"
              "  held:    3 D3 by intruder, 20 by ?\n"
              "  holder:  gpiochip1 0,1,2,3,4,5,6,7 kept by pid 412, uid 4000000, for 2 programs "
              "of ours, driving 0x5a\n"
              "  holder:  gpiochip1 8,9,10,11,12 kept by pid 413, uid 4000000, for 1 program of "
              "ours, as inputs\n"
              "  choose:  INPOUT32_DEVICE=gpio:gpiochip1:0,1,2,3,4,5,6,7:8,9,10,11,12 (thirteen "
              "unnamed or plain lines, left out: 1 held)\n"
              "auto never uses GPIO lines: choose eight with an INPOUT32_DEVICE=gpio:... value\n");
}

TEST(ListGpioChips, JsonHasTheSameKeysForEveryChip) {
    std::string names, held;
    for (int i = 0; i < 32; ++i) {
        names += std::string(i ? ", " : "") + (i < 8     ? "\"D" + std::to_string(i) + "\""
                                               : i < 13  ? "\"S" + std::to_string(i - 5) + "\""
                                               : i == 31 ? std::string("\"GPIO17\"")
                                                         : std::string("null"));
        held += std::string(i ? ", " : "") + (i == 3 ? "\"intruder\"" : i == 20 ? "\"?\"" : "null");
    }
    EXPECT_EQ(
        listJson({}, twoChips()),
        "{\"parports\": [], \"gpio_chips\": [\n"
        "  {\"name\": \"gpiochip0\", \"device\": \"/dev/gpiochip0\", \"may_open\": false, "
        "\"problem\": \"Permission denied; join group gpio (sudo adduser $USER gpio, then log "
        "in again)\", \"label\": null, \"lines\": null, \"line_names\": [], \"held_by\": "
        "[], \"holders\": [], \"setting\": null, \"chosen\": null},\n"
        "  {\"name\": \"gpiochip1\", \"device\": \"/dev/gpiochip1\", \"may_open\": true, "
        "\"problem\": null, \"label\": \"testgpio1\", \"lines\": 32, \"line_names\": [" +
            names + "], \"held_by\": [" + held +
            "], \"holders\": [{\"pid\": 412, \"uid\": 4000000, \"user\": \"uid 4000000\", "
            "\"lines\": \"gpiochip1 0,1,2,3,4,5,6,7;\", \"programs\": 2, \"data\": true, "
            "\"outputs\": true, \"levels\": 90, \"register\": 90}, {\"pid\": 413, \"uid\": "
            "4000000, \"user\": "
            "\"uid 4000000\", \"lines\": \"gpiochip1 8,9,10,11,12;\", \"programs\": 1, "
            "\"data\": false, \"outputs\": false, \"levels\": 24, \"register\": null}]"
            ", \"setting\": \"gpio:gpiochip1:0,1,2,3,4,5,6,7:8,9,10,11,12\", \"chosen\": "
            "\"thirteen unnamed or plain lines, left out: 1 held\"}\n]}\n");
}

// A holder's text comes from a socket: whatever it holds, the text shows no control character
// and ends within its array (a state without its terminating zero is never read past).
TEST(ListGpioChips, AHoldersTextIsShownEscapedAndWithinItsArray) {
    auto chips = twoChips();
    // Alone in its vector, so that a read past its end leaves the memory it was given.
    chips[1].holders = std::vector{chips[1].holders.front()};
    auto& holder = chips[1].holders[0];
    // As a peer may send it: every byte from the lines to the state's end, padding too, not 0.
    auto* const bytes = reinterpret_cast<char*>(&holder);
    std::fill(bytes + offsetof(portlib::GpioHolderState, lines), bytes + sizeof holder, 'A');
    const auto& lines = holder.lines;
    const std::string hostile = "gpiochip1 0\x1b[2J\x1b]0;owned\x07\x9b;";
    hostile.copy(holder.lines.data(), hostile.size());
    const std::string text = listText({}, chips);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("gpiochip1 0\\x1b[2J\\x1b]0 owned\\x07\\x9b AAA"), std::string::npos)
        << text;
    const std::string json = listJson({}, chips);
    EXPECT_NE(json.find("\"lines\": \"gpiochip1 0\\u001b[2J\\u001b]0;owned\\u0007\\ufffd;" +
                        std::string(lines.size() - hostile.size(), 'A') + "\""),
              std::string::npos)
        << json;
}

#if PORTLIB_HAS_GPIO
// A stand-in for a holder in the private folder (anything that listens there): it reads the
// question of the one program that connects, answers with answer, then says nothing more until
// that program closes.
class HolderStandIn {
public:
    explicit HolderStandIn(std::string answer) : answer_(std::move(answer)) {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        socket_ = portlib::gpioHolderSocket("gpio-data-standin");
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_.path().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 1) != 0)
            throw std::system_error(errno, std::system_category(),
                                    "cannot listen at " + socket_.path());
        thread_ = std::thread([this] {
            pollfd asker{listener_.get(), POLLIN, 0};
            if (::poll(&asker, 1, 5000) != 1) return;
            const posix::UniqueFd peer(::accept(listener_.get(), nullptr, nullptr));
            char asked = 0;
            if (::recv(peer.get(), &asked, 1, 0) != 1) return;
            ::send(peer.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
            pollfd closed{peer.get(), POLLIN, 0};
            ::poll(&closed, 1, 5000);
        });
    }
    ~HolderStandIn() { thread_.join(); }
    HolderStandIn(const HolderStandIn&) = delete;
    HolderStandIn& operator=(const HolderStandIn&) = delete;
    const portlib::GpioHolderSocket& socket() const { return socket_; }

    // A header of version and size, then the first cut bytes of state.
    static std::string answer(std::uint32_t version, const portlib::GpioHolderState& state,
                              std::size_t cut = sizeof(portlib::GpioHolderState)) {
        portlib::GpioHolderAnswerHeader header;
        header.version = version;
        return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
               std::string(reinterpret_cast<const char*>(&state), cut);
    }

private:
    TempDir runtime_;
    std::string answer_;
    portlib::GpioHolderSocket socket_;
    posix::UniqueFd listener_;
    std::thread thread_;
};

// What a holder says is checked before it is believed, and waited for about a second at most.
TEST(HolderStandIn, WhatAHolderSaysIsCheckedAndWaitedForBriefly) {
    portlib::GpioHolderState hostile;
    hostile.pid = 77;
    hostile.lines.fill('\x1b');  // no terminating zero
    portlib::GpioHolderState fair = hostile;
    fair.lines = {'g', 'p', 'i', 'o', 'c', 'h', 'i', 'p', '1', ' ', '0', ';'};
    using Stand = HolderStandIn;
    struct Case {
        const char* name;
        std::string answer;
        std::string problem;  // empty: answered
        std::size_t lines;    // the length of the lines' text when answered
    };
    const Case cases[] = {
        {"a holder", Stand::answer(2, fair), "", 12},
        {"no terminating zero", Stand::answer(2, hostile), "", hostile.lines.size() - 1},
        {"another version", Stand::answer(9, fair), "answered as version 9 of the holder", 0},
        {"not a holder", std::string(64, '\x1b'), "answered in a form this parport does not read",
         0},
        {"the bare state of before", std::string(reinterpret_cast<const char*>(&fair), sizeof fair),
         "answered in a form this parport does not read", 0},
        {"another size",
         [&] {
             std::string bytes = Stand::answer(2, fair);
             bytes[8] = 1;
             return bytes;
         }(),
         "did not answer as a holder of ours", 0},
        {"stops mid-answer", Stand::answer(2, fair, 20), "did not answer within 1 s", 0},
        {"says nothing", "", "did not answer within 1 s", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stand standIn(c.answer);
        const auto started = std::chrono::steady_clock::now();
        const portlib::GpioHolderAnswer answer = portlib::askGpioHolder(standIn.socket());
        // The deadline of the promise, not a speed: about 1 s, whatever the peer does.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_TRUE(answer.listening);
        EXPECT_EQ(answer.state.has_value(), c.problem.empty());
        EXPECT_THAT(answer.problem, testing::HasSubstr(c.problem));
        if (answer.state) {
            EXPECT_EQ(answer.state->lineText().size(), c.lines);
        }
    }
}

// Nor is it waited for when it listens and accepts nobody, its queue full.
TEST(HolderStandIn, AHolderThatAcceptsNobodyIsNotWaitedFor) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const portlib::GpioHolderSocket socket = portlib::gpioHolderSocket("gpio-data-standin");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.path().copy(address.sun_path, sizeof address.sun_path - 1);
    const posix::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<posix::UniqueFd> queued;
    for (int i = 0; i < 8; ++i) {
        queued.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ::connect(queued.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const portlib::GpioHolderAnswer answer = portlib::askGpioHolder(socket);
    EXPECT_TRUE(answer.listening);
    EXPECT_FALSE(answer.state);
    EXPECT_EQ(answer.problem, "did not answer: its queue is full");
}

// parport list names a holder that did not answer, in text (escaped) and in JSON.
TEST(HolderStandIn, ParportListNamesAHolderThatDidNotAnswer) {
    const HolderStandIn standIn(std::string(64, '\x1b'));
    TempDir dev;
    std::vector<portlib::UnansweredHolder> unanswered;
    const auto chips = portlib::listGpioChips(dev.path().string(), &unanswered);
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_EQ(unanswered[0].socket, standIn.socket().path());
    const std::string problem =
        "answered in a form this parport does not read (a holder older than this package, or no "
        "holder of ours)";
    EXPECT_TRUE(listText({}, chips, unanswered)
                    .ends_with("holder:  " + standIn.socket().path() + " " + problem + "\n"));
    EXPECT_EQ(listJson({}, chips, unanswered),
              "{\"parports\": [], \"gpio_chips\": [], \"unanswered_holders\": [{\"socket\": \"" +
                  standIn.socket().path() + "\", \"problem\": \"" + problem + "\"}]}\n");
}
#endif

// The value proposed for a chip: gpio:pi on a Raspberry Pi's header, whatever its lines are
// called; elsewhere the first lines that serve no bus or function and that nobody else holds,
// and nothing rather than a guess when fewer than eight are left.
TEST(ListGpioChips, TheValueProposedForAChip) {
    const auto chip = [](std::string label, std::vector<std::string> names,
                         std::vector<std::string> consumers = {}) {
        consumers.resize(names.size());
        return portlib::GpioChipInfo{"gpiochip4", std::move(label), std::move(names),
                                     std::move(consumers)};
    };
    // Debian's own names on a Pi 3 B (its device tree), the Pi's vendor kernel's, a Pi 5's RP1.
    std::vector<std::string> debian = {"ID_SDA",    "ID_SCL",   "SDA1",     "SCL1",
                                       "GPIO_GCLK", "GPIO5",    "GPIO6",    "SPI_CE1_N",
                                       "SPI_CE0_N", "SPI_MISO", "SPI_MOSI", "SPI_SCLK",
                                       "GPIO12",    "GPIO13",   "TXD1",     "RXD1"};
    debian.resize(54);
    std::vector<std::string> plain;
    // Appended piece by piece: "literal" + a temporary string trips GCC 12's -Wrestrict at -O2.
    for (int i = 0; i < 54; ++i) plain.push_back(std::string("GPIO").append(std::to_string(i)));
    // A board of bus lines: I2C, SPI and a UART first, an LED, then plain and unnamed lines.
    const std::vector<std::string> board = {
        "I2C0_SDA", "i2c0-scl",    "SPI1_MOSI", "spi1 miso", "SPI1_SCK", "CS0",    "UART2_TX",
        "uart2_rx", "PWM3",        "LED_RED",   "P10",       "",         "GPIO12", "",
        "",         "USER_BUTTON", "",          "",          "PA7",      "TXD",    "SDIO_D0"};
    std::vector<std::string> fewer = board;
    fewer.resize(17);
    struct Case {
        portlib::GpioChipInfo chip;
        std::string setting, chosen;
    };
    const std::vector<Case> cases = {
        {chip("pinctrl-bcm2835", debian), "gpio:pi", "the Raspberry Pi's header, pinctrl-bcm2835"},
        {chip("pinctrl-bcm2711", plain), "gpio:pi", "the Raspberry Pi's header, pinctrl-bcm2711"},
        {chip("pinctrl-rp1", plain), "gpio:pi", "the Raspberry Pi's header, pinctrl-rp1"},
        // The Pi's names on a chip that is not a Pi's header are plain names.
        {chip("testgpio0", plain), "gpio:gpiochip4:0,1,2,3,4,5,6,7:8,9,10,11,12",
         "thirteen unnamed or plain lines, none left out"},
        {chip("pinctrl", board), "gpio:gpiochip4:10,11,12,13,14,15,16,17",
         "eight unnamed or plain lines, left out: 12 named for a bus or a function"},
        {chip(
             "pinctrl", board,
             {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "gpio-keys"}),
         "gpio:gpiochip4:10,11,12,13,14,15,16,17",
         "eight unnamed or plain lines, left out: 12 named for a bus or a function, 1 held"},
        {chip("pinctrl", fewer), "",
         "fewer than eight unnamed or plain lines, left out: 10 named for a bus or a function; "
         "choose the lines yourself"},
        {chip("pinctrl", std::vector<std::string>(8)), "gpio:gpiochip4:0,1,2,3,4,5,6,7",
         "eight unnamed or plain lines, none left out"},
        {chip("pinctrl", std::vector<std::string>(7)), "", "fewer than eight lines"},
    };
    for (const Case& c : cases) {
        const auto proposal = portlib::proposeGpioSetting(c.chip);
        EXPECT_EQ(proposal.setting, c.setting) << c.chip.label;
        EXPECT_EQ(proposal.chosen, c.chosen) << c.chip.label;
    }
}

// Lines that this user's holder keeps are ours to propose, although the kernel shows them held.
TEST(ListGpioChips, OurOwnHeldLinesMayBeProposed) {
    portlib::GpioChipInfo info{"gpiochip1", "testgpio1", std::vector<std::string>(16),
                               std::vector<std::string>(16)};
    for (int i = 0; i < 8; ++i) info.consumers[i] = "botones [uid 1000]";
    portlib::GpioHolderState holder;
    std::string("gpiochip1 7,6,5,4,3,2,1,0;").copy(holder.lines.data(), holder.lines.size() - 1);
    EXPECT_EQ(portlib::proposeGpioSetting(info, {holder}).setting,
              "gpio:gpiochip1:0,1,2,3,4,5,6,7:8,9,10,11,12");
    EXPECT_EQ(portlib::proposeGpioSetting(info).setting, "gpio:gpiochip1:8,9,10,11,12,13,14,15");
}

// The holder's byte is the data register in its lines' wiring: a write of 0x01 through
// gpio:gpiochip1:7,6,5,4,3,2,1,0 drives line 7 alone, and the register it shows is 0x01.
TEST(ListGpioChips, TheHolderShowsTheRegisterInItsWiring) {
    const auto listed = [](const std::string& lines, std::uint64_t levels) {
        portlib::GpioChipInfo info{"gpiochip1", "testgpio1", std::vector<std::string>(8),
                                   std::vector<std::string>(8)};
        portlib::GpioHolderState holder;
        holder.pid = 7;
        holder.uid = 4000000;
        holder.programs = 1;
        holder.zeroes = holder.outputs = true;
        holder.levels = levels;
        lines.copy(holder.lines.data(), holder.lines.size() - 1);
        std::vector<portlib::GpioChipReport> chips(1);
        chips[0].node = {1, "/dev/gpiochip1"};
        chips[0].mayOpen = true;
        chips[0].info = info;
        chips[0].holders = {holder};
        const std::string text = parport::listText({}, chips);
        const std::size_t at = text.find("  holder:  ");
        return text.substr(at + 11, text.find('\n', at) - at - 11);
    };
    EXPECT_EQ(listed("gpiochip1 7,6,5,4,3,2,1,0;", 0x80),
              "gpiochip1 7,6,5,4,3,2,1,0 kept by pid 7, uid 4000000, for 1 program of ours, "
              "driving 0x1");
    EXPECT_EQ(listed("gpiochip1 4,17,27,22,5,6,13,26;", 0b00001001),  // lines 4 and 13 lit
              "gpiochip1 4,17,27,22,5,6,13,26 kept by pid 7, uid 4000000, for 1 program of ours, "
              "driving 0x41");
    // Over two chips, a chip again where the bits go back to it: levels come chip by chip.
    EXPECT_EQ(listed("gpiochip1 0;gpiochip2 0;gpiochip1 1;gpiochip2 1,2,3,4,5;", 0b0000001),
              "gpiochip1 0 gpiochip2 0 gpiochip1 1 gpiochip2 1,2,3,4,5 kept by pid 7, uid "
              "4000000, for 1 program of ours, driving 0x1");
    EXPECT_EQ(listed("gpiochip1 0;gpiochip2 0;gpiochip1 1;gpiochip2 1,2,3,4,5;", 0b0000010),
              "gpiochip1 0 gpiochip2 0 gpiochip1 1 gpiochip2 1,2,3,4,5 kept by pid 7, uid "
              "4000000, for 1 program of ours, driving 0x4");
    // Lines told in no form of ours: their levels as they come.
    EXPECT_EQ(listed("gpiochip1 x;", 0x80),
              "gpiochip1 x kept by pid 7, uid 4000000, for 1 program of ours, driving levels 0x80");
}

TEST(JsonString, EscapesWhatJsonMustAndAllButAscii) {
    struct Case {
        std::string text, json;
    };
    // The explicit lengths keep a NUL in the text, where a plain literal would end. The literal
    // before 2J is split because a hexadecimal escape takes in all the hex digits that follow it.
    for (const Case& c : {Case{"lp0", "\"lp0\""}, Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
                          Case{"one\ntwo\tthree\r", "\"one\\ntwo\\tthree\\r\""},
                          Case{std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
                          Case{std::string("\0x", 2), "\"\\u0000x\""},
                          Case{"puerto ñ €", "\"puerto \\u00f1 \\u20ac\""},
                          Case{"\b\f\xf0\x9f\x98\x80", "\"\\b\\f\\ud83d\\ude00\""},
                          Case{"\xc2\x9b"
                               "2J \xc2\xa0",
                               "\"\\u009b2J \\u00a0\""},           // C1, then a printable
                          Case{"\xff", "\"\\ufffd\""},             // not UTF-8
                          Case{"\xc3", "\"\\ufffd\""},             // cut short
                          Case{"\xc0\xaf", "\"\\ufffd\\ufffd\""},  // overlong
                          Case{"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}})  // a surrogate
        EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

}  // namespace
