# SETDATE YYYY-MM-DD -- set the DOS date (INT 21h AH=2Bh, which DOSBox
# honours).  Errorlevel 0 when DOS took the date, 1 when it refused it,
# 2 for a bad command line.

        .include "program.inc"
        program_start
        movw    $0x81, %si
        call    skip_blanks
        call    parse_dec
        jc      9f
        movw    %ax, year
        cmpb    $'-', (%si)
        jne     9f
        incw    %si
        call    parse_dec
        jc      9f
        cmpw    $12, %ax
        ja      9f
        movb    %al, month
        cmpb    $'-', (%si)
        jne     9f
        incw    %si
        call    parse_dec
        jc      9f
        cmpw    $31, %ax
        ja      9f
        movb    %al, day
        call    at_word_end
        jc      9f

        movw    year, %cx
        movb    month, %dh
        movb    day, %dl
        movb    $0x2b, %ah
        int     $0x21                   # AL = 0 taken, FFh refused
        andb    $1, %al
        movb    $0x4c, %ah
        int     $0x21

9:      movw    $usage, %dx
        jmp     fail_usage

year:   .word 0
month:  .byte 0
day:    .byte 0
usage:  .asciz  "usage: SETDATE YYYY-MM-DD\r\n"

        .include "common.inc"
