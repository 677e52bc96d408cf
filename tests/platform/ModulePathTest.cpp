#include <gtest/gtest.h>

#include <string>

#include "ModulePath.h"
#include "WYCmdSvc.h"

namespace {

std::string FileName(const std::string& path) {
    return path.substr(path.rfind(platform::kDirSeparator) + 1);
}

void LocalFunction() {}

TEST(ModulePath, NamesTheModuleThatHoldsTheAddress) {
    const std::string program = platform::ModuleFileOf(reinterpret_cast<const void*>(&LocalFunction));
    const std::string library =
        platform::ModuleFileOf(reinterpret_cast<const void*>(&WYCmdSvr::wyCmdSvcGetService));

    EXPECT_EQ(FileName(program).rfind("platform_test", 0), 0u) << program;
    EXPECT_NE(FileName(library).find("WYCmdSvc"), std::string::npos) << library;
    // A full path: the directory part is there.
    EXPECT_NE(library.find(platform::kDirSeparator), std::string::npos);
}

}  // namespace
