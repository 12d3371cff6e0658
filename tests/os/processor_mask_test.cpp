#include "platform/os/processor_mask.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct MaskCase {
    const char* name;
    std::vector<std::uint64_t> words;
    std::size_t stopAfter; // the visitor asks to stop after this many processors
    std::vector<std::size_t> expected;
};

// Word edges are where a walk a word at a time goes wrong: the last bit of one word, the first of
// the next, a high word after empty ones, and a stop asked for mid-word.
TEST(ProcessorMask, VisitsEachProcessorAscendingUntilAskedToStop) {
    const std::vector<MaskCase> cases = {
        {"empty", {0, 0}, 100, {}},
        {"first and last of a word", {0x8000000000000001u}, 100, {0, 63}},
        {"across a word edge", {0x8000000000000000u, 0x1u}, 100, {63, 64}},
        {"a high word after empty ones", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4u}, 100, {962}},
        {"all of a word",
         {~std::uint64_t(0)},
         100,
         [] {
             std::vector<std::size_t> all;
             for (std::size_t cpu = 0; cpu < 64; ++cpu)
                 all.push_back(cpu);
             return all;
         }()},
        {"stopped mid-word", {0xf0u, 0x1u}, 2, {4, 5}},
        {"stopped at the first", {0, 0x6u}, 1, {65}},
    };
    for (const MaskCase& c : cases) {
        std::vector<std::size_t> seen;
        platform::ForEachProcessor(c.words.data(), c.words.size(), [&](std::size_t cpu) {
            seen.push_back(cpu);
            return seen.size() < c.stopAfter;
        });
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

} // namespace
