// A small heap inside the program's own memory: a bump allocator whose
// blocks are released in the reverse order of their allocation. The only
// user is the refresh of a stale file size, which takes one bounded
// copy buffer at a time.
#include "platform/process.h"
#include "platform/heap_stats.h"

// Room for two refresh buffers: a refresh nested in the copy of another.
enum : uint16_t { kHeapSize = 1024 };

static uint8_t HeapArena[kHeapSize];
static uint16_t HeapUsed;
uint16_t HeapHighWater;

void* HeapAllocate(uint16_t size) {
    uint16_t rounded = static_cast<uint16_t>((size + 1u) & ~1u);
    if (rounded < size || rounded > kHeapSize - HeapUsed) RunError(kHeapOverflow);
    void* block = HeapArena + HeapUsed;
    HeapUsed = static_cast<uint16_t>(HeapUsed + rounded);
    if (HeapUsed > HeapHighWater) HeapHighWater = HeapUsed;
    return block;
}

void HeapRelease(void* block, uint16_t size) {
    uint16_t rounded = static_cast<uint16_t>((size + 1u) & ~1u);
    if (block == HeapArena + HeapUsed - rounded) HeapUsed = static_cast<uint16_t>(HeapUsed - rounded);
}

void HeapReset() {
    HeapUsed = 0;
    HeapHighWater = 0;
}
