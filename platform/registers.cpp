#include "platform/interrupt.h"

// Out of line: each inlined copy would cost the DOS image some 36 bytes.
__attribute__((noinline)) void ClearRegisters(Registers& regs) {
    regs.eax = regs.ebx = regs.ecx = regs.edx = regs.esi = regs.edi = 0;
    regs.es = 0;
    regs.flags = kCarryFlag;
}
