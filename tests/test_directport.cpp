// SPDX-License-Identifier: MIT
// Direct I/O's limits: the bases direct:BASE accepts, the registers it reaches, and the control
// registers whose data-direction bit it keeps clear. Checked without touching a real port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libinpout32/parallel/directport.h"
#include "libinpout32/parallel/parportinfo.h"
#include "support/errors.h"
#include "support/proctree.h"

namespace {

using namespace portlib;
using ::testing::HasSubstr;
using testing_support::errorOf;
using testing_support::ProcTree;

// An address and what a check of it should answer.
struct AddressCase {
    std::uint16_t address;
    bool expected;
};

// direct:BASE reaches only a parallel port: a legacy base, or one the kernel lists.
TEST(DirectBase, OnlyTheBaseOfAParallelPort) {
    const std::vector<ParportInfo> ports = {{0, 0xD010, 0xD000}};
    for (const std::uint16_t base : {0x378, 0x278, 0x3BC, 0xD010})
        EXPECT_NO_THROW(requireParallelPortBase(base, ports, "direct")) << hexAddress(base);
    for (const std::uint16_t base : {0x379, 0x3F8, 0xD000, 0xD011, 0x60}) {
        const auto e = errorOf([&] { requireParallelPortBase(base, ports, "INPOUT32_DEVICE=x"); });
        EXPECT_EQ(e.code, EINVAL) << hexAddress(base);
        EXPECT_THAT(e.what(), HasSubstr("INPOUT32_DEVICE=x: " + hexAddress(base) +
                                   " is not the base address of a parallel port: Invalid "
                                   "argument; give one of 0x378, 0x278, 0x3bc, 0xd010"));
    }
}

// Every way to direct I/O (auto, direct, direct:BASE) keeps the data-direction bit clear at the
// control register of each parallel port it may reach: the legacy ones and those the kernel lists.
TEST(DirectPort, KnowsTheControlRegisterOfEveryParallelPort) {
    ProcTree proc;
    proc.addPort(0, "53264\t54288\n");  // a card at 0xd010, its extended registers at 0xd410
    const auto ports = listParports(proc.root());
    const AddressCase controls[] = {{0x37A, true},   {0x27A, true},   {0x3BE, true},
                                    {0xD012, true},  {0x378, false},  {0x379, false},
                                    {0x37B, false},  {0xD010, false}, {0xD011, false},
                                    {0xD412, false}, {0x77A, false},  {0x2, false}};
    for (const AddressCase c : controls)
        EXPECT_EQ(isParallelPortControl(c.address, ports), c.expected) << hexAddress(c.address);
    // Without the kernel's list, the legacy ports only.
    EXPECT_FALSE(isParallelPortControl(0xD012, {}));
    EXPECT_TRUE(isParallelPortControl(0x27A, {}));
}

// Direct I/O reaches the registers of parallel ports and nothing else: a program with
// CAP_SYS_RAWIO for its port must not open the rest of the I/O space to its users.
TEST(DirectPort, ReachesParallelPortRegistersOnly) {
    ProcTree proc;
    proc.addPort(0, "888\t1912\n");
    proc.addPort(1, "53248\t54272\n");  // a card at 0xd000, its extended registers at 0xd400
    const auto ports = listParports(proc.root());
    const AddressCase registers[] = {
        {0x378, true},  {0x37A, true},   {0x37B, false}, {0x377, false}, {0x778, true},
        {0x77A, true},  {0x77B, false},  {0x278, true},  {0x67A, true},  {0x3BC, true},
        {0x3BE, true},  {0x7BC, true},   {0xD000, true}, {0xD002, true}, {0xD003, false},
        {0xD400, true}, {0xD403, false}, {0x80, false},  {0xCF8, false}, {0xCFC, false},
        {0x1F0, false}, {0x0, false},    {0xFFFF, false}};
    for (const AddressCase c : registers)
        EXPECT_EQ(isParallelPortRegister(c.address, ports), c.expected) << hexAddress(c.address);
    // Without the kernel's list, the legacy ports only.
    EXPECT_TRUE(isParallelPortRegister(0x27A, {}));
    EXPECT_FALSE(isParallelPortRegister(0xD000, {}));

    // Refused before the kernel is asked: reads only, so that a broken check run as root would
    // still change nothing.
    for (std::uint16_t address : {0x80, 0xCF8}) {
        const auto e = errorOf([&] { DirectPort(proc.root()).read(address); });
        EXPECT_EQ(e.code, EACCES) << hexAddress(address);
        EXPECT_THAT(e.what(), HasSubstr("no direct I/O at " + hexAddress(address) +
                                   ": it is not a register of a parallel port (direct I/O "
                                   "reaches 0x378-0x37a, 0x778-0x77a, 0x278-0x27a"));
        EXPECT_THAT(e.what(), HasSubstr("0xd000-0xd002, 0xd400-0xd402 only)"));
    }
}

}  // namespace
