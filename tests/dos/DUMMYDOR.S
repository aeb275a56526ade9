# DUMMYDOR -- a stand-in door for checking the test harness itself.
# Clears the screen, writes "Dummy door" in light magenta through the BIOS
# (INT 10h), writes DUMMY.TXT, prints "dummy stdout" on standard output and
# exits with errorlevel 7 (9 when DUMMY.TXT cannot be written).
# DUMMY.TXT: the DOS time (hour, minute, second: 3 bytes), the DOS date
# (year: 2 bytes little-endian, month, day), then the command tail as given.

        .include "program.inc"
        program_start
        movw    $0x0003, %ax            # mode 3 clears the screen
        int     $0x10
        movw    $0x0920, %ax            # colour the first line's cells
        movw    $0x000d, %bx
        movw    $80, %cx
        int     $0x10
        movw    $banner, %si
1:      lodsb
        testb   %al, %al
        jz      2f
        movb    $0x0e, %ah              # teletype output, page 0
        movb    $0, %bh
        int     $0x10
        jmp     1b
2:
        movb    $0x2c, %ah
        int     $0x21
        movb    %ch, stamp
        movb    %cl, stamp+1
        movb    %dh, stamp+2
        movb    $0x2a, %ah
        int     $0x21
        movw    %cx, stamp+3
        movb    %dh, stamp+5
        movb    %dl, stamp+6

        movw    $fname, %dx
        movw    $stamp, %si
        movw    $7, %cx
        call    new_file
        jc      9f
        movb    0x80, %cl               # the command tail as given
        xorb    %ch, %ch
        jcxz    3f                      # a write of 0 bytes would truncate
        movw    $0x81, %dx
        movb    $0x40, %ah
        int     $0x21
3:      movb    $0x3e, %ah
        int     $0x21

        movw    $1, %bx
        movw    $out_len, %cx
        movw    $out, %dx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4c07, %ax
        int     $0x21
9:      movw    $0x4c09, %ax
        int     $0x21

banner: .asciz  "Dummy door"
fname:  .asciz  "DUMMY.TXT"
out:    .ascii  "dummy stdout\r\n"
        .equ    out_len, . - out
stamp:  .skip   7

        .include "common.inc"
