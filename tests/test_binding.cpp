// SPDX-License-Identifier: MIT
// The binding of Inp32 and Out32 by name: through our port library on a simulated port, and the
// reports for a library that is missing, lacks a function or refuses the port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "libinpout32/sim/simport.h"
#include "port/inpout.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using inpout::Library;
using inpout::PortError;

// The message of the PortError that body throws; fails the test when it throws none.
std::string messageOf(const std::function<void()>& body) {
    return testing_support::errorOf<PortError>(body).text;
}
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One simulated port for the whole process: the library opens its backend once.
class OurLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir;
        ::setenv("INPOUT32_DEVICE", ("sim:" + dir_->file("space")).c_str(), 1);
        library_ = new Library(INPOUT32_LIBRARY_PATH);
    }
    static void TearDownTestSuite() {
        delete library_;
        delete dir_;
    }
    static inline testing_support::TempDir* dir_ = nullptr;
    static inline Library* library_ = nullptr;
};

TEST_F(OurLibrary, KeepsTheLow8BitsAtTheUnsignedAddress) {
    struct Case {
        std::int16_t port, value, read;
    };
    for (const Case& c : {Case{888, 0x1FF, 255}, Case{888, -1, 255}, Case{888, 256, 0},
                          Case{888, 37, 37}, Case{-1, 7, 7}, Case{0, 128, 128}}) {
        library_->out(c.port, c.value);
        EXPECT_EQ(library_->inp(c.port), c.read) << c.port << " " << c.value;
    }
    portlib::SimPort file(dir_->file("space"));
    EXPECT_EQ(file.read(65535), 7);  // address -1 is 65535
}

TEST_F(OurLibrary, SeesWritesMadeByAnotherHandleOnTheSameFile) {
    portlib::SimPort other(dir_->file("space"));
    other.write(888, 0x81);
    EXPECT_EQ(library_->inp(888), 0x81);
    library_->out(888, 0x18);
    EXPECT_EQ(other.read(888), 0x18);
}

TEST(Binding, AMissingLibraryIsReportedWithItsName) {
    Library missing("/nonexistent/folder/libinpout32.so");
    const std::string message = messageOf([&] { missing.out(888, 0); });
    EXPECT_TRUE(contains(message, "cannot load the port library")) << message;
    EXPECT_TRUE(contains(message, "/nonexistent/folder/libinpout32.so")) << message;
    EXPECT_TRUE(contains(message, "No such file")) << message;
}

TEST(Binding, AMissingFunctionIsReportedAtItsFirstCall) {
    Library partial(FAKE_WITHOUT_OUT32_PATH);
    // Each function is bound at its own first call: Inp32 works, and this library has no
    // failure report, so it is taken at its word.
    EXPECT_EQ(partial.inp(888), 0x5A);
    const std::string message = messageOf([&] { partial.out(888, 0); });
    EXPECT_TRUE(contains(message, "has no function Out32")) << message;
}

TEST(Binding, ALibraryThatRefusesThePortIsReportedWithItsReason) {
    Library refusing(FAKE_REFUSES_PATH);
    const std::string message = messageOf([&] { refusing.out(888, 5); });
    EXPECT_TRUE(contains(message, "writing 5 to I/O address 888 (0x378)")) << message;
    EXPECT_TRUE(contains(message, "the test device refuses every access")) << message;
    EXPECT_TRUE(contains(messageOf([&] { refusing.inp(888); }), "reading I/O address 888"));
}

// The binding's words and the library's reason name the same address: one spelling for both.
TEST(Binding, AFailureSpellsEachAddressOneWay) {
    Library refusing(FAKE_REFUSES_PATH);
    for (const std::string& message :
         {messageOf([&] { refusing.out(888, 0); }), messageOf([&] { refusing.inp(888); })}) {
        const std::regex hex("0[xX][0-9a-fA-F]+");
        std::vector<std::string> spellings;
        for (auto it = std::sregex_iterator(message.begin(), message.end(), hex);
             it != std::sregex_iterator(); ++it)
            spellings.push_back(it->str());
        EXPECT_EQ(spellings, (std::vector<std::string>{"0x378", "0x378"})) << message;
    }
}

}  // namespace
