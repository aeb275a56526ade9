// The glue of the one interrupt gate (intcall.S) and the BIOS data area.
#include "platform/dos/calling.h"
#include "platform/dos/dos_services.h"

// intcall.S addresses the block by these offsets.
static_assert(offsetof(Registers, eax) == 0, "gate: eax");
static_assert(offsetof(Registers, ebx) == 4, "gate: ebx");
static_assert(offsetof(Registers, ecx) == 8, "gate: ecx");
static_assert(offsetof(Registers, edx) == 12, "gate: edx");
static_assert(offsetof(Registers, esi) == 16, "gate: esi");
static_assert(offsetof(Registers, edi) == 20, "gate: edi");
static_assert(offsetof(Registers, es) == 24, "gate: es");
static_assert(offsetof(Registers, flags) == 26, "gate: flags");

void CallInterrupt(uint8_t vector, Registers& regs) { CallInterruptGate(vector, &regs); }

// The vector rides above AX in one word: 0x213D02 calls interrupt 21h with AX = 3D02h. cxdx
// likewise holds CX in its high half and DX in its low half.
__attribute__((noinline)) ServiceAnswer CallService(uint32_t vectorAndAx, uint16_t bx, uint32_t cxdx) {
    Registers regs;
    ClearRegisters(regs);
    regs.ax = static_cast<uint16_t>(vectorAndAx);
    regs.bx = bx;
    regs.cx = static_cast<uint16_t>(cxdx >> 16);
    regs.dx = static_cast<uint16_t>(cxdx);
    regs.es = CodeSegment();
    CallInterrupt(static_cast<uint8_t>(vectorAndAx >> 16), regs);
    // AX counts as an error code only when the carry flag came back set; otherwise the result is
    // kIoOk whatever AX holds. For a service that does not report through carry, read the answer's
    // ax instead.
    IoResult result = (regs.flags & kCarryFlag) ? regs.ax : static_cast<IoResult>(kIoOk);
    return ServiceAnswer{result, regs.ax, regs.cx, regs.dx};
}

void EnableInterrupts() { asm volatile("sti"); }

uint16_t CodeSegment() {
    uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

void SetFs(uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment)); }

// Reads from whatever segment FS holds, so SetFs comes first, and again after ReadBiosDataWord,
// which leaves FS at 0040h. The offset is widened to 32 bits because the address uses a full
// register.
uint8_t FsByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

uint16_t ReadBiosDataWord(uint16_t offset) {
    SetFs(0x0040);
    uint16_t value;
    asm volatile("movw %%fs:(%1), %0" : "=r"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}
