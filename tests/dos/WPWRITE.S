# WPWRITE.COM: writes one buffer into an existing file and ends, to see
# what a DOS does with a write it deferred to a disk that refuses it.
#
#   WPWRITE H   the door's DOS handlers installed first (critical error:
#               Fail where allowed, else Ignore, else exit 150 + code;
#               Ctrl-C: IRET)
#   WPWRITE     DOS's and the shell's own handlers
#   WPWRITE HO, WPWRITE O   the same, but the file is left open for DOS
#               to close at the exit (the exit code is then the write's)
#
# Opens B:\X.DAT read/write, writes 16 bytes (less than a sector, so DOS
# keeps them in a buffer), closes it, and exits with
# the close's DOS result (0 when the close succeeded). Prints W and the
# write's result, C and the close's, as two hex digits each.
#
# Measured on FreeDOS with B: write-protected: the close fails (6) and
# the program ends; left open, DOS closes the file at the exit after it
# has put the shell's handler back, that close fails too, and the shell's
# "Abort, Retry, Ignore, Fail?" waits for a key (INT 21h AX=0C07h from
# the handler, polling INT 16h and idling on INT 28h): the machine hangs.
        .include "program.inc"
        program_start                             # O anywhere in the tail: leave it open
        movb    $'O', %al
        movw    $0x81, %di
        movb    0x80, %cl
        movb    $0, %ch
        jcxz    1f
        repne scasb
        jne     1f
        incb    leave_open
1:
        cmpb    $0, 0x80
        je      1f
        cmpb    $'H', 0x82
        jne     1f
        movw    $0x2524, %ax
        movw    $critical_error, %dx
        int     $0x21
        movw    $0x2523, %ax
        movw    $ctrl_break, %dx
        int     $0x21
1:
        movw    $0x3D02, %ax
        movw    $path, %dx
        int     $0x21
        jc      fail_open
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $16, %cx
        movw    $buffer, %dx
        int     $0x21
        jc      1f
        xorw    %ax, %ax
1:      movb    $'W', %cl
        call    show
        cmpb    $0, leave_open
        jne     exit
        movb    $0x3E, %ah
        int     $0x21
        jc      1f
        xorw    %ax, %ax
1:      movb    $'C', %cl
        call    show
exit:   movb    $0x4C, %ah
        int     $0x21
fail_open:
        movb    $'O', %cl
        call    show
        movb    $0x4C, %ah
        int     $0x21

# Prints CL, AL in hex and a space; keeps AX and BX.
show:
        pushw   %ax
        pushw   %bx
        pushw   %ax
        movb    %cl, %dl
        movb    $2, %ah
        int     $0x21
        popw    %ax
        pushw   %ax
        movb    %al, %dl
        shrb    $4, %dl
        call    digit
        popw    %ax
        movb    %al, %dl
        andb    $15, %dl
        call    digit
        movb    $' ', %dl
        movb    $2, %ah
        int     $0x21
        popw    %bx
        popw    %ax
        ret
digit:
        addb    $'0', %dl
        cmpb    $'9', %dl
        jbe     1f
        addb    $7, %dl
1:      movb    $2, %ah
        int     $0x21
        ret

# As the door's crt0.S answers.
critical_error:
        movb    $3, %al
        testb   $0x08, %ah
        jnz     1f
        movb    $0, %al
        testb   $0x20, %ah
        jnz     1f
        movw    %di, %ax
        movb    $0, %ah
        addb    $150, %al
        movb    $0x4C, %ah
        int     $0x21
1:      iret
ctrl_break:
        iret

leave_open: .byte 0
path:   .asciz  "B:\\X.DAT"
buffer: .fill   16, 1, 0x58
