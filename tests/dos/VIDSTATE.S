# VIDSTATE FILE -- record the display's state for a test: FILE gets four
# bytes, the BIOS video mode (INT 10h AH=0Fh, AL, bit 7 as the BIOS
# reports it), the columns (AH), the active page (BH) and the rows (the
# BIOS data byte at 0040:0084h plus one; 25 where that byte is 0, as on a
# CGA or MDA).  Exit code 0; 2 for a bad command line; 1 when FILE cannot
# be written.

        .include "program.inc"
        program_start
        movw    $0x81, %si
        movw    $name, %di
        call    copy_word
        jc      9f
        movb    $0x0f, %ah
        int     $0x10
        movb    %al, state
        movb    %ah, state+1
        movb    %bh, state+2
        pushw   %ds
        xorw    %ax, %ax
        movw    %ax, %ds
        movb    0x484, %al
        popw    %ds
        testb   %al, %al
        jnz     1f
        movb    $24, %al
1:      incb    %al
        movb    %al, state+3
        movw    $name, %dx
        movw    $state, %si
        movw    $4, %cx
        call    new_file
        jc      8f
        movb    $0x3e, %ah
        int     $0x21
        movw    $0x4c00, %ax
        int     $0x21
8:      movw    $0x4c01, %ax
        int     $0x21
9:      movw    $usage, %dx
        jmp     fail_usage

usage:  .asciz "usage: VIDSTATE FILE\r\n"
state:  .byte 0, 0, 0, 0

        .include "common.inc"
name:   .space  WORD_SIZE
