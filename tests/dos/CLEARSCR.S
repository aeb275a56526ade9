# CLEARSCR -- clears the screen through the BIOS (attribute 07h, cursor
# home), as DOS's CLS does without ANSI.
#
# DOSBox-X as WebAssembly: its shell's CLS clears the screen with ANSI's
# ESC [2J through CON, which makes the emulator fail within the next few
# programs; its machine class runs this for the batch's CLS.

        .code16
        .text
        .globl  _start
_start:
        pushw   %ds
        xorw    %ax, %ax
        movw    %ax, %ds
        movb    0x44a, %dl              # the screen's columns and last row
        decb    %dl
        movb    0x484, %dh
        popw    %ds
        movw    $0x0600, %ax            # blank the whole window
        movb    $0x07, %bh
        xorw    %cx, %cx
        int     $0x10
        movb    $0x02, %ah              # cursor to the top left
        xorb    %bh, %bh
        xorw    %dx, %dx
        int     $0x10
        movw    $0x4c00, %ax
        int     $0x21
