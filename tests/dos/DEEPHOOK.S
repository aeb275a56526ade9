# DEEPHOOK
# DEEPHOOK /END
#
# Plays a resident program between the programs and DOS that hooks INT 21h
# the way disk caches, network shells and virus guards do: every call goes
# on to DOS as a far call from the hook (PUSHF, CALL FAR), after the hook
# has kept four of the caller's words on the caller's stack.  So each INT
# 21h costs the caller's stack 14 bytes more than DOS alone does: the four
# words and the frame of the far call.  DOS's answer (registers and flags)
# comes back to the caller unchanged.
#
# DEEPHOOK /END asks the resident copy (INT 21h AX=FE44h, BX=4448h: AX=6F6Bh
# and ES = its segment in the answer) and stands it down, as ZEROHUND /END
# does.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 6 DOS refused to shrink the
# block.  Messages go to standard error; nothing goes to standard output.

        .include "resident.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe44
        .equ    ASK_BX, 0x4448
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, answering

# ---------------------------------------------------------------- resident

old21:          .long 0
answering:      .byte 0                 # 0 once it could not stand down

int21:
        cmpw    $ASK_AX, %ax
        je      ask
        cmpb    $0, %cs:answering
        je      chain21
        pushw   %bp
        pushw   %bp
        pushw   %bp
        pushw   %bp
        pushf
        lcall   *%cs:old21
        popw    %bp
        popw    %bp
        popw    %bp
        popw    %bp
        lret    $2                      # DOS's flags go back to the caller
ask:
        answer_ask

resident_end:

# ---------------------------------------------------------------- install

        install_alone

        int21_helper_end DEEPHOOK, "usage: DEEPHOOK, or DEEPHOOK /END", "it calls DOS as a subroutine no more"
