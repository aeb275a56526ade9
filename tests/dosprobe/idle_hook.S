# The probe's INT 28h hook: counts the idle calls and chains to the
# handler it replaced; Unhook puts that handler back before the probe ends
# (DOS does not restore INT 28h at exit).
#include "platform/dos/near_calls.h"

        .code16
        .text
        .globl  HookIdleInterrupt, UnhookIdleInterrupt, IdleCalls
CountIdleCall:
        incl    %cs:IdleCalls
        ljmp    *%cs:PreviousIdle

HookIdleInterrupt:
        pushl   %ebx
        pushw   %es
        movw    $0x3528, %ax
        int     $0x21
        movw    %bx, PreviousIdle
        movw    %es, PreviousIdle + 2
        movw    $0x2528, %ax
        movw    $CountIdleCall, %dx
        int     $0x21
        popw    %es
        popl    %ebx
        NEAR_RET

UnhookIdleInterrupt:
        pushw   %ds
        movw    $0x2528, %ax
        lds     PreviousIdle, %dx
        int     $0x21
        popw    %ds
        NEAR_RET

        .data
IdleCalls:
        .long   0
PreviousIdle:
        .long   0
