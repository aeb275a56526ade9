# The probe's INT 28h and INT 2Fh hooks: count the idle calls and the
# multiplex releases (INT 2Fh AX=1680h) and chain to the handlers they
# replaced; Unhook puts those back before the probe ends (DOS does not
# restore them at exit).
#include "platform/dos/calling.h"

        .code16
        .text
        .globl  HookIdleInterrupt, UnhookIdleInterrupt, IdleCalls, MultiplexReleases
CountIdleCall:
        incl    %cs:IdleCalls
        ljmp    *%cs:PreviousIdle

CountMultiplexRelease:
        cmpw    $0x1680, %ax
        jne     1f
        incl    %cs:MultiplexReleases
1:      ljmp    *%cs:PreviousMultiplex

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
        movw    $0x352F, %ax
        int     $0x21
        movw    %bx, PreviousMultiplex
        movw    %es, PreviousMultiplex + 2
        movw    $0x252F, %ax
        movw    $CountMultiplexRelease, %dx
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
        pushw   %ds
        movw    $0x252F, %ax
        lds     PreviousMultiplex, %dx
        int     $0x21
        popw    %ds
        NEAR_RET

        .data
IdleCalls:
        .long   0
PreviousIdle:
        .long   0
MultiplexReleases:
        .long   0
PreviousMultiplex:
        .long   0
