// A range cut into spans run on several threads: every byte in exactly one span, the spans cut
// on whole grains and each on a thread of its own, and a failing or throwing span spoiling the
// result without keeping the others from running.
#include "piecework/InParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using piecework::InParallel;

constexpr std::size_t kGrain = 4096;

// The spans a call ran, with the number of times each byte was in one.
class Spans {
public:
    explicit Spans(std::size_t size) : covered_(size, 0) {}

    void Ran(std::size_t at, std::size_t length) {
        // Each span writes only its own bytes: an overlap is a race the sanitizer sees.
        for (std::size_t i = at; i < at + length && i < covered_.size(); ++i) {
            ++covered_[i];
        }
        std::lock_guard<std::mutex> hold(mutex_);
        spans_.push_back({at, length});
        threads_.insert(std::this_thread::get_id());
    }

    std::size_t BytesNotOnce() const {
        return static_cast<std::size_t>(std::count_if(covered_.begin(), covered_.end(),
                                                      [](int count) { return count != 1; }));
    }
    std::size_t count() const { return spans_.size(); }
    std::size_t threads() const { return threads_.size(); }
    // Spans out of the range, or ending off a grain short of the range's end.
    std::size_t BadlyCut(std::size_t grain) const {
        std::size_t bad = 0;
        for (const auto& span : spans_) {
            const std::size_t end = span.first + span.second;
            const bool cut = span.second > 0 && span.first % grain == 0 &&
                             (end == covered_.size() || end % grain == 0);
            bad += end <= covered_.size() && cut ? 0u : 1u;
        }
        return bad;
    }

private:
    std::vector<int> covered_;
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::set<std::thread::id> threads_;
};

std::size_t Lanes() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, piecework::kMostLanes);
}

TEST(InParallel, EveryByteIsInExactlyOneSpanCutOnWholeGrains) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t grain;
        std::size_t spans;  // 0: up to the lanes
    } cases[] = {
        {"one byte", 1, kGrain, 1},
        {"below one grain", kGrain - 1, kGrain, 1},
        {"exactly one grain", kGrain, kGrain, 1},
        {"not a multiple of the grain", 5 * kGrain + 7, kGrain, 0},
        {"every lane, not a multiple", 64 * kGrain + 3, kGrain, Lanes()},
        {"every lane, a multiple", 64 * kGrain, kGrain, Lanes()},
        {"grains that don't divide among the lanes", (8 * 7 + 5) * kGrain + 1, kGrain, Lanes()},
        {"a grain of one byte", 1000, 1, Lanes()},
        {"a grain of none taken as one byte", 1000, 0, Lanes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spans spans(c.size);
        EXPECT_TRUE(InParallel(c.size, c.grain, [&spans](std::size_t at, std::size_t length) {
            spans.Ran(at, length);
            return true;
        }));
        EXPECT_EQ(spans.BytesNotOnce(), 0u);
        EXPECT_EQ(spans.BadlyCut(std::max<std::size_t>(c.grain, 1)), 0u);
        EXPECT_LE(spans.count(), Lanes());
        if (c.spans != 0) {
            EXPECT_EQ(spans.count(), c.spans);
        }
        EXPECT_EQ(spans.threads(), spans.count());  // each span on a thread of its own
    }
}

TEST(InParallel, NothingRunsForAnEmptyRange) {
    bool ran = false;
    EXPECT_TRUE(InParallel(0, kGrain, [&ran](std::size_t, std::size_t) {
        ran = true;
        return true;
    }));
    EXPECT_FALSE(ran);
}

// Whether the caller's span (the first) or one on another thread fails or throws, the others
// still run, and the call says so only once they are done.
TEST(InParallel, AFailingSpanSpoilsTheResultWhileTheOthersStillRun) {
    constexpr std::size_t size = 64 * kGrain + 3;
    const struct {
        const char* name;
        bool first;  // else the last
        bool throws;
    } cases[] = {
        {"the first fails", true, false},
        {"the last fails", false, false},
        {"the first throws", true, true},
        {"the last throws", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spans spans(size);
        const auto work = [&spans, &c](std::size_t at, std::size_t length) {
            spans.Ran(at, length);
            const bool failing = c.first ? at == 0 : at + length == size;
            if (failing && c.throws) {
                throw std::runtime_error("span failed");
            }
            return !failing;
        };
        if (c.throws) {
            EXPECT_THROW(InParallel(size, kGrain, work), std::runtime_error);
        } else {
            EXPECT_FALSE(InParallel(size, kGrain, work));
        }
        EXPECT_EQ(spans.BytesNotOnce(), 0u);
    }
}

}  // namespace
