// SPDX-License-Identifier: MIT
// Where the message for a port library that cannot be loaded says the loader looked: the folders
// of LD_LIBRARY_PATH as the loader reads them, then the program's run path and the system's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "port/loadersearch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// LD_LIBRARY_PATH set to value (unset for none) while the object lives.
class LibraryPath {
public:
    explicit LibraryPath(const std::optional<std::string>& value) {
        if (const char* now = std::getenv("LD_LIBRARY_PATH")) before_ = now;
        if (value)
            ::setenv("LD_LIBRARY_PATH", value->c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }
    ~LibraryPath() {
        if (before_)
            ::setenv("LD_LIBRARY_PATH", before_->c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }
    LibraryPath(const LibraryPath&) = delete;
    LibraryPath& operator=(const LibraryPath&) = delete;

private:
    std::optional<std::string> before_;
};

TEST(LoaderSearch, NamesTheFoldersOfTheLibraryPathAsTheLoaderReadsThem) {
    const std::string origin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        std::optional<std::string> value;
        std::string folders;  // empty: LD_LIBRARY_PATH is not named
    };
    for (const Case& c :
         {Case{std::nullopt, ""}, Case{"", ""},
          Case{"/opt/a/../lib", "/opt/lib (LD_LIBRARY_PATH), "},
          Case{"/opt/lib::",
               "/opt/lib, the current folder, the current folder "
               "(LD_LIBRARY_PATH), "},
          Case{"$ORIGIN/lib:${ORIGIN}/../x",
               origin + "/lib, " +
                   std::filesystem::path(origin + "/../x").lexically_normal().string() +
                   " (LD_LIBRARY_PATH), "}}) {
        LibraryPath path(c.value);
        const std::string text = inpout::whereToInstall();
        const std::string row = c.value.value_or("(unset)");
        EXPECT_THAT(text, StartsWith(". The loader looked in " + c.folders)) << row;
        if (c.folders.empty()) {
            EXPECT_THAT(text, Not(HasSubstr("LD_LIBRARY_PATH)"))) << row;
        }
        EXPECT_THAT(text, HasSubstr("then in the system's library folders: install it in one of "
                                    "them, or add the folder that holds it to LD_LIBRARY_PATH."))
            << row;
    }
}

}  // namespace
