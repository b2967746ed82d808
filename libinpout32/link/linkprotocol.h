// SPDX-License-Identifier: MIT
// The link protocol between the port library's ssh: backend (the client) and `parport serve` (the
// server), over the standard input and output of ssh: framed binary messages, both ways.
//
// A frame is its type (one byte), the length of its payload (two bytes, least significant first)
// and the payload: the fields that kFrames lists for its type, in that order, numbers
// little-endian too. Each side's first frame is a Hello: the magic, then the oldest and the
// newest version of the protocol it speaks. Both then speak the newest version they share; when
// they share none, the server says so in an Error frame and ends, and the client says so to its
// program. Hello and Error keep their form in every version, so that any two releases can tell
// each other apart.
//
// Nothing here trusts the peer: a frame longer than kMaxPayload, a type that does not travel in
// that direction, a payload of the wrong length or a first frame that is not a Hello is refused
// with a ProtocolError, and a Decoder never holds more than one frame.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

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

// A frame's first byte.
enum class Type : std::uint8_t {
    Hello = 'H',
    Ready = 'R',
    Watch = 'W',
    Value = 'V',
    Write = 'O',
    Heartbeat = 'B',
    Goodbye = 'G',
    Error = 'E',
};

// Which side sent a frame.
enum class From { Client, Server };

// Which way a type of frame travels.
enum class Way : std::uint8_t { ToServer, ToClient, Both };

// The fields of the payloads. Each but the magic is the member of Message of the same name.
enum class Field : std::uint8_t {
    Magic,    // kMagic
    Oldest,   // the oldest version of the protocol the sender speaks
    Newest,   // the newest
    Address,  // a register's address
    Value,    // a register's value
    Applied,  // how many of the client's writes the server has applied so far
    Text,     // why the server ends: the rest of the payload
};

// A field's size on the wire; a Text's is its most.
constexpr std::size_t sizeOf(Field field) {
    switch (field) {
        case Field::Magic:
            return kMagic.size();
        case Field::Value:
            return 1;
        case Field::Oldest:
        case Field::Newest:
        case Field::Address:
            return 2;
        case Field::Applied:
            return 4;
        case Field::Text:
            return kMaxPayload;
    }
    return 0;
}

// One type of frame: the way it travels and its payload's fields, in the order they travel.
struct FrameForm {
    constexpr FrameForm(Type frameType, Way frameWay, std::initializer_list<Field> payload)
        : type(frameType), way(frameWay) {
        for (const Field field : payload) fields[count++] = field;
    }
    constexpr std::span<const Field> payload() const { return {fields.data(), count}; }
    // Whether a frame of this type may come from that side.
    constexpr bool travelsFrom(From from) const {
        return way == Way::Both || (way == Way::ToServer) == (from == From::Client);
    }

    Type type;
    Way way;
    std::array<Field, 3> fields{};
    std::size_t count = 0;
};

// The protocol's frames.
inline constexpr std::array kFrames = {
    // Each side's first frame, and only that.
    FrameForm{Type::Hello, Way::Both, {Field::Magic, Field::Oldest, Field::Newest}},
    // The device is open and served.
    FrameForm{Type::Ready, Way::ToClient, {}},
    // Send the register's value now, and every change from now on.
    FrameForm{Type::Watch, Way::ToServer, {Field::Address}},
    // A watched register's value, and the client's writes applied when it was read.
    FrameForm{Type::Value, Way::ToClient, {Field::Address, Field::Value, Field::Applied}},
    // Write the value to the register.
    FrameForm{Type::Write, Way::ToServer, {Field::Address, Field::Value}},
    // The client: still here (every kHeartbeatInterval); the server: the same, back at once.
    FrameForm{Type::Heartbeat, Way::Both, {}},
    // An orderly end: leave the registers as they are.
    FrameForm{Type::Goodbye, Way::ToServer, {}},
    // Why the server ends, up to kMaxPayload bytes.
    FrameForm{Type::Error, Way::ToClient, {Field::Text}},
};

// The form of the type whose first byte is type; none for a byte that is no type.
constexpr const FrameForm* formOf(std::uint8_t type) {
    for (const FrameForm& form : kFrames)
        if (static_cast<std::uint8_t>(form.type) == type) return &form;
    return nullptr;
}
// The form of type; throws std::invalid_argument for a value that is no type.
constexpr const FrameForm& formOf(Type type) {
    for (const FrameForm& form : kFrames)
        if (form.type == type) return form;
    throw std::invalid_argument("not a type of frame");
}

// What the encoder and the decoder take for granted: the magic opens a payload, a text ends it,
// and every payload fits.
static_assert([] {
    for (const FrameForm& form : kFrames) {
        const std::span<const Field> payload = form.payload();
        std::size_t size = 0;
        for (std::size_t at = 0; at < payload.size(); ++at) {
            if (payload[at] == Field::Magic && at != 0) return false;
            if (payload[at] == Field::Text && at + 1 != payload.size()) return false;
            size += sizeOf(payload[at]);
        }
        if (size > kMaxPayload) return false;
    }
    return true;
}());

struct Message {
    Type type = Type::Heartbeat;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    std::uint32_t applied = 0;
    std::uint16_t oldest = 0;
    std::uint16_t newest = 0;
    std::string text;

    // A message of type whose fields, the magic aside, are values in the order kFrames lists
    // them: a number for a number, a std::string for a text.
    template <Type frame, typename... Values>
    static Message make(Values... values);

    static Message of(Type type) { return {type, 0, 0, 0, 0, 0, {}}; }
    static Message hello() { return make<Type::Hello>(kOldestVersion, kNewestVersion); }
    static Message watch(std::uint16_t address) { return make<Type::Watch>(address); }
    static Message write(std::uint16_t address, std::uint8_t value) {
        return make<Type::Write>(address, value);
    }
    static Message valueOf(std::uint16_t address, std::uint8_t value, std::uint32_t applied) {
        return make<Type::Value>(address, value, applied);
    }
    static Message error(std::string text) { return make<Type::Error>(std::move(text)); }
    friend bool operator==(const Message&, const Message&) = default;
};

// Calls use with the member of message that field fills; the magic fills none.
template <typename M, typename Use>
void withMember(M& message, Field field, Use&& use) {
    switch (field) {
        case Field::Magic:
            return;
        case Field::Oldest:
            return use(message.oldest);
        case Field::Newest:
            return use(message.newest);
        case Field::Address:
            return use(message.address);
        case Field::Value:
            return use(message.value);
        case Field::Applied:
            return use(message.applied);
        case Field::Text:
            return use(message.text);
    }
}

template <Type frame, typename... Values>
Message Message::make(Values... values) {
    constexpr std::span<const Field> payload = formOf(frame).payload();
    constexpr auto fits = [payload] {
        const std::array<bool, sizeof...(Values)> texts{std::is_same_v<Values, std::string>...};
        const std::span<const Field> fields =
            !payload.empty() && payload[0] == Field::Magic ? payload.subspan(1) : payload;
        if (fields.size() != texts.size()) return false;
        for (std::size_t at = 0; at < texts.size(); ++at)
            if ((fields[at] == Field::Text) != texts[at]) return false;
        return true;
    };
    static_assert(fits(), "the values must be the fields that kFrames lists for the type");
    Message message = of(frame);
    std::size_t at = 0;
    const auto fill = [&](auto&& given) {
        if (payload[at] == Field::Magic) ++at;
        withMember(message, payload[at++], [&](auto& member) {
            using Member = std::remove_reference_t<decltype(member)>;
            using Given = std::remove_cvref_t<decltype(given)>;
            if constexpr (std::is_same_v<Member, std::string> == std::is_same_v<Given, std::string>)
                member = static_cast<Member>(std::move(given));
        });
    };
    (fill(std::move(values)), ...);
    return message;
}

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
