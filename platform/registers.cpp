#include "platform/interrupt.h"

void ClearRegisters(Registers& regs) {
    regs.eax = regs.ebx = regs.ecx = regs.edx = regs.esi = regs.edi = 0;
    regs.es = 0;
    regs.flags = kCarryFlag;
}
