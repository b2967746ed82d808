// SPDX-License-Identifier: MIT
// The link protocol's frames: every message survives the trip in any cut of the stream, and what
// breaks the protocol is refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libinpout32/link/linkprotocol.h"

namespace {

using namespace portlib::link;

// Since encode appends to out, the frames lie back to back as on a real stream, which lets the
// tests below join results with + to build longer streams.
std::string frames(const std::vector<Message>& messages) {
    std::string out;
    for (const Message& message : messages) encode(message, out);
    return out;
}

// The messages in bytes, fed to a decoder in pieces of step bytes.
std::vector<Message> decoded(From from, const std::string& bytes, std::size_t step) {
    // One decoder serves the whole loop because it has to carry an unfinished frame from one feed
    // to the next: at step 1, a three-byte Ready frame takes three feeds.
    Decoder decoder(from);
    std::vector<Message> messages;
    // The step must not be zero, or the loop would never end. The last piece may be shorter, as
    // substr stops at the end of the bytes.
    for (std::size_t at = 0; at < bytes.size(); at += step)
        decoder.feed(std::string_view(bytes).substr(at, step),
                     [&](const Message& message) { messages.push_back(message); });
    return messages;
}

TEST(LinkProtocol, EveryMessageArrivesWholeHoweverTheStreamIsCut) {
    // Hello leads both lists because a decoder refuses any other first message.
    const std::vector<Message> fromClient = {
        Message::hello(), Message::watch(0x378), Message::write(0xFFFF, 0xA5),
        Message::of(Type::Heartbeat), Message::of(Type::Goodbye)};
    const std::vector<Message> fromServer = {Message::hello(),
                                             Message::of(Type::Ready),
                                             Message::valueOf(0x379, 0x78, 0xFFFFFFFE),
                                             Message::of(Type::Heartbeat),
                                             Message::error("the port failed"),
                                             Message::error("")};
    // Step 1 cuts inside every header and number, while 4096 exceeds either stream (32 and 52
    // bytes), so all the frames arrive in one feed.
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
        EXPECT_EQ(decoded(From::Client, frames(fromClient), step), fromClient) << step;
        EXPECT_EQ(decoded(From::Server, frames(fromServer), step), fromServer) << step;
    }
}

// A frame is a type letter, a two-byte payload length and the payload, with numbers low byte
// first: 0x379 travels as 79 03, and 0x01020304 as 04 03 02 01.
TEST(LinkProtocol, TheWireFormIsFixed) {
    // Every type's frame: what another release reads.
    const struct {
        Message message;
        // The lengths are given explicitly because the frames hold zero bytes, at which a string
        // built from the bare literal would end.
        std::string bytes;
    } cases[] = {
        {Message::hello(), std::string("H\x0c\x00\x89parport\x01\x00\x01\x00", 15)},
        {Message::of(Type::Ready), std::string("R\x00\x00", 3)},
        {Message::watch(0x379), std::string("W\x02\x00\x79\x03", 5)},
        {Message::valueOf(0x379, 0x78, 0x01020304),
         std::string("V\x07\x00\x79\x03\x78\x04\x03\x02\x01", 10)},
        {Message::write(0x378, 0xA5), std::string("O\x03\x00\x78\x03\xA5", 6)},
        {Message::of(Type::Heartbeat), std::string("B\x00\x00", 3)},
        {Message::of(Type::Goodbye), std::string("G\x00\x00", 3)},
        {Message::error("no"), std::string("E\x02\x00no", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(frames({c.message}), c.bytes) << c.bytes[0];
}

TEST(LinkProtocol, AnErrorTextIsCutToTheLongestPayload) {
    // The sending side has to do the cutting, since the decoder refuses an Error frame that is too
    // long.
    const auto messages = decoded(
        From::Server, frames({Message::hello(), Message::error(std::string(5000, 'x'))}), 7);
    // An assertion that stops the test, because messages[1] must exist for the next line.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, std::string(kMaxPayload, 'x'));
}

TEST(LinkProtocol, WhatBreaksTheProtocolIsRefused) {
    // Put before a faulty frame, this gets the decoder past the greeting, so the refusal comes
    // from the frame under test.
    const std::string hello = frames({Message::hello()});
    struct Case {
        const char* what;
        From from;
        std::string bytes;
        const char* says;
    };
    // The reasons give a type as its letter's decimal code: V is 86, O is 79. The overlong Error
    // frame is only a header, 01 04 being 0x0401 or 1025, so it must be refused before any payload
    // arrives.
    const std::vector<Case> cases = {
        {"a login's greeting", From::Server, "Welcome to the lab\n", "not the link's greeting"},
        {"another magic", From::Server, std::string("H\x0c\x00\x89parpXrt\x01\x00\x01\x00", 15),
         "not the link's greeting"},
        {"no Hello first", From::Client, frames({Message::watch(1)}), "not the link's greeting"},
        {"a second Hello", From::Client, hello + hello, "a second greeting"},
        {"a server's message from the client", From::Client,
         hello + frames({Message::valueOf(1, 2, 3)}), "unknown type 86 from the client"},
        {"a client's message from the server", From::Server, hello + frames({Message::write(1, 2)}),
         "unknown type 79 from the server"},
        {"an unknown type", From::Client, hello + std::string("Z\x00\x00", 3), "unknown type 90"},
        {"a Write too long", From::Client, hello + std::string("O\x04\x00\x01\x02\x03\x04", 7),
         "type 79 that is 4 bytes long"},
        {"a Heartbeat with a payload", From::Client, hello + std::string("B\x01\x00x", 4),
         "type 66 that is 1 bytes long"},
        {"an Error longer than allowed", From::Server, hello + std::string("E\x01\x04", 3),
         "type 69 that is 1025 bytes long"},
    };
    for (const Case& c : cases) {
        // The reason must be the same whether the bytes come singly or all at once.
        for (const std::size_t step : {std::size_t{1}, c.bytes.size()}) {
            try {
                decoded(c.from, c.bytes, step);
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const ProtocolError& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                    << c.what << ": " << e.what();
            }
        }
    }
}

TEST(LinkProtocol, TwoSidesAgreeOnTheNewestVersionBothSpeak) {
    EXPECT_EQ(agreedVersion(kOldestVersion, kNewestVersion), kNewestVersion);
    // The peer's range may reach past both ends of ours; the highest version in common wins.
    EXPECT_EQ(agreedVersion(0, 100), kNewestVersion);
    EXPECT_EQ(agreedVersion(kNewestVersion + 1, kNewestVersion + 5), std::nullopt);
    EXPECT_EQ(agreedVersion(0, kOldestVersion - 1), std::nullopt);
    // A range whose oldest exceeds its newest contains no version, so there is nothing to agree
    // on.
    EXPECT_EQ(agreedVersion(5, 3), std::nullopt);
}

}  // namespace
