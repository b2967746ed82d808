// SPDX-License-Identifier: MIT
#include "libinpout32/link/linkprotocol.h"

#include <algorithm>

namespace portlib::link {

namespace {

constexpr std::size_t kHelloSize = kMagic.size() + 4;

// The payload length of a type in the direction it travels: exact, or up to kMaxPayload for an
// Error; none for a type that does not travel that way.
struct Length {
    std::size_t size;
    bool upTo;
};

std::optional<Length> lengthOf(std::uint8_t type, From from) {
    const bool client = from == From::Client;
    switch (static_cast<Type>(type)) {
        case Type::Hello:
            return Length{kHelloSize, false};
        case Type::Heartbeat:
            return Length{0, false};
        case Type::Watch:
            return client ? std::optional(Length{2, false}) : std::nullopt;
        case Type::Write:
            return client ? std::optional(Length{3, false}) : std::nullopt;
        case Type::Goodbye:
            return client ? std::optional(Length{0, false}) : std::nullopt;
        case Type::Ready:
            return client ? std::nullopt : std::optional(Length{0, false});
        case Type::Value:
            return client ? std::nullopt : std::optional(Length{7, false});
        case Type::Error:
            return client ? std::nullopt : std::optional(Length{kMaxPayload, true});
    }
    return std::nullopt;
}

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint16_t get16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(byteAt(bytes, at) | byteAt(bytes, at + 1) << 8);
}

std::uint32_t get32(std::string_view bytes, std::size_t at) {
    return get16(bytes, at) | static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}

// The frame every Hello starts with, up to its versions.
std::string helloStart() {
    std::string start;
    start += static_cast<char>(Type::Hello);
    put16(start, kHelloSize);
    start += kMagic;
    return start;
}

}  // namespace

void encode(const Message& message, std::string& out) {
    std::string payload;
    switch (message.type) {
        case Type::Hello:
            payload += kMagic;
            put16(payload, message.oldest);
            put16(payload, message.newest);
            break;
        case Type::Watch:
            put16(payload, message.address);
            break;
        case Type::Write:
            put16(payload, message.address);
            payload += static_cast<char>(message.value);
            break;
        case Type::Value:
            put16(payload, message.address);
            payload += static_cast<char>(message.value);
            put32(payload, message.applied);
            break;
        case Type::Error:
            payload = message.text.substr(0, kMaxPayload);
            break;
        case Type::Ready:
        case Type::Heartbeat:
        case Type::Goodbye:
            break;
    }
    out += static_cast<char>(message.type);
    put16(out, static_cast<std::uint16_t>(payload.size()));
    out += payload;
}

std::string versionMismatch(const std::string& here, const std::string& there, std::uint16_t oldest,
                            std::uint16_t newest) {
    const auto versions = [](std::uint16_t low, std::uint16_t high) {
        return low == high ? "version " + std::to_string(low)
                           : "versions " + std::to_string(low) + " to " + std::to_string(high);
    };
    return here + " speaks " + versions(kOldestVersion, kNewestVersion) +
           " of the link protocol and " + there + " " + versions(oldest, newest) +
           ": install the same release of puerto-paralelo on both machines";
}

std::optional<std::uint16_t> agreedVersion(std::uint16_t oldest, std::uint16_t newest) {
    const std::uint16_t low = std::max(oldest, kOldestVersion);
    const std::uint16_t high = std::min(newest, kNewestVersion);
    if (low > high) return std::nullopt;
    return high;
}

void Decoder::feed(std::string_view bytes, const std::function<void(const Message&)>& handle) {
    static const std::string hello = helloStart();
    while (!bytes.empty()) {
        if (frame_.size() < kHeaderSize) {
            const std::size_t take = std::min(kHeaderSize - frame_.size(), bytes.size());
            frame_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (frame_.size() < kHeaderSize) {
                if (!greeted_ && !hello.starts_with(frame_))
                    throw ProtocolError("its first output is not the link's greeting");
                return;
            }
            checkHeader();
        }
        const std::size_t size = kHeaderSize + get16(frame_, 1);
        const std::size_t take = std::min(size - frame_.size(), bytes.size());
        frame_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (!greeted_ && !frame_.starts_with(std::string_view(hello).substr(0, frame_.size())))
            throw ProtocolError("its first output is not the link's greeting");
        if (frame_.size() < size) return;
        const Message message = decode();
        frame_.clear();
        greeted_ = true;
        handle(message);
    }
}

void Decoder::checkHeader() const {
    const std::uint8_t type = byteAt(frame_, 0);
    const std::size_t size = get16(frame_, 1);
    if (!greeted_ && type != static_cast<std::uint8_t>(Type::Hello))
        throw ProtocolError("its first output is not the link's greeting");
    const auto length = lengthOf(type, from_);
    if (!length)
        throw ProtocolError("a message of unknown type " + std::to_string(type) + " from the " +
                            (from_ == From::Client ? "client" : "server"));
    if (length->upTo ? size > length->size : size != length->size)
        throw ProtocolError("a message of type " + std::to_string(type) + " that is " +
                            std::to_string(size) + " bytes long");
    if (greeted_ && type == static_cast<std::uint8_t>(Type::Hello))
        throw ProtocolError("a second greeting");
}

Message Decoder::decode() const {
    const std::string_view payload = std::string_view(frame_).substr(kHeaderSize);
    Message message;
    message.type = static_cast<Type>(byteAt(frame_, 0));
    switch (message.type) {
        case Type::Hello:
            message.oldest = get16(payload, kMagic.size());
            message.newest = get16(payload, kMagic.size() + 2);
            break;
        case Type::Watch:
            message.address = get16(payload, 0);
            break;
        case Type::Write:
            message.address = get16(payload, 0);
            message.value = byteAt(payload, 2);
            break;
        case Type::Value:
            message.address = get16(payload, 0);
            message.value = byteAt(payload, 2);
            message.applied = get32(payload, 3);
            break;
        case Type::Error:
            message.text = std::string(payload);
            break;
        case Type::Ready:
        case Type::Heartbeat:
        case Type::Goodbye:
            break;
    }
    return message;
}

}  // namespace portlib::link
