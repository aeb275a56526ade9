// The one gate to the PC's software interrupts, and the BIOS data area.
//
// The multitasker tests, the time-slice releases and the clocks of the
// pauses are issued through CallInterrupt with the register values that
// each service documents. On DOS this is a real INT; in the host build
// the simulated PC answers from its script and logs every call.
#pragma once
#include "platform/types.h"

struct Registers {
    union { uint32_t eax; uint16_t ax; struct { uint8_t al, ah; }; };
    union { uint32_t ebx; uint16_t bx; struct { uint8_t bl, bh; }; };
    union { uint32_t ecx; uint16_t cx; struct { uint8_t cl, ch; }; };
    union { uint32_t edx; uint16_t dx; struct { uint8_t dl, dh; }; };
    union { uint32_t esi; uint16_t si; };
    union { uint32_t edi; uint16_t di; };
    uint16_t es;
    uint16_t flags;   // loaded before the INT (IF is then set); on return: the
                      // flags the service left (carry = bit 0)
};

enum : uint16_t { kCarryFlag = 0x0001, kInterruptFlag = 0x0200 };

// Zeroes the block and presets the carry flag, so that a service that
// does nothing reads as a failure.
void ClearRegisters(Registers& regs);
// Issues INT vector with the given registers and stores what the service
// returned into the same block. Interrupts are enabled during the call.
void CallInterrupt(uint8_t vector, Registers& regs);

// Sets the processor's interrupt flag.
void EnableInterrupts();

// Reads a 16-bit word of the BIOS data area (segment 0040h).
uint16_t ReadBiosDataWord(uint16_t offset);
