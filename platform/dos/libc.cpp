// What GCC needs even when freestanding: it emits calls to these for
// copies and fills of structures and arrays.
#include "platform/types.h"

extern "C" {
// The loop tests count before lowering it, so a count of 0 touches neither pointer.
void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    while (count--) *d++ = *s++;
    return to;
}

// The ranges may overlap: with the target below the source the bytes go upwards, otherwise from
// the last down, so no source byte is overwritten before it is read.
void* memmove(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count--) d[count] = s[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    while (count--) *d++ = static_cast<uint8_t>(value);
    return to;
}

// Bytes compare as unsigned, so 0x80 against 0x7F answers 1; a count of 0 answers 0.
int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; count--; ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}
}
