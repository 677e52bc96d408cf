// This process's address space, for hosts that must fit large files into what a 32-bit
// process has left: how much of it is taken, ballast that takes more of it (reserved, no
// memory), and the highest use seen while something runs. One implementation file per
// platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace librarytest {

// True where the address space is small enough to run out (a 32-bit process).
bool AddressSpaceIsBounded();

// Bytes of address space holding memory or a mapped file (committed, where the platform says).
std::uint64_t UsedAddressSpace();

// Reserves address space, without memory, until what is free is leave bytes in one piece and
// a little loose room apart from it (where it is bounded; elsewhere nothing); gives it back
// when destroyed.
class Ballast {
public:
    explicit Ballast(std::uint64_t leave);
    ~Ballast();
    Ballast(const Ballast&) = delete;
    Ballast& operator=(const Ballast&) = delete;
    std::uint64_t Reserved() const { return reserved_; }

private:
    std::vector<void*> blocks_;
    std::uint64_t reserved_ = 0;
};

// The highest UsedAddressSpace seen, looked at every few milliseconds on a thread of its own
// from construction to destruction (a figure, never more than the true peak).
class PeakUse {
public:
    PeakUse();
    ~PeakUse();
    PeakUse(const PeakUse&) = delete;
    PeakUse& operator=(const PeakUse&) = delete;
    std::uint64_t Highest() const { return highest_.load(); }

private:
    void Look();
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> highest_{0};
    std::thread looking_;
};

}  // namespace librarytest
