// The bytes of files in flight at once (--max-memory), and the pace of sending them
// (--bwlimit).
#pragma once

#include <chrono>
#include <cstdint>

namespace revaduzor_cli {

// The default bound: an eighth of the machine's memory, at most 1 GiB and at least 64 MiB
// (also when the machine's memory is not known, physical 0).
std::uint64_t DefaultMaxMemory(std::uint64_t physical);

// Bytes held by requests in flight. A file is let in while what is held and it stay within
// the bound, and always when nothing is held, so one file of any size can go.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    bool TryTake(std::uint64_t bytes);
    void Give(std::uint64_t bytes);
    std::uint64_t held() const { return held_; }

private:
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
};

// An average rate: a request of n bytes may go once the bytes sent before it would have
// taken their time at bytesPerSecond, counted from the first. 0 is no limit.
class BandwidthLimit {
public:
    explicit BandwidthLimit(std::uint64_t bytesPerSecond) : rate_(bytesPerSecond) {}
    // How long after the start to wait, from elapsed, before sending bytes; counts them sent.
    std::chrono::milliseconds WaitBefore(std::uint64_t bytes, std::chrono::milliseconds elapsed);

private:
    std::uint64_t rate_;
    std::uint64_t sent_ = 0;
};

}  // namespace revaduzor_cli
