// Pages faulted in on other threads while the owner fills the block: the threads never write
// where the owner has written or will write, the owner gets room up to where it may write,
// and a filler let go of half-way stops.
#include "largepages/PageFiller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using largepages::PageFiller;

// Never zero, which is what the threads write.
unsigned char Expected(std::size_t at) { return static_cast<unsigned char>(at * 131 % 251 + 1); }

TEST(PageFiller, TheOwnersBytesComeOutAsItWroteThem) {
    const std::size_t size = 2 * PageFiller::kMinimumBlock + 12345;
    const std::size_t before = 5000;  // written before the filler starts
    // Slower than the threads, about as fast, and faster: they meet anywhere.
    for (const std::size_t step : {std::size_t{4097}, PageFiller::kPiece, std::size_t{3} << 20}) {
        SCOPED_TRACE(step);
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        for (std::size_t at = 0; at < before; ++at) {
            block[at] = Expected(at);
        }
        {
            PageFiller filler(block.get(), size, before);
            for (std::size_t at = before; at < size;) {
                const std::size_t end = filler.Claim(at);
                ASSERT_GT(end, at);
                ASSERT_LE(end, size);
                const std::size_t stop = std::min(end, at + step);
                for (; at < stop; ++at) {
                    block[at] = Expected(at);
                }
            }
        }
        std::size_t wrong = 0;
        for (std::size_t at = 0; at < size; ++at) {
            wrong += block[at] != Expected(at) ? 1u : 0u;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PageFiller, LetGoOfHalfWayItStops) {
    const std::size_t size = 4 * PageFiller::kMinimumBlock;
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    PageFiller filler(block.get(), size, 0);
    EXPECT_EQ(filler.Claim(0), PageFiller::kPiece);
    EXPECT_EQ(filler.Claim(size - 1), size);  // waits for whatever the threads are touching
}

// A block as large as a sender claims: the threads fault in no more than kAhead beyond what the
// owner has claimed, however large the block, and follow the owner as it claims more.
TEST(PageFiller, FaultsInNoFurtherThanItsLeadAheadOfTheOwner) {
    const std::size_t size = 8 * PageFiller::kMinimumBlock;
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    PageFiller filler(block.get(), size, 0);
    const auto waitFor = [&filler](std::size_t end) {
        for (int spins = 0; filler.faultedTo() < end && spins < 60000; ++spins) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return filler.faultedTo();
    };
    for (const std::size_t at : {std::size_t{0}, size / 4, size / 2}) {
        SCOPED_TRACE(at);
        const std::size_t end = filler.Claim(at);
        ASSERT_EQ(waitFor(end + PageFiller::kAhead), end + PageFiller::kAhead);
    }
    EXPECT_EQ(filler.Claim(size - 1), size);
}

}  // namespace
