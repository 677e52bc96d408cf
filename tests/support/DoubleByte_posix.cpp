#include <clocale>

#include "DoubleByte.h"

namespace testsupport {

CodePageScope::CodePageScope(unsigned codePage) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ = current ? current : "C";
    const char* const gbk[] = {"zh_CN.GBK", "zh_CN.gbk"};
    const char* const big5[] = {"zh_TW.BIG5", "zh_TW.big5"};
    for (const char* name : codePage == 950 ? big5 : gbk) {
        if (std::setlocale(LC_CTYPE, name) != nullptr) {
            active_ = true;
            break;
        }
    }
}

CodePageScope::~CodePageScope() { std::setlocale(LC_CTYPE, previous_.c_str()); }

// The test set-up generates the locales, so their absence is a fault.
bool DoubleByteRequired() { return true; }

}  // namespace testsupport
