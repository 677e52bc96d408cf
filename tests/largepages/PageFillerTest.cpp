// Pages faulted in on other threads while the owner fills the block: the threads never write
// where the owner has written or will write, the owner gets room up to where it may write,
// and a filler let go of half-way stops.
#include "largepages/PageFiller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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

}  // namespace
