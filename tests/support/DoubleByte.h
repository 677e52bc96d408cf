// Runs a test in a double-byte code page: GBK (936) or Big5 (950). On Linux the scope switches
// the process locale and restores it; on Windows the ANSI code page is fixed when the process
// starts, so the scope is active only in a program started under the matching Chinese locale
// (the test set-up reruns the *DoubleByte* cases under zh_CN and the *Big5* cases under zh_TW).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class CodePageScope {
public:
    // 936 or 950.
    explicit CodePageScope(unsigned codePage);
    ~CodePageScope();
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
    std::string previous_;
};

class DoubleByteCodePage : public CodePageScope {
public:
    DoubleByteCodePage() : CodePageScope(936) {}
};

class Big5CodePage : public CodePageScope {
public:
    Big5CodePage() : CodePageScope(950) {}
};

// Whether a test must fail, rather than be skipped, when the code page is not at hand.
bool DoubleByteRequired();

}  // namespace testsupport

#define ENTER_CODE_PAGE_SCOPE_(scope, type, name)                                           \
    testsupport::type scope;                                                                \
    if (!scope.active()) {                                                                  \
        if (testsupport::DoubleByteRequired()) {                                            \
            FAIL() << "the double-byte code page " name " is not available";                \
        }                                                                                   \
        GTEST_SKIP() << "not started in the double-byte code page " name;                   \
    }

#define ENTER_DOUBLE_BYTE_CODE_PAGE(scope) ENTER_CODE_PAGE_SCOPE_(scope, DoubleByteCodePage, "GBK")
#define ENTER_BIG5_CODE_PAGE(scope) ENTER_CODE_PAGE_SCOPE_(scope, Big5CodePage, "Big5")
