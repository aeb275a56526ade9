# SHARECHK -- is SHARE loaded?
#
# Asks the multiplex interrupt (INT 2Fh AX=1000h): a loaded SHARE answers
# AL=FFh.  Errorlevel 0 when it does; otherwise "SHARECHK: SHARE is not
# loaded (INT 2Fh AX=1000h, AL=xx)" on standard error and errorlevel 1.
# A machine whose tests need sharing enforced runs this after loading
# SHARE, so a run that would only pretend to share stops there.

        .code16
        .text
        .globl  _start
_start:
        cld
        movw    $0x1000, %ax
        int     $0x2f
        cmpb    $0xff, %al
        jne     1f
        movw    $0x4c00, %ax
        int     $0x21
1:      movb    %al, %ah
        shrb    $4, %ah
        andb    $0x0f, %al
        movw    $hex, %bx
        xlat
        movb    %al, answer + 1
        movb    %ah, %al
        xlat
        movb    %al, answer
        movw    $not_loaded, %dx
        movb    $1, %al
        jmp     fail_msg

hex:        .ascii "0123456789ABCDEF"
not_loaded: .ascii "SHARECHK: SHARE is not loaded (INT 2Fh AX=1000h, AL="
answer:     .asciz "xx)\r\n"

        .include "common.inc"
