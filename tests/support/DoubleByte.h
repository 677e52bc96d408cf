// Runs a test in the double-byte code page GBK (936). On Linux the scope switches the process
// locale and restores it; on Windows the ANSI code page is fixed when the process starts, so the
// scope is active only in a program started under a Chinese locale.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class DoubleByteCodePage {
public:
    DoubleByteCodePage();
    ~DoubleByteCodePage();
    DoubleByteCodePage(const DoubleByteCodePage&) = delete;
    DoubleByteCodePage& operator=(const DoubleByteCodePage&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
    std::string previous_;
};

// Whether a test must fail, rather than be skipped, when the code page is not at hand.
bool DoubleByteRequired();

}  // namespace testsupport

#define ENTER_DOUBLE_BYTE_CODE_PAGE(scope)                                                  \
    testsupport::DoubleByteCodePage scope;                                                  \
    if (!scope.active()) {                                                                  \
        if (testsupport::DoubleByteRequired()) {                                            \
            FAIL() << "the double-byte code page GBK is not available";                     \
        }                                                                                   \
        GTEST_SKIP() << "not started in the double-byte code page GBK";                     \
    }
