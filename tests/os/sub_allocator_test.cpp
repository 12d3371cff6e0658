#include "platform/os/dos.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr ULONG PAGE = 4096;

// A reserved block prepared for sub-allocation, as the sample store makes it.
class Pool {
  public:
    explicit Pool(ULONG pages) : size_(pages * PAGE) {
        EXPECT_EQ(DosAllocMem(&base_, size_, PAG_READ | PAG_WRITE), NO_ERROR);
        EXPECT_EQ(DosSubSetMem(base_, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, size_), NO_ERROR);
    }
    ~Pool() { EXPECT_EQ(DosFreeMem(base_), NO_ERROR); }

    // The block's address, or null when the pool refused (the code goes to *rc).
    char* Take(ULONG bytes, APIRET* rc = nullptr) {
        PVOID block = reinterpret_cast<PVOID>(1); // must come back null on failure
        const APIRET result = DosSubAllocMem(base_, &block, bytes);
        if (rc != nullptr) *rc = result;
        if (result != NO_ERROR) {
            EXPECT_EQ(block, nullptr);
            return nullptr;
        }
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
        std::memset(block, 0xA5, bytes); // the bytes are really ours and writable
        return static_cast<char*>(block);
    }
    APIRET Give(void* block, ULONG bytes) { return DosSubFreeMem(base_, block, bytes); }
    ULONG Offset(const char* block) const { return static_cast<ULONG>(block - static_cast<char*>(base_)); }
    PVOID base() const { return base_; }
    ULONG size() const { return size_; }

  private:
    PVOID base_ = nullptr;
    ULONG size_;
};

TEST(SubAllocator, FirstFitInAddressOrderWithEightByteGranularity) {
    Pool pool(1);
    char* a = pool.Take(100); // occupies 104 bytes
    char* b = pool.Take(200);
    char* c = pool.Take(1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.Offset(a), 0u);
    EXPECT_EQ(pool.Offset(b), 104u);
    EXPECT_EQ(pool.Offset(c), 304u);

    ASSERT_EQ(pool.Give(b, 200), NO_ERROR);
    char* small = pool.Take(50);  // the hole left by b is the first that fits
    char* large = pool.Take(300); // what is left of the hole (144 bytes) is too small
    ASSERT_TRUE(small && large);
    EXPECT_EQ(pool.Offset(small), 104u);
    EXPECT_EQ(pool.Offset(large), 312u);
    char* rest = pool.Take(144);
    ASSERT_TRUE(rest);
    EXPECT_EQ(pool.Offset(rest), 160u);
}

TEST(SubAllocator, CoalescesWithBothNeighboursInEveryOrder) {
    // Three blocks fill the page exactly, so the whole page can be taken again only if every
    // freed block merged with its neighbours, whatever the order of the frees.
    const std::array<ULONG, 3> sizes{1360, 1368, 1368};
    std::array<int, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << "free order " << order[0] << order[1] << order[2]);
        Pool pool(1);
        std::array<char*, 3> blocks{};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(blocks[i] = pool.Take(sizes[i]));
        APIRET rc = NO_ERROR;
        EXPECT_EQ(pool.Take(8, &rc), nullptr);
        EXPECT_EQ(rc, ERROR_DOSSUB_NOMEM);
        for (const int i : order)
            ASSERT_EQ(pool.Give(blocks[i], sizes[i]), NO_ERROR);
        char* whole = pool.Take(pool.size());
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(pool.Offset(whole), 0u);
        EXPECT_EQ(pool.Give(whole, pool.size()), NO_ERROR);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SubAllocator, RefusesBadFreesAndChangesNothing) {
    struct Case {
        const char* what;
        std::ptrdiff_t addressShift;
        ULONG size;
        bool freeFirst; // a double free
    };
    const Case cases[] = {
        {"double free", 0, 100, true},
        {"size larger than taken", 0, 101, false},
        {"size smaller than taken", 0, 99, false},
        {"same rounded size, different count", 0, 104, false},
        {"pointer inside the block", 8, 96, false},
        {"pointer to free space", 1024, 100, false},
        {"pointer before the pool", -200, 100, false},
        {"pointer past the pool", PAGE, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pool pool(1);
        char* keep = pool.Take(100);
        char* victim = pool.Take(100);
        ASSERT_TRUE(keep && victim);
        if (c.freeFirst) {
            ASSERT_EQ(pool.Give(victim, 100), NO_ERROR);
        }
        EXPECT_EQ(pool.Give(victim + c.addressShift, c.size), ERROR_DOSSUB_CORRUPTED);

        // Nothing changed: the free space is exactly what it was before the refused call.
        const ULONG freeBytes = pool.size() - 104 - (c.freeFirst ? 0 : 104);
        char* everything = pool.Take(freeBytes);
        ASSERT_NE(everything, nullptr);
        APIRET rc = NO_ERROR;
        EXPECT_EQ(pool.Take(8, &rc), nullptr);
        EXPECT_EQ(rc, ERROR_DOSSUB_NOMEM);
        if (!c.freeFirst) {
            EXPECT_EQ(pool.Give(victim, 100), NO_ERROR);
        }
        EXPECT_EQ(pool.Give(keep, 100), NO_ERROR);
    }
}

TEST(SubAllocator, RunningOutGivesNoMemoryAndANullBlock) {
    Pool pool(1);
    APIRET rc = NO_ERROR;
    EXPECT_EQ(pool.Take(pool.size() + 1, &rc), nullptr);
    EXPECT_EQ(rc, ERROR_DOSSUB_NOMEM);

    std::vector<char*> blocks;
    while (char* block = pool.Take(1000, &rc))
        blocks.push_back(block);
    EXPECT_EQ(rc, ERROR_DOSSUB_NOMEM);
    EXPECT_EQ(blocks.size(), 4u); // 4 × 1000 of 4096
    char* last = pool.Take(96);   // the 96 bytes left are still usable
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(pool.Give(last, 96), NO_ERROR);
    for (char* block : blocks)
        EXPECT_EQ(pool.Give(block, 1000), NO_ERROR);
}

// The worst resize of the sample ring: a 1000-slot ring and a 50-entry window exist while the
// 999-slot ring is taken. Three pages hold it, two do not.
TEST(SubAllocator, WorstRingResizeNeedsThreePages) {
    struct Case {
        ULONG pages;
        bool fits;
    };
    for (const Case c : {Case{3, true}, Case{2, false}}) {
        SCOPED_TRACE(::testing::Message() << c.pages << " pages");
        Pool pool(c.pages);
        char* ring = pool.Take(1000 * 4);
        char* window = pool.Take(50 * 4);
        ASSERT_TRUE(ring && window);
        APIRET rc = NO_ERROR;
        char* resized = pool.Take(999 * 4, &rc);
        EXPECT_EQ(resized != nullptr, c.fits);
        if (!c.fits) {
            EXPECT_EQ(rc, ERROR_DOSSUB_NOMEM);
            continue;
        }
        // And back again: the old ring's room is reused.
        ASSERT_EQ(pool.Give(ring, 4000), NO_ERROR);
        ring = pool.Take(1000 * 4);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(pool.Give(resized, 3996), NO_ERROR);
        EXPECT_EQ(pool.Give(window, 200), NO_ERROR);
        EXPECT_EQ(pool.Give(ring, 4000), NO_ERROR);
    }
}

TEST(ReservedMemory, FreeingTakesTheBlockAndItsHeapAway) {
    PVOID base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 2 * PAGE, PAG_READ | PAG_WRITE), NO_ERROR);
    std::memset(base, 0x5A, 2 * PAGE);
    int unrelated = 0;
    EXPECT_NE(DosFreeMem(&unrelated), NO_ERROR);
    EXPECT_NE(DosSubSetMem(&unrelated, DOSSUB_INIT, 64), NO_ERROR); // not a reserved block
    EXPECT_NE(DosSubSetMem(base, DOSSUB_INIT, 3 * PAGE), NO_ERROR); // larger than the block
    ASSERT_EQ(DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, 2 * PAGE), NO_ERROR);

    ASSERT_EQ(DosFreeMem(base), NO_ERROR);
    EXPECT_NE(DosFreeMem(base), NO_ERROR);
    PVOID block = base;
    EXPECT_NE(DosSubAllocMem(base, &block, 8), NO_ERROR);
    EXPECT_EQ(block, nullptr);
}

} // namespace
