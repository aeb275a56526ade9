# VIDMODE N -- set the BIOS video mode N (0 to 255) with INT 10h AH=00h.
#
# A mode with bit 7 set (80h + mode) keeps the screen memory as it was;
# the BIOS then reports the mode with bit 7 set too (INT 10h AH=0Fh), as
# it does after a program sets a mode that way. A bad command line exits
# with 2.

        .include "program.inc"
        program_start
        movw    $0x81, %si
        call    skip_blanks
        movw    $255, %bx
        call    number_argument
        jc      9f
        movb    $0, %ah
        int     $0x10
        movw    $0x4C00, %ax
        int     $0x21
9:      movw    $usage, %dx
        jmp     fail_usage

usage:   .asciz "usage: VIDMODE 0-255\r\n"

        .include "common.inc"
        .include "argument.inc"
