// SPDX-License-Identifier: MIT
#include "libinpout32/link/linkprotocol.h"

#include <algorithm>
#include <type_traits>

namespace portlib::link {

namespace {

// The length of a payload of form, up to its text if it ends in one.
std::size_t fixedLength(const FrameForm& form) {
    std::size_t length = 0;
    // A text is left out because sizeOf gives its maximum, not its length: a Value comes to 2 + 1
    // + 4 = 7, an Error to 0.
    for (const Field field : form.payload())
        if (field != Field::Text) length += sizeOf(field);
    return length;
}

bool endsInText(const FrameForm& form) {
    // back() on an empty span is undefined, and forms such as Ready have no fields, so the count
    // is tested first.
    return form.count > 0 && form.payload().back() == Field::Text;
}

// Appends the size lowest bytes of number, least significant first.
void putNumber(std::string& out, std::uint32_t number, std::size_t size) {
    // For 300 in two bytes this appends 0x2C, then 0x01; bits above size bytes are dropped.
    for (std::size_t byte = 0; byte < size; ++byte)
        out += static_cast<char>(number >> (8 * byte) & 0xFF);
}

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    // Where char is signed, a byte such as 0x89 would otherwise widen to 0xFFFFFF89 and spoil the
    // OR in getNumber.
    return static_cast<std::uint8_t>(bytes[at]);
}

// The number of size bytes at bytes[at], least significant first.
std::uint32_t getNumber(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t number = 0;
    for (std::size_t byte = 0; byte < size; ++byte)
        number |= static_cast<std::uint32_t>(byteAt(bytes, at + byte)) << (8 * byte);
    return number;
}

// The frame every Hello starts with, up to its versions.
std::string helloStart() {
    std::string start;
    encode(Message::hello(), start);
    // Keeps 3 + 8 = 11 bytes: type, length and magic. The versions stay out of the comparison, so
    // a peer with other versions still gets its Hello decoded.
    start.resize(kHeaderSize + kMagic.size());
    return start;
}

}  // namespace

void encode(const Message& message, std::string& out) {
    std::string payload;
    // The cast picks the overload that returns null instead of throwing; a type without a form is
    // sent with an empty payload.
    if (const FrameForm* form = formOf(static_cast<std::uint8_t>(message.type))) {
        for (const Field field : form->payload()) {
            if (field == Field::Magic) payload += kMagic;
            withMember(message, field, [&](const auto& member) {
                // The static_assert on kFrames keeps this subtraction from wrapping, and the cut
                // keeps the length within its two bytes.
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>)
                    payload += std::string_view(member).substr(0, kMaxPayload - payload.size());
                else
                    putNumber(payload, member, sizeOf(field));
            });
        }
    }
    out += static_cast<char>(message.type);
    putNumber(out, static_cast<std::uint32_t>(payload.size()), 2);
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
    // Intersects the two ranges. With 1 to 1 here, a peer's 1 to 3 gives 1, while 2 to 3 gives low
    // 2 and high 1, so none; a reversed range gives none too.
    const std::uint16_t low = std::max(oldest, kOldestVersion);
    const std::uint16_t high = std::min(newest, kNewestVersion);
    if (low > high) return std::nullopt;
    return high;
}

void Decoder::feed(std::string_view bytes, const std::function<void(const Message&)>& handle) {
    static const std::string hello = helloStart();
    while (!bytes.empty()) {
        // frame_ may hold part of a header or of a payload from an earlier call, so each pass
        // resumes where the last bytes ended.
        if (frame_.size() < kHeaderSize) {
            const std::size_t take = std::min(kHeaderSize - frame_.size(), bytes.size());
            frame_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (frame_.size() < kHeaderSize) {
                // Compares even one or two bytes, so that stray output is refused without waiting
                // for a whole header.
                if (!greeted_ && !hello.starts_with(frame_))
                    throw ProtocolError("its first output is not the link's greeting");
                return;
            }
            // Runs once per frame, before any payload is stored; this is what bounds frame_.
            checkHeader();
        }
        const std::size_t size = kHeaderSize + getNumber(frame_, 1, 2);
        // For an empty payload this is 0, so a Heartbeat is handled in the same pass even when
        // bytes has run out.
        const std::size_t take = std::min(size - frame_.size(), bytes.size());
        frame_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (!greeted_ && !frame_.starts_with(std::string_view(hello).substr(0, frame_.size())))
            throw ProtocolError("its first output is not the link's greeting");
        if (frame_.size() < size) return;
        const Message message = decode();
        // The frame is cleared and greeted_ set before handle runs, so the handler already sees
        // greeted() as true for the Hello, and an exception from it leaves no finished frame
        // behind.
        frame_.clear();
        greeted_ = true;
        handle(message);
    }
}

void Decoder::checkHeader() const {
    const std::uint8_t type = byteAt(frame_, 0);
    const std::size_t size = getNumber(frame_, 1, 2);
    if (!greeted_ && type != static_cast<std::uint8_t>(Type::Hello))
        throw ProtocolError("its first output is not the link's greeting");
    const FrameForm* form = formOf(type);
    if (!form || !form->travelsFrom(from_))
        throw ProtocolError("a message of unknown type " + std::to_string(type) + " from the " +
                            (from_ == From::Client ? "client" : "server"));
    const std::size_t fixed = fixedLength(*form);
    // A Value must be exactly 7 bytes; an Error may be anything from 0 to kMaxPayload.
    if (endsInText(*form) ? size < fixed || size > kMaxPayload : size != fixed)
        throw ProtocolError("a message of type " + std::to_string(type) + " that is " +
                            std::to_string(size) + " bytes long");
    if (greeted_ && type == static_cast<std::uint8_t>(Type::Hello))
        throw ProtocolError("a second greeting");
}

// Needs a whole frame that checkHeader has passed: the reads below check no bounds, and formOf
// throws for an unknown type.
Message Decoder::decode() const {
    const std::string_view payload = std::string_view(frame_).substr(kHeaderSize);
    Message message = Message::of(static_cast<Type>(byteAt(frame_, 0)));
    std::size_t at = 0;
    for (const Field field : formOf(message.type).payload()) {
        withMember(message, field, [&](auto& member) {
            using Member = std::remove_reference_t<decltype(member)>;
            if constexpr (std::is_same_v<Member, std::string>)
                member = payload.substr(at);
            else
                member = static_cast<Member>(getNumber(payload, at, sizeOf(field)));
        });
        // The magic fills no member but still moves at on, so a Hello's versions are read at 8 and
        // 10. A text moves it past the end, which is harmless because no field follows.
        at += sizeOf(field);
    }
    return message;
}

}  // namespace portlib::link
