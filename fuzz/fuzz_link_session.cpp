// SPDX-License-Identifier: MIT
// What a client of parport serve may send: any bytes, cut anywhere, polled between the pieces. The
// session must never crash, never reach the port but through its backend (a stand-in that serves
// 0x378 to 0x37A only, as a chosen port does, and refuses the rest), always answer in frames a
// client can decode, and say nothing more once it has ended.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "libinpout32/link/linksession.h"

namespace {

using portlib::link::Session;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz_link_session: %s\n", what);
    std::abort();
}

class ThreeRegisters final : public portlib::Backend {
public:
    std::uint8_t read(std::uint16_t address) override { return at(address); }
    void write(std::uint16_t address, std::uint8_t value) override { at(address) = value; }
    portlib::Keeping keeping() const override { return {portlib::Keeping::Way::Unkept}; }

private:
    std::uint8_t& at(std::uint16_t address) {
        if (address < 0x378 || address > 0x37A) throw std::invalid_argument("not served");
        return registers_[address - 0x378];
    }
    std::array<std::uint8_t, 3> registers_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte sets how the rest is cut: pieces of 1 to 256 bytes.
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    Session session([] { return std::make_unique<ThreeRegisters>(); });
    std::string out = Session::greeting();
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const bool ended =
            session.state() == Session::State::Goodbye || session.state() == Session::State::Failed;
        const std::size_t before = out.size();
        session.receive(input.substr(at, piece), out);
        session.poll(out);
        if (ended && out.size() != before) broken("an ended session answered");
        // Each message of the client (3 bytes at least) brings at most one frame back, a Value
        // (10 bytes) being the longest; a poll one Value per watched register; an Error ends the
        // session.
        if (out.size() - before > (piece / 3 + 1) * 10 + 3 * 10 + 3 + portlib::link::kMaxPayload)
            broken("more came back than was asked");
    }
    session.zero();

    // Everything sent is what a client can read.
    portlib::link::Decoder client(portlib::link::From::Server);
    try {
        client.feed(out, [](const portlib::link::Message&) {});
    } catch (const portlib::link::ProtocolError& e) {
        std::fprintf(stderr, "fuzz_link_session: %s\n", e.what());
        broken("the session sent what a client cannot read");
    }
    return 0;
}
