# WAITCLK HH:MM[:SS] -- wait until the DOS time of day has reached the given
# time (returns at once if it already has).  Lets a batch file start a run
# just after a minute or second boundary.  The wait halts the CPU until the
# next interrupt instead of spinning.  Errorlevel 0, or 2 for a bad command
# line.  The hour may read 24 or more after midnight in DOSBox: that still
# counts as later.

        .include "program.inc"
        program_start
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

target_second:  .byte 0
usage:  .asciz  "usage: WAITCLK HH:MM[:SS]\r\n"

        .include "common.inc"
