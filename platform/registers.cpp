#include "platform/interrupt.h"
#include "platform/text.h"

// Not inlined: in the DOS build each copy of the stores costs more than
// the call.
__attribute__((noinline)) void ClearRegisters(Registers& regs) {
    FillBytes(&regs, 0, sizeof regs);
    regs.flags = kCarryFlag;
}
