// Blocks made on the read-ahead thread reach the caller whole, once each and in order, and the
// thread never runs more than a few blocks ahead of the caller, however long the source.

#include "import/ReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 64;

// Block `index` holds `index % BlockSize + 1` samples, each its block's number.
std::size_t Fill(float* block, std::size_t index) {
    const std::size_t count = index % BlockSize + 1;
    for (std::size_t i = 0; i < count; ++i)
        block[i] = float(index);
    return count;
}

TEST(ReadAheadTest, EveryBlockArrivesOnceInOrder) {
    constexpr std::size_t Blocks = 2000;
    std::size_t made = 0;
    TReadAhead ahead(BlockSize, [&made](float* block) {
        return made == Blocks ? std::size_t(0) : Fill(block, made++);
    });
    std::size_t count = 0;
    for (std::size_t index = 0; index < Blocks; ++index) {
        const float* block = ahead.Next(count);
        ASSERT_NE(block, nullptr) << index;
        ASSERT_EQ(count, index % BlockSize + 1) << index;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(block[i], float(index)) << index << ", sample " << i;
    }
    ahead.Next(count);
    EXPECT_EQ(count, 0u);
    ahead.Next(count);
    EXPECT_EQ(count, 0u);
    ahead.Stop();
    EXPECT_EQ(made, Blocks);
}

// A caller that stops early is not kept waiting, and the producer, which would go on forever,
// has made only the blocks its few buffers hold.
TEST(ReadAheadTest, RunsOnlyAFewBlocksAheadAndStopsWhenAsked) {
    std::atomic<std::size_t> made{0};
    TReadAhead ahead(BlockSize, [&made](float* block) { return Fill(block, made++); });
    std::size_t count = 0;
    for (std::size_t index = 0; index < 10; ++index) {
        ahead.Next(count);
        ASSERT_EQ(count, index % BlockSize + 1);
    }
    ahead.Stop();
    // The ten taken, and at most the ring's four plus the one being made when asked to stop.
    EXPECT_LE(made.load(), 10u + 4u + 1u);
    EXPECT_GE(made.load(), 10u);
}

} // namespace
