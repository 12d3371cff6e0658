/*
 * Reserves one block and has the sub-allocator carve it; InitMemoryPool must run first, since the
 * other calls work on MemoryPool.
 */
#include "engine/memory_pool.h"

#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "platform/os/dos.h"

PVOID MemoryPool;

namespace {

constexpr ULONG PAGE_SIZE = 4096;

} // namespace

void InitMemoryPool(USHORT pages) {
    const ULONG size = ULONG(pages) * PAGE_SIZE;
    if (DosAllocMem(&MemoryPool, size, PAG_READ | PAG_WRITE) != NO_ERROR)
        FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY);
    // The block is reserved without PAG_COMMIT, so DOSSUB_SPARSE_OBJ has the sub-allocator commit
    // pages itself.
    if (DosSubSetMem(MemoryPool, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, size) != NO_ERROR)
        FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_BADRETURN);
}

void DeallocMemoryPool() {
    if (DosFreeMem(MemoryPool) != NO_ERROR) FatalError(CONTEXT_DEALLOC_MEMORY_POOL, ERR_OUTOFMEMORY);
    MemoryPool = nullptr;
}

PVOID PoolAlloc(USHORT bytes) {
    PVOID block = nullptr;
    DosSubAllocMem(MemoryPool, &block, bytes);
    return block;
}

// bytes must repeat the figure given to PoolAlloc: no size is kept here.
void PoolFree(PVOID block, USHORT bytes) {
    DosSubFreeMem(MemoryPool, block, bytes);
}
