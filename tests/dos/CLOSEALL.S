# CLOSEALL -- stays resident and, when a program ends (INT 21h AH=4Ch or
# AH=00h), closes the program's open handles itself before DOS ends it.
#
# DOSBox-X as WebAssembly fails now and then when DOS closes, as a program
# ends, a written file the program left open (a redirected standard output
# it wrote to, a file it never closed); the program's own close (AH=3Eh)
# never fails.  Its machine class loads this first in every batch.

        .code16
        .text
        .globl  _start
_start:
        jmp     install

old_21: .long   0

int_21:
        cmpb    $0x4c, %ah
        je      1f
        testb   %ah, %ah
        je      1f
        ljmp    *%cs:old_21
1:      pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %di
        pushw   %es
        movb    $0x62, %ah              # BX = the ending program's PSP
        int     $0x21
        movw    %bx, %es
        movw    %es:0x32, %cx           # its handle table: size and address
        lesw    %es:0x34, %di
        xorw    %bx, %bx
2:      cmpb    $0xff, %es:(%bx,%di)
        je      3f
        movb    $0x3e, %ah
        int     $0x21
3:      incw    %bx
        loop    2b
        popw    %es
        popw    %di
        popw    %cx
        popw    %bx
        popw    %ax
        ljmp    *%cs:old_21

install:
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old_21
        movw    %es, old_21+2
        movw    $0x2521, %ax
        movw    $int_21, %dx
        int     $0x21
        movw    0x2c, %es               # the environment is not needed
        movb    $0x49, %ah
        int     $0x21
        movw    $0x3100, %ax            # keep the PSP and the code above
        movw    $(install - _start + 0x100 + 15) / 16, %dx
        int     $0x21
