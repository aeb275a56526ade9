# SHARECHK -- is SHARE loaded?
# SHARECHK FILE -- does this DOS enforce sharing between handles?
#
# Without an argument it asks the multiplex interrupt (INT 2Fh AX=1000h):
# a loaded SHARE answers AL=FFh.  Errorlevel 0 when it does; otherwise
# "SHARECHK: SHARE is not loaded (INT 2Fh AX=1000h, AL=xx)" on standard
# error and errorlevel 1.  A machine whose tests need sharing enforced
# runs this after loading SHARE, so a run that would only pretend to share
# stops there.
#
# With a FILE (created, then deleted again) it tries what SHARE enforces
# and writes what DOS answered to standard output, a line each, "NAME AX
# EXTENDED" (0 0 when the call went through; else the error in AX and the
# extended error of AH=59h):
#     LOCK  AH=5Ch locks bytes 0-15 through a first handle (rw, deny none)
#     READ  a second handle (rw, deny none) reads bytes 0-15
#     OPEN  with the file open read-write, deny write, another open (rw,
#           deny none)
# Errorlevel 0 when READ and OPEN were both refused, 1 when either went
# through, 3 when FILE could not be made or opened.

        .code16
        .text
        .globl  _start
_start:
        movw    $0x81, %si              # the command tail
        cld
        call    skip_blanks
        cmpb    $13, (%si)
        jne     try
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

# ---------------------------------------------------------------- try

try:
        movw    $name, %di
        call    copy_word
        jc      usage_error
        movw    $name, %dx
        movw    $16, %cx
        movw    $buffer, %si
        call    new_file
        jc      cannot
        movb    $0x3e, %ah
        int     $0x21
        movw    $0x3d42, %ax
        call    open_name
        jc      cannot
        movw    %ax, first
        movw    $0x3d42, %ax
        call    open_name
        jc      cannot
        movw    %ax, second

        movw    $0x5c00, %ax                    # lock 0-15 through the first
        call    lock_call
        movw    $lock_text, %si
        call    report
        movb    $0x3f, %ah                      # read 0-15 through the second
        movw    second, %bx
        movw    $16, %cx
        movw    $buffer, %dx
        int     $0x21
        movw    $read_text, %si
        call    report
        orb     %al, passed
        movw    $0x5c01, %ax
        call    lock_call
        movw    first, %bx
        movb    $0x3e, %ah
        int     $0x21
        movw    second, %bx
        movb    $0x3e, %ah
        int     $0x21

        movw    $0x3d22, %ax                    # read-write, deny write
        call    open_name
        jc      cannot
        movw    %ax, first
        movw    $0x3d42, %ax
        call    open_name
        pushf
        pushw   %ax
        movw    $open_text, %si
        call    report
        orb     %al, passed
        popw    %bx
        popf
        jc      1f
        movb    $0x3e, %ah
        int     $0x21
1:      movw    first, %bx
        movb    $0x3e, %ah
        int     $0x21
        movb    $0x41, %ah
        movw    $name, %dx
        int     $0x21

        movw    $out, %dx                       # the report, then the verdict
        movw    out_end, %cx
        subw    %dx, %cx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        movb    passed, %al
        movb    $0x4c, %ah
        int     $0x21

cannot:
        movw    $cannot_make, %dx
        movb    $3, %al
        jmp     fail_msg
usage_error:
        movw    $usage, %dx
        jmp     fail_usage

# lock_call: AH=5Ch with AL (0 lock, 1 unlock) on bytes 0-15 of the first
# handle; CF and AX as DOS left them.
lock_call:
        movw    first, %bx
        xorw    %cx, %cx
        xorw    %dx, %dx
        xorw    %si, %si
        movw    $16, %di
        int     $0x21
        ret

# open_name: INT 21h with AX (3Dxxh) on the file; CF and AX as DOS left them.
open_name:
        movw    $name, %dx
        int     $0x21
        ret

# report: "NAME AX EXTENDED\r\n" of the call just made (CF and AX as DOS
# left them) to the report; SI = NAME.  AL = 1 when the call went through.
report:
        pushf
        pushw   %ax
        movw    out_end, %di
        call    put_text
        popw    %ax
        popf
        jnc     2f
        pushw   %ax
        movb    $' ', (%di)
        incw    %di
        call    put_dec
        movb    $' ', (%di)
        incw    %di
        movw    %di, out_end
        pushw   %ds
        pushw   %es
        movb    $0x59, %ah                      # changes BX-DI, DS, ES
        xorw    %bx, %bx
        int     $0x21
        popw    %es
        popw    %ds
        movw    out_end, %di
        call    put_dec
        popw    %ax
        xorb    %al, %al
        jmp     3f
2:      movw    $through, %si
        call    put_text
        movb    $1, %al
3:      movw    $0x0a0d, (%di)
        addw    $2, %di
        movw    %di, out_end
        ret

hex:        .ascii "0123456789ABCDEF"
not_loaded: .ascii "SHARECHK: SHARE is not loaded (INT 2Fh AX=1000h, AL="
answer:     .asciz "xx)\r\n"
usage:      .asciz "usage: SHARECHK [FILE]\r\n"
cannot_make: .asciz "SHARECHK: cannot make or open the file\r\n"
lock_text:  .asciz "LOCK"
read_text:  .asciz "READ"
open_text:  .asciz "OPEN"
through:    .asciz " 0 0"
first:      .word 0
second:     .word 0
passed:     .byte 0
out_end:    .word out

        .include "common.inc"
        .include "text.inc"

name:       .space WORD_SIZE
buffer:     .space 16
out:        .space 64
