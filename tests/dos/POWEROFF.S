# POWEROFF [N] -- end the QEMU machine this DOS runs in.
#
# QEMU's isa-debug-exit device (-device isa-debug-exit,iobase=0xf4) ends
# the emulator when a byte N is written to port F4h; QEMU's exit status is
# then 2N+1, so the host tells "the batch got here" from a crash or a hang.
# N is 0 to 127 (default 0).  On a machine without the device the write
# does nothing: the program says so on standard error and exits with 1;
# a bad command line exits with 2.

        .include "program.inc"
        program_start
        movw    $0x81, %si
        call    skip_blanks
        xorw    %ax, %ax
        cmpb    $13, (%si)
        je      1f
        movw    $127, %bx
        call    number_argument
        jc      9f
1:      outb    %al, $0xf4
        movw    $no_port, %dx
        movb    $1, %al
        jmp     fail_msg
9:      movw    $usage, %dx
        jmp     fail_usage

usage:   .asciz "usage: POWEROFF [0-127]\r\n"
no_port: .asciz "POWEROFF: no isa-debug-exit device at port F4h\r\n"

        .include "common.inc"
        .include "argument.inc"
