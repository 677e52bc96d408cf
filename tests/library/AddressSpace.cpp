#include "AddressSpace.h"

#include <chrono>

namespace librarytest {

PeakUse::PeakUse() : highest_(UsedAddressSpace()), looking_([this] { Look(); }) {}

PeakUse::~PeakUse() {
    done_ = true;
    looking_.join();
    Look();
}

void PeakUse::Look() {
    do {
        const std::uint64_t used = UsedAddressSpace();
        std::uint64_t seen = highest_.load();
        while (used > seen && !highest_.compare_exchange_weak(seen, used)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!done_.load());
}

}  // namespace librarytest
