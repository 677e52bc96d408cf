// A large file a rename replaced is freed behind the store, and none is kept for good.
#include "FreeBehind.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using storagesvc::platform::FreeBehind;

void WriteFile(const fs::path& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

bool IsOpen(std::intptr_t fd) { return fcntl(static_cast<int>(fd), F_GETFD) != -1; }

TEST(FreeBehind, HoldsOnlyLargeFilesAndClosesThemBehind) {
    const fs::path folder = fs::temp_directory_path() / ("free-behind-" + std::to_string(getpid()));
    fs::create_directories(folder);
    WriteFile(folder / "small", 4096);
    WriteFile(folder / "large", std::size_t{17} << 20);
    WriteFile(folder / "new", 10);
    fs::create_directory(folder / "folder");
    std::intptr_t held = -1;
    {
        FreeBehind freeBehind;
        for (const char* name : {"small", "missing", "folder"}) {
            EXPECT_EQ(freeBehind.Hold(folder / name), -1) << name;
        }
        held = freeBehind.Hold(folder / "large");
        ASSERT_GE(held, 0);
        fs::rename(folder / "new", folder / "large");
        freeBehind.Release(held);
        freeBehind.Release(-1);  // nothing was held
    }
    // Gone with the FreeBehind at the latest (nothing else opens files meanwhile).
    EXPECT_FALSE(IsOpen(held));
    EXPECT_EQ(fs::file_size(folder / "large"), 10u);
    fs::remove_all(folder);
}

}  // namespace
