// The calling convention of the DOS build, between the compiled code and
// the hand-written assembly (crt0.S, intcall.S, the probe's hooks):
//
//   arguments  the first three in EAX, EDX, ECX (a byte or a word in the
//              low part); more go on the stack and the called function
//              pops them
//   results    in EAX; 8 bytes, structures of up to 8 bytes too, in EDX:EAX
//   kept       EBX, EDI, EBP, ESP, the segment registers, DF clear and
//              the top half of ESP zero; a call leaves EAX, ECX, EDX and
//              ESI undefined
//   width      near calls and returns are 16-bit (callw, retw) when the
//              assembler step of platform/dos/toolchain runs
//              (DOS_NEAR_CALLS=1, the default) and 32-bit without it
//
// The compiler takes it as its default from the flags on the next line,
// chosen for size (the caller pushes nothing and pops nothing; ESI needs
// no saving; small structures come back in registers). platform/dos/dos.mk
// reads them from here, and the assembler step checks them in every file
// the compiler hands it: a file compiled with another convention stops the
// build. The functions that the assembly calls, or that call it, are
// declared below with the convention on the prototype (ASMCALL).
//
// DOS_CALLING: -mregparm=3 -mrtd -fcall-used-esi -freg-struct-return
#pragma once

#ifdef __ASSEMBLER__

#if DOS_NEAR_CALLS
#define NEAR_CALL callw
#define NEAR_RET retw
#else
#define NEAR_CALL calll
#define NEAR_RET retl
#endif

#else

#include "platform/interrupt.h"

#define ASMCALL __attribute__((regparm(3), stdcall))

extern "C" {
// intcall.S: the one gate through which every DOS and BIOS service is called.
ASMCALL void CallInterruptGate(uint8_t vector, Registers* regs);

// Called by crt0.S on a fresh stack, never returning: the start-up once
// the processor and the memory are known to do, and the end on an
// abort-only critical error (its DOS error code in the low byte).
[[noreturn]] ASMCALL void DosStart();
[[noreturn]] ASMCALL void DosCriticalErrorExit(uint16_t dosError);

// crt0.S's INT 24h and INT 23h handlers: entered by the interrupt, never called.
void CriticalErrorHandler();
void CtrlBreakHandler();

// From the linker script: the paragraphs the program keeps, and the PSP.
extern char _memory_paragraphs[];
extern uint8_t PspBytes[256];
}

#endif
