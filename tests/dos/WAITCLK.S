# WAITCLK HH:MM[:SS] -- wait until the DOS time of day has reached the given
# time (returns at once if it already has).  Lets a batch file start a run
# just after a minute or second boundary.  The wait halts the CPU until the
# next interrupt instead of spinning.  Errorlevel 0, or 2 for a bad command
# line.  The hour may read 24 or more after midnight in DOSBox: that still
# counts as later.
# WAITCLK +N -- wait until the DOS time's second has moved on N times (1 to
# 255), whatever the time of day: so the clock can run across midnight
# between two runs, as each machine's clock carries the day over.

        .include "program.inc"
        program_start
        movw    $0x81, %si
        call    skip_blanks
        cmpb    $'+', (%si)
        je      seconds_form
        movw    $usage, %dx
        call    clock_argument

        movb    clk_hour, %bh           # BX:AL = target as hour, minute, second
        movb    clk_minute, %bl
        movb    clk_second, %al
        movb    %al, target_second
2:      pushw   %bx
        movb    $0x2c, %ah
        int     $0x21
        popw    %bx
        cmpw    %bx, %cx                # CH:CL = hour, minute
        ja      3f
        jb      4f
        cmpb    target_second, %dh
        jae     3f
4:      sti
        hlt
        jmp     2b
3:      movw    $0x4c00, %ax
        int     $0x21

seconds_form:
        incw    %si
        movw    $255, %bx
        call    number_argument
        jc      5f
        testw   %ax, %ax
        jz      5f
        movw    %ax, %bx                # BL = the seconds still to pass
        movb    $0x2c, %ah
        int     $0x21
6:      movb    %dh, target_second      # the second last seen
7:      sti
        hlt
        movb    $0x2c, %ah
        int     $0x21
        cmpb    target_second, %dh
        je      7b
        decb    %bl
        jnz     6b
        movw    $0x4c00, %ax
        int     $0x21
5:      movw    $usage, %dx
        jmp     fail_usage

target_second:  .byte 0
usage:  .asciz  "usage: WAITCLK HH:MM[:SS] or WAITCLK +SECONDS\r\n"

        .include "common.inc"
        .include "argument.inc"
