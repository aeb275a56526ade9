# SETCLK HH:MM[:SS] -- set the time of day seen by DOS.
#
# DOSBox computes the DOS time (INT 21h AH=2Ch) from the BIOS tick count at
# 0040:006Ch and ignores INT 21h AH=2Dh, so the clock is set through the
# BIOS (INT 1Ah AH=01h).  One tick is 65536/1193180 s; the tick count chosen
# is ceil(seconds * 1193182 / 65536), the first tick inside the requested
# second, which leaves almost a full second before the minute can move on.
# DOSBox-X turns ticks into time at 1193182 Hz, DOSBox at 1193180: the
# faster rate gives a tick inside the second for both (one later at most).
# The time is read back through DOS: errorlevel 0 when hour, minute and
# second match, 1 when they do not, 2 for a bad command line.

        .include "program.inc"
        program_start
        movw    $usage, %dx
        call    clock_argument

        movzbl  clk_hour, %eax          # seconds since midnight
        imull   $60, %eax
        movzbl  clk_minute, %ecx
        addl    %ecx, %eax
        imull   $60, %eax
        movb    clk_second, %cl
        addl    %ecx, %eax
        movl    $1193182, %ecx          # ticks = ceil(s * 1193182 / 65536)
        mull    %ecx                    # EDX:EAX, up to about 1.03e11
        addl    $0xffff, %eax
        adcl    $0, %edx
        shrdl   $16, %edx, %eax
        movw    %ax, %dx                # CX:DX = tick count
        shrl    $16, %eax
        movw    %ax, %cx
        movb    $0x01, %ah
        int     $0x1a

        movb    $0x2c, %ah
        int     $0x21
        movw    $0x4c01, %ax
        cmpb    clk_hour, %ch
        jne     2f
        cmpb    clk_minute, %cl
        jne     2f
        cmpb    clk_second, %dh
        jne     2f
        movb    $0, %al
2:      int     $0x21

usage:  .asciz  "usage: SETCLK HH:MM[:SS]\r\n"

        .include "common.inc"
