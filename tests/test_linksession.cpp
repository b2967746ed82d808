// SPDX-License-Identifier: MIT
// parport serve's session: what a client's messages do to the port, and what goes back; a client
// that breaks the protocol or a port that fails ends it.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/link/linksession.h"

namespace {

using namespace portlib::link;

// An I/O space in memory that records the writes; a register may be made read-only (it keeps its
// value, as a status register does) and a call may be made to fail.
struct Space {
    std::array<std::uint8_t, 65536> bytes{};
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    int readOnly = -1;
    bool failing = false;
};

class SpacePort final : public portlib::Backend {
public:
    explicit SpacePort(Space& space) : space_(space) {}
    std::uint8_t read(std::uint16_t address) override {
        if (space_.failing) throw std::runtime_error("the port has gone");
        return space_.bytes[address];
    }
    void write(std::uint16_t address, std::uint8_t value) override {
        if (space_.failing) throw std::runtime_error("the port has gone");
        space_.writes.emplace_back(address, value);
        if (address != space_.readOnly) space_.bytes[address] = value;
    }
    portlib::Keeping keeping() const override { return {portlib::Keeping::Way::Unkept}; }

private:
    Space& space_;
};

std::string frames(const std::vector<Message>& messages) {
    std::string out;
    for (const Message& message : messages) encode(message, out);
    return out;
}

// A session on space, greeted by a client; replies collects what the session has sent so far.
class SessionTest : public ::testing::Test {
protected:
    Session session{[this] {
        ++opened;
        if (refuse) throw std::runtime_error("no such port");
        return std::make_unique<SpacePort>(space);
    }};
    Space space;
    int opened = 0;
    bool refuse = false;
    std::string sent = Session::greeting();

    // Sends the messages to the session and returns the replies, decoded.
    std::vector<Message> ask(const std::vector<Message>& messages) {
        return reply(frames(messages));
    }
    std::vector<Message> reply(const std::string& bytes) {
        const std::size_t before = sent.size();
        session.receive(bytes, sent);
        return decodedFrom(before);
    }
    std::vector<Message> polled() {
        const std::size_t before = sent.size();
        session.poll(sent);
        return decodedFrom(before);
    }
    // What the session has sent since at, decoded in the order it was sent.
    std::vector<Message> decodedFrom(std::size_t at) {
        std::vector<Message> added;
        fromSession.feed(std::string_view(sent).substr(at),
                         [&](const Message& message) { added.push_back(message); });
        return added;
    }
    void SetUp() override { ASSERT_EQ(decodedFrom(0), std::vector{Message::hello()}); }

    Decoder fromSession{From::Server};
};

TEST_F(SessionTest, AGreetedClientGetsReadyAndValuesAfterItsWrites) {
    EXPECT_EQ(opened, 0) << "the device is opened only once the client has said hello";
    EXPECT_EQ(ask({Message::hello()}), std::vector{Message::of(Type::Ready)});
    EXPECT_EQ(session.state(), Session::State::Serving);
    space.bytes[0x379] = 0x78;
    EXPECT_EQ(ask({Message::write(0x378, 5), Message::watch(0x379), Message::watch(0x378)}),
              (std::vector{Message::valueOf(0x379, 0x78, 1), Message::valueOf(0x378, 5, 1)}));
    EXPECT_EQ(space.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x378, 5}}));
    EXPECT_TRUE(polled().empty()) << "nothing has changed";
    // Another program changes a register: the next poll tells.
    space.bytes[0x379] = 0x7F;
    EXPECT_EQ(polled(), std::vector{Message::valueOf(0x379, 0x7F, 1)});
    EXPECT_TRUE(polled().empty());
    // The client's own write is not echoed: it shows it already.
    EXPECT_TRUE(ask({Message::write(0x378, 9)}).empty());
    EXPECT_TRUE(polled().empty());
    // A register that does not keep what is written is corrected, after that write.
    space.readOnly = 0x379;
    EXPECT_TRUE(ask({Message::write(0x379, 0)}).empty());
    EXPECT_EQ(polled(), std::vector{Message::valueOf(0x379, 0x7F, 3)});
    EXPECT_EQ(ask({Message::of(Type::Heartbeat)}), std::vector{Message::of(Type::Heartbeat)});
}

TEST_F(SessionTest, AGoodbyeLeavesTheRegistersAndALostLinkZeroesTheDataRegister) {
    ask({Message::hello(), Message::write(0x378, 0x55), Message::of(Type::Goodbye)});
    EXPECT_EQ(session.state(), Session::State::Goodbye);
    EXPECT_EQ(space.bytes[0x378], 0x55);
    // Nothing after the goodbye is done.
    ask({Message::write(0x378, 1)});
    EXPECT_EQ(space.bytes[0x378], 0x55);

    EXPECT_EQ(session.zero(), "");
    EXPECT_EQ(space.bytes[0x378], 0);
    space.failing = true;
    EXPECT_EQ(session.zero(), "the port has gone");
}

TEST_F(SessionTest, NothingIsZeroedBeforeTheDeviceIsOpen) {
    EXPECT_FALSE(session.opened());
    EXPECT_EQ(session.zero(), "");
    EXPECT_TRUE(space.writes.empty());
}

TEST_F(SessionTest, ADeviceThatCannotBeOpenedIsReportedToTheClient) {
    refuse = true;
    EXPECT_EQ(ask({Message::hello()}), std::vector{Message::error("no such port")});
    EXPECT_EQ(session.state(), Session::State::Failed);
    EXPECT_FALSE(session.opened());
}

TEST_F(SessionTest, AClientOfAnotherVersionIsToldAndNothingIsOpened) {
    Message newer = Message::hello();
    newer.oldest = newer.newest = kNewestVersion + 1;
    const auto replies = ask({newer});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, Type::Error);
    EXPECT_NE(
        replies[0].text.find("the port library version " + std::to_string(kNewestVersion + 1)),
        std::string::npos)
        << replies[0].text;
    EXPECT_NE(replies[0].text.find("install the same release"), std::string::npos);
    EXPECT_EQ(opened, 0);
}

TEST_F(SessionTest, AClientThatBreaksTheProtocolEndsTheSession) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"no greeting", "GET / HTTP/1.0\r\n"},
        {"a server's message", frames({Message::hello(), Message::of(Type::Ready)})},
        {"a frame too long", frames({Message::hello()}) + std::string("W\xff\xff", 3)},
    };
    for (const Case& c : cases) {
        Session broken([this] { return std::make_unique<SpacePort>(space); });
        std::string out;
        broken.receive(c.bytes, out);
        EXPECT_EQ(broken.state(), Session::State::Failed) << c.what;
        EXPECT_NE(broken.failure().find("the client broke the link protocol"), std::string::npos)
            << c.what << ": " << broken.failure();
    }
}

TEST_F(SessionTest, AClientWatchesAtMostSoManyRegisters) {
    ask({Message::hello()});
    std::vector<Message> watches;
    for (std::uint16_t address = 0; address < kMaxWatched; ++address)
        watches.push_back(Message::watch(address));
    EXPECT_EQ(ask(watches).size(), kMaxWatched);
    EXPECT_EQ(ask({Message::watch(0)}).size(), 1u) << "a register watched already";
    const auto replies = ask({Message::watch(kMaxWatched)});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, Type::Error);
    EXPECT_EQ(session.state(), Session::State::Failed);
}

TEST_F(SessionTest, APortThatFailsIsReportedAndEndsTheSession) {
    ask({Message::hello(), Message::watch(0x378)});
    space.failing = true;
    EXPECT_EQ(polled(), std::vector{Message::error("the port has gone")});
    EXPECT_EQ(session.state(), Session::State::Failed);
    EXPECT_TRUE(polled().empty()) << "a failed session polls no more";
}

}  // namespace
