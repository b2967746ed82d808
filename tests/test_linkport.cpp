// SPDX-License-Identifier: MIT
// The client of the link (INPOUT32_DEVICE=ssh:...) against a server the test plays itself,
// message by message, through a stand-in for ssh: reads from the copy, writes in order, stale
// values, failures that reach the next call, and the ends, orderly or not.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "libinpout32/link/linkport.h"
#include "libinpout32/link/linkprotocol.h"
#include "libinpout32/outsidetext.h"
#include "posix/fd.h"

namespace {

using namespace std::chrono_literals;
using portlib::LinkError;
using portlib::LinkPort;
using portlib::link::Message;
using portlib::link::Type;

// The far end of a stand-in ssh: the server's side of its standard input and output, its
// standard error, and how it ends.
struct Far {
    posix::UniqueFd link, error;
    std::mutex mutex;
    std::condition_variable ended;
    bool gone = false;
    std::optional<int> status;
    bool killed = false;
};

// A LinkProcess on socket pairs whose far ends the test holds.
class StandIn final : public portlib::LinkProcess {
public:
    explicit StandIn(std::shared_ptr<Far> far) : far_(std::move(far)) {
        int link[2], error[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, error) != 0)
            throw std::runtime_error("socketpair");
        link_.reset(link[0]);
        error_.reset(error[0]);
        far_->link.reset(link[1]);
        far_->error.reset(error[1]);
    }
    bool send(const std::string& data, bool) override {
        return ::send(link_.get(), data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }
    void closeInput() override { ::shutdown(link_.get(), SHUT_WR); }
    std::size_t receive(char* buffer, std::size_t size, bool error) override {
        const ssize_t n = ::recv(error ? error_.get() : link_.get(), buffer, size, 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    bool wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(far_->mutex);
        return far_->ended.wait_for(lock, timeout, [this] { return far_->gone; });
    }
    void kill() override {
        {
            std::lock_guard lock(far_->mutex);
            if (!far_->gone) far_->killed = true;
            far_->gone = true;
        }
        far_->ended.notify_all();
        ::shutdown(link_.get(), SHUT_RDWR);
        ::shutdown(error_.get(), SHUT_RDWR);
    }
    std::optional<int> exitStatus() const override {
        std::lock_guard lock(far_->mutex);
        return far_->status;
    }

private:
    std::shared_ptr<Far> far_;
    posix::UniqueFd link_, error_;
};

// Times that a busy machine never reaches, but where a test is about one of them: heartbeats
// every 20 ms throughout.
constexpr portlib::LinkTimes kPatient{60000ms, 20ms, 60000ms, 2000ms};

class LinkPortTest : public ::testing::Test {
public:
    std::shared_ptr<Far> far = std::make_shared<Far>();
    portlib::link::Decoder fromClient{portlib::link::From::Client};
    std::vector<Message> pending;

    // Starts a LinkPort on a stand-in; the test answers its greeting.
    std::future<std::unique_ptr<LinkPort>> connect(portlib::LinkTimes times = kPatient) {
        auto process = std::make_unique<StandIn>(far);
        return std::async(std::launch::async, [process = std::move(process), times]() mutable {
            return std::make_unique<LinkPort>(
                std::move(process),
                portlib::LinkPeer{"pi", "ssh",
                                  [](const portlib::LinkEnding& ending) {
                                      return "ended with " +
                                             std::to_string(ending.status.value_or(-1)) + ": " +
                                             portlib::lastLine(ending.errorOutput);
                                  }},
                times);
        });
    }
    std::unique_ptr<LinkPort> ready(portlib::LinkTimes times = kPatient) {
        auto port = connect(times);
        EXPECT_EQ(next(), Message::hello());
        say({Message::hello(), Message::of(Type::Ready)});
        return port.get();
    }
    void say(const std::vector<Message>& messages) {
        std::string bytes;
        for (const Message& message : messages) portlib::link::encode(message, bytes);
        send(bytes);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(far->link.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next message from the client other than a heartbeat; fails the test after 10 s.
    Message next() {
        char buffer[256];
        while (pending.empty()) {
            pollfd ready{far->link.get(), POLLIN, 0};
            if (::poll(&ready, 1, 10000) != 1) {
                ADD_FAILURE() << "the client sent nothing";
                return Message::of(Type::Error);
            }
            const ssize_t n = ::recv(far->link.get(), buffer, sizeof buffer, 0);
            if (n <= 0) return Message::of(Type::Error);  // the client closed its side
            fromClient.feed({buffer, static_cast<std::size_t>(n)}, [&](const Message& message) {
                if (message.type != Type::Heartbeat) pending.push_back(message);
            });
        }
        const Message message = pending.front();
        pending.erase(pending.begin());
        return message;
    }
    void end(std::optional<int> status) {
        {
            std::lock_guard lock(far->mutex);
            far->status = status;
            far->gone = true;
        }
        far->ended.notify_all();
        far->link.reset();
        far->error.reset();
    }
};

// Waits up to 10 s for a read of address to give value.
bool reads(LinkPort& port, std::uint16_t address, std::uint8_t value) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (port.read(address) == value) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Writes every 10 ms until a write fails, for up to 10 s: the failure's text.
std::string firstFailure(LinkPort& port) {
    for (int tries = 0; tries < 1000; ++tries) {
        try {
            port.write(0x378, 1);
        } catch (const LinkError& e) {
            return e.what();
        }
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

TEST_F(LinkPortTest, AFirstReadWaitsForTheServerAndTheCopyAnswersTheRest) {
    auto port = ready();
    auto first = std::async(std::launch::async, [&] { return port->read(0x378); });
    EXPECT_EQ(next(), Message::watch(0x378));
    say({Message::valueOf(0x378, 7, 0)});
    EXPECT_EQ(first.get(), 7);
    // A write shows at once and goes out without waiting.
    port->write(0x378, 9);
    EXPECT_EQ(port->read(0x378), 9);
    EXPECT_EQ(next(), Message::write(0x378, 9));
    // A change the server sends reaches the copy.
    auto second = std::async(std::launch::async, [&] { return port->read(0x379); });
    EXPECT_EQ(next(), Message::watch(0x379));
    say({Message::valueOf(0x379, 0x78, 1)});
    EXPECT_EQ(second.get(), 0x78);
    say({Message::valueOf(0x379, 0x7F, 1)});
    EXPECT_TRUE(reads(*port, 0x379, 0x7F));
}

TEST_F(LinkPortTest, AValueReadBeforeTheClientsLastWriteDoesNotUndoIt) {
    auto port = ready();
    auto first = std::async(std::launch::async, [&] { return port->read(0x378); });
    EXPECT_EQ(next(), Message::watch(0x378));
    say({Message::valueOf(0x378, 0, 0)});
    first.get();
    port->write(0x378, 1);  // write number 1
    port->write(0x378, 2);  // write number 2
    // Read by the server after write 1 only: stale. 0x379 follows it, to know it has arrived.
    auto fence = std::async(std::launch::async, [&] { return port->read(0x379); });
    EXPECT_EQ(next(), Message::write(0x378, 1));
    EXPECT_EQ(next(), Message::write(0x378, 2));
    EXPECT_EQ(next(), Message::watch(0x379));
    say({Message::valueOf(0x378, 1, 1), Message::valueOf(0x379, 5, 1)});
    EXPECT_EQ(fence.get(), 5);
    EXPECT_EQ(port->read(0x378), 2);
    // Read after write 2: the register did not keep it, and the copy says so.
    say({Message::valueOf(0x378, 0x40, 2)});
    EXPECT_TRUE(reads(*port, 0x378, 0x40));
}

TEST_F(LinkPortTest, TheRemotePortsFailureReachesTheNextCallAndEveryCallAfter) {
    auto port = ready();
    say(
        {Message::error("the port has gone\x1b[2J\xc2\x9b"
                        "31m\x9b"
                        "0m")});
    const std::string what = firstFailure(*port);
    EXPECT_EQ(what, "the port on pi: the port has gone\\x1b[2J\\u009b31m\\x9b0m")
        << "control characters of both ranges, and bytes that are not UTF-8, escaped";
    EXPECT_THROW(port->read(0x378), LinkError);
    EXPECT_THROW(port->write(0x378, 0), LinkError);
}

TEST_F(LinkPortTest, AnOrderlyEndSaysGoodbyeAfterTheLastWrite) {
    auto port = ready();
    port->write(0x378, 5);
    auto closing = std::async(std::launch::async, [&] { port.reset(); });
    EXPECT_EQ(next(), Message::write(0x378, 5));
    EXPECT_EQ(next(), Message::of(Type::Goodbye));
    end(0);
    closing.get();
    std::lock_guard lock(far->mutex);
    EXPECT_FALSE(far->killed) << "ssh ended by itself after the goodbye";
}

TEST_F(LinkPortTest, ASilentServerIsALostLink) {
    auto port = ready({60000ms, 20ms, 300ms, 2000ms});
    const std::string what = firstFailure(*port);
    EXPECT_NE(what.find("the link to pi was lost: no answer for"), std::string::npos) << what;
    std::lock_guard lock(far->mutex);
    EXPECT_TRUE(far->killed) << "ssh is ended, so that nothing waits on it";
}

TEST_F(LinkPortTest, HeartbeatsKeepALinkAlive) {
    // The server answers each heartbeat for three times the silence the client allows (a second:
    // longer than a busy machine keeps this thread from answering).
    constexpr portlib::LinkTimes times{60000ms, 20ms, 1000ms, 2000ms};
    auto port = ready(times);
    char buffer[64];
    const auto until = std::chrono::steady_clock::now() + 3 * times.silence;
    int heartbeats = 0;
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{far->link.get(), POLLIN, 0};
        if (::poll(&ready, 1, 50) != 1) continue;
        const ssize_t n = ::recv(far->link.get(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        fromClient.feed({buffer, static_cast<std::size_t>(n)}, [&](const Message& message) {
            if (message.type != Type::Heartbeat) return;
            ++heartbeats;
            say({Message::of(Type::Heartbeat)});
        });
    }
    EXPECT_GE(heartbeats, 3);
    EXPECT_NO_THROW(port->write(0x378, 1));
}

TEST_F(LinkPortTest, ALinkThatIsNotMadeSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(LinkPortTest&)> far;
        const char* says;
    };
    Message newer = Message::hello();
    newer.oldest = newer.newest = portlib::link::kNewestVersion + 1;
    const std::vector<Case> cases = {
        {"ssh ends first",
         [](LinkPortTest& t) {
             const std::string said = "lab@pi: Permission denied (publickey).\r\n";
             ::send(t.far->error.get(), said.data(), said.size(), MSG_NOSIGNAL);
             t.end(255);
         },
         "ended with 255: lab@pi: Permission denied (publickey)."},
        {"a login's greeting", [](LinkPortTest& t) { t.send("Welcome!\n"); },
         "pi did not answer as parport serve does: its output began with \"Welcome!\\x0a\""},
        {"a newer server", [newer](LinkPortTest& t) { t.say({newer}); },
         "and parport serve on pi version 2: install the same release"},
        {"the device refused",
         [](LinkPortTest& t) {
             t.say({Message::hello(), Message::error("no such port")});
         },
         "the port on pi: no such port"},
        {"no answer", nullptr, "pi did not answer within 0.3 s"},
    };
    // Only the case about it waits a short time for the server.
    const auto timesOf = [](const Case& c) {
        return c.far ? kPatient : portlib::LinkTimes{300ms, 20ms, 60000ms, 2000ms};
    };
    for (const Case& c : cases) {
        far = std::make_shared<Far>();
        fromClient = portlib::link::Decoder(portlib::link::From::Client);
        pending.clear();
        auto port = connect(timesOf(c));
        EXPECT_EQ(next(), Message::hello()) << c.what;
        if (c.far) c.far(*this);
        try {
            port.get();
            ADD_FAILURE() << c.what << ": connected";
        } catch (const LinkError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

}  // namespace
