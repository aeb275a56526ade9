# CTRLC
# CTRLC /END
#
# Plays a sysop who keeps pressing Ctrl-C at the node's keyboard while a
# program runs: CTRLC stays resident and hooks INT 21h.  While a program
# that another program started runs (a grandchild of the shell: the door
# under RUNDOOR), every DOS call it makes from its fifth on (the door has
# put its handlers in place by then, in its first four) finds a Ctrl-C
# keystroke waiting in the BIOS keyboard buffer (INT 16h AH=05h), so that
# a DOS checking for Ctrl-C (BREAK ON) raises INT 23h at every call.  When
# that program ends (AH=4Ch), the keystrokes still waiting are taken out of
# the buffer, so the shell after it sees none.  The shell and the programs
# it starts itself see DOS alone.
#
# CTRLC /END asks the resident copy (INT 21h AX=FE43h, BX=4343h: AX=6F6Bh
# and ES = its segment in the answer) and stands it down, as ZEROHUND /END
# does.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 6 DOS refused to shrink the
# block.  Messages go to standard error; nothing goes to standard output.

        .include "resident.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe43
        .equ    ASK_BX, 0x4343
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, answering

# ---------------------------------------------------------------- resident

old21:          .long 0
answering:      .byte 0                 # 0 once it could not stand down
calls:          .word 0                 # DOS calls the program made before the first Ctrl-C
        .equ    FIRST_CALL, 4

int21:
        cmpw    $ASK_AX, %ax
        je      pass
        cmpb    $0, %cs:answering
        je      pass
        pushw   %ds
        pushw   %ax
        pushw   %bx
        pushw   %cx
        movb    $0x62, %ah              # BX = the running program's PSP
        pushf
        lcall   *%cs:old21
        movw    %bx, %ds
        movw    0x16, %bx               # its parent's PSP
        movw    %bx, %ds
        cmpw    %bx, 0x16               # the parent is the shell (its own parent)?
        popw    %cx
        popw    %bx
        popw    %ax
        popw    %ds
        je      pass
        cmpw    $FIRST_CALL, %cs:calls
        jae     1f
        incw    %cs:calls
        jmp     pass
1:      cmpb    $0x4c, %ah
        je      flush
        pushw   %ax
        pushw   %cx
        movb    $0x01, %ah              # a key waiting already: nothing more
        int     $0x16
        jnz     1f
        movb    $0x05, %ah
        movw    $0x2e03, %cx            # Ctrl-C: scan code of C, ASCII 03h
        int     $0x16
1:      popw    %cx
        popw    %ax
        jmp     pass
flush:
        pushw   %ax
        movw    $0, %cs:calls
2:      movb    $0x01, %ah
        int     $0x16
        jz      3f
        movb    $0x00, %ah
        int     $0x16
        jmp     2b
3:      popw    %ax
pass:
        answer_ask

resident_end:

# ---------------------------------------------------------------- install

        install_alone

        int21_helper_end CTRLC, "usage: CTRLC, or CTRLC /END", "it presses Ctrl-C no more"
