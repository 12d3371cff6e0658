// The processors of an affinity mask, as the kernel lays it out: bit n of the array of words is
// processor n.
#pragma once

#include <bit>
#include <cstddef>

namespace platform {

// Calls visit(processor) for each processor in the mask, ascending, until it returns false. A word
// at a time: a mask with room for a thousand processors or more is mostly empty words, and the
// consumer reads every counter's mask each period.
template <typename Word, typename Visit>
void ForEachProcessor(const Word* words, std::size_t count, Visit visit) {
    constexpr std::size_t BITS = sizeof(Word) * 8;
    for (std::size_t word = 0; word < count; ++word)
        for (Word bits = words[word]; bits != 0; bits &= bits - 1)
            if (!visit(word * BITS + std::size_t(std::countr_zero(bits)))) return;
}

} // namespace platform
