#include <clocale>

#include "DoubleByte.h"

namespace testsupport {

DoubleByteCodePage::DoubleByteCodePage() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ = current ? current : "C";
    active_ = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr ||
              std::setlocale(LC_CTYPE, "zh_CN.gbk") != nullptr;
}

DoubleByteCodePage::~DoubleByteCodePage() { std::setlocale(LC_CTYPE, previous_.c_str()); }

// The test set-up generates the locale, so its absence is a fault.
bool DoubleByteRequired() { return true; }

}  // namespace testsupport
