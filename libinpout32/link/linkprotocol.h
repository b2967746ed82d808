// SPDX-License-Identifier: MIT
// The link protocol between the port library's ssh: backend (the client) and `parport serve` (the
// server), over the standard input and output of ssh: framed binary messages, both ways.
//
// A frame is its type (one byte), the length of its payload (two bytes, least significant first)
// and the payload; numbers in payloads are little-endian too. Each side's first frame is a Hello:
// the magic, then the oldest and the newest version of the protocol it speaks. Both then speak the
// newest version they share; when they share none, the server says so in an Error frame and ends,
// and the client says so to its program. Hello and Error keep their form in every version, so
// that any two releases can tell each other apart.
//
// Nothing here trusts the peer: a frame longer than kMaxPayload, a type that does not travel in
// that direction, a payload of the wrong length or a first frame that is not a Hello is refused
// with a ProtocolError, and a Decoder never holds more than one frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace portlib::link {

inline constexpr std::uint16_t kOldestVersion = 1;
inline constexpr std::uint16_t kNewestVersion = 1;

// The client sends a Heartbeat this often; the server takes a link that has said nothing for
// kServerPatience as lost.
inline constexpr std::chrono::milliseconds kHeartbeatInterval{1000};
inline constexpr std::chrono::milliseconds kServerPatience{3000};

// The magic that opens every Hello.
inline constexpr std::string_view kMagic{"\x89parport", 8};

// The longest payload of any frame: an Error's text.
inline constexpr std::size_t kMaxPayload = 1024;
inline constexpr std::size_t kHeaderSize = 3;

enum class Type : std::uint8_t {
    Hello = 'H',      // both ways: magic, oldest and newest version (two bytes each)
    Ready = 'R',      // server: the device is open and served; nothing else
    Watch = 'W',      // client: address (2): send its value now, and every change from now on
    Value = 'V',      // server: address (2), value (1), the client's writes applied so far (4)
    Write = 'O',      // client: address (2), value (1)
    Heartbeat = 'B',  // client: still here (every second); server: the same, back at once
    Goodbye = 'G',    // client: an orderly end: leave the registers as they are
    Error = 'E',      // server: a text (up to kMaxPayload bytes): why it ends
};

// Which side sent a frame.
enum class From { Client, Server };

struct Message {
    Type type = Type::Heartbeat;
    std::uint16_t address = 0;  // Watch, Value, Write
    std::uint8_t value = 0;     // Value, Write
    std::uint32_t applied = 0;  // Value
    std::uint16_t oldest = 0;   // Hello
    std::uint16_t newest = 0;   // Hello
    std::string text;           // Error

    static Message of(Type type) { return {type, 0, 0, 0, 0, 0, {}}; }
    static Message hello() { return {Type::Hello, 0, 0, 0, kOldestVersion, kNewestVersion, {}}; }
    static Message watch(std::uint16_t address) { return {Type::Watch, address, 0, 0, 0, 0, {}}; }
    static Message write(std::uint16_t address, std::uint8_t value) {
        return {Type::Write, address, value, 0, 0, 0, {}};
    }
    static Message valueOf(std::uint16_t address, std::uint8_t value, std::uint32_t applied) {
        return {Type::Value, address, value, applied, 0, 0, {}};
    }
    static Message error(std::string text) { return {Type::Error, 0, 0, 0, 0, 0, std::move(text)}; }
    friend bool operator==(const Message&, const Message&) = default;
};

// A peer that does not speak the protocol, or breaks it. what() says how.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends the frame of message to out. An Error's text is cut to kMaxPayload bytes.
void encode(const Message& message, std::string& out);

// The version two sides speak, given the oldest and newest of each; none when they share none.
std::optional<std::uint16_t> agreedVersion(std::uint16_t oldest, std::uint16_t newest);

// Why two sides that share no version cannot talk, told by one of them: "HERE speaks versions
// 1 to 3 of the link protocol and THERE version 4: install the same release ...", where oldest
// and newest are the versions the other side speaks.
std::string versionMismatch(const std::string& here, const std::string& there, std::uint16_t oldest,
                            std::uint16_t newest);

// Splits the byte stream one side sends into messages.
class Decoder {
public:
    explicit Decoder(From from) : from_(from) {}

    // Takes the next bytes of the stream and hands each whole message to handle, in order; keeps
    // the start of a frame that has not arrived whole. Throws ProtocolError at the first byte
    // that breaks the protocol; the decoder must not be used after that.
    void feed(std::string_view bytes, const std::function<void(const Message&)>& handle);

    // Whether the first frame, the peer's Hello, has arrived.
    bool greeted() const { return greeted_; }

private:
    void checkHeader() const;
    Message decode() const;

    From from_;
    bool greeted_ = false;
    std::string frame_;  // the frame being received: at most kHeaderSize + kMaxPayload bytes
};

}  // namespace portlib::link
