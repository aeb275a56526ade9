// What the files of the DOS backend share: a service call through the
// gate, and the addresses of our one segment. Not for the core.
#pragma once
#include "platform/interrupt.h"

// CX and DX as one value, CX the high word: DOS's seek takes a position so.
constexpr uint32_t CxDx(uint16_t cx, uint16_t dx) { return (static_cast<uint32_t>(cx) << 16) | dx; }

// What a service left in the registers its callers read. Each call has
// its own register block, inside the call; the answer comes back by value,
// in registers (platform/dos/calling.h), as long as it fits in 8 bytes.
struct ServiceAnswer {
    IoResult result;  // DOS: 0, or AX when the carry flag is set
    uint16_t ax, cx, dx;
};
static_assert(sizeof(ServiceAnswer) <= 8, "a service's answer comes back in EDX:EAX");

// Issues the INT with AX, BX, CX:DX and ES = our segment; the other
// registers zero, the carry flag set. The vector rides in the top half
// of the first argument, so that all three travel in registers.
ServiceAnswer CallService(uint32_t vectorAndAx, uint16_t bx, uint32_t cxdx);

inline ServiceAnswer Dos(uint16_t ax, uint16_t bx, uint32_t cxdx) { return CallService(0x210000u | ax, bx, cxdx); }
inline ServiceAnswer Video(uint16_t ax, uint16_t bx, uint32_t cxdx) { return CallService(0x100000u | ax, bx, cxdx); }

constexpr uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }
constexpr uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

// The offset of an address in our segment.
inline uint16_t Near(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }
uint16_t CodeSegment();

// FS reaches memory outside our segment; the compiled code never uses it
// and the gate puts it back, so it keeps the segment set here.
void SetFs(uint16_t segment);
uint8_t FsByte(uint16_t offset);

// A byte from or to an I/O port of the machine.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
