# The one gate through which every DOS and BIOS service is called:
# CallInterruptGate(vector, regs) of platform/dos/calling.h, whose
# convention brings the vector in AL and the block's address in DX.
#
# Loads the register block, flags included (the gate then sets IF: no
# service is called with interrupts off), issues INT vector, stores what
# the service returned (flags included) back into the block, and puts
# back what the
# compiled code relies on: the callee-saved registers, the segment
# registers, a zero top half of ESP, DF clear. BIOSes are known to
# clobber EBP, ESI, EDI and EDX, so everything is saved.
#
# Block layout (platform/interrupt.h; dos_gate.cpp asserts it): eax 0,
# ebx 4, ecx 8, edx 12, esi 16, edi 20, es 24, flags 26.
#include "platform/dos/calling.h"

        .code16
        .text
        .globl  CallInterruptGate, GATE_STACK
# The stack the gate takes below its caller's frame, for the build's check
# of the deepest road (platform/dos/toolchain/check_stack): its return
# address (4 at most), the 28 bytes it saves, the INT's flags and return
# address. What the service itself pushes is the handlers' room of the
# linker script.
        .set    GATE_STACK, 4 + 28 + 6
CallInterruptGate:
        movb    %al, gate_int + 1       # patch the INT instruction's vector
        jmp     1f                      # and flush the prefetch queue
1:
        pushfl
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs

        movw    %dx, gate_block
        movw    %dx, %bx
        movw    24(%bx), %es
        pushw   26(%bx)
        movl    8(%bx), %ecx
        movl    12(%bx), %edx
        movl    16(%bx), %esi
        movl    20(%bx), %edi
        movl    0(%bx), %eax
        movl    4(%bx), %ebx
        popfw
        sti
gate_int:
        int     $0x00

        movzwl  %sp, %esp
        pushfw
        pushl   %ebx
        movw    %cs:gate_block, %bx
        movl    %eax, %cs:0(%bx)
        popl    %eax
        movl    %eax, %cs:4(%bx)
        movl    %ecx, %cs:8(%bx)
        movl    %edx, %cs:12(%bx)
        movl    %esi, %cs:16(%bx)
        movl    %edi, %cs:20(%bx)
        movw    %es, %cs:24(%bx)
        popw    %ax
        movw    %ax, %cs:26(%bx)

        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        popfl
        cld
        NEAR_RET

        .bss
gate_block:
        .space  2
