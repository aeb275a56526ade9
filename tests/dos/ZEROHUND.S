# ZEROHUND
# ZEROHUND /END
#
# Plays a DOS whose clock answers 0 hundredths for good, as some DOS
# versions do: ZEROHUND stays resident and hooks INT 21h.  The get-time
# call (AH=2Ch) goes on to DOS, whose answer comes back with DL = 0 (the
# hour, minute and second as DOS gave them); every other call passes on
# untouched.
#
# ZEROHUND /END asks the resident copy (INT 21h AX=FE5Ah, BX=5A48h: AX=6F6Bh
# and ES = its segment in the answer) and stands it down: the vector back
# and its memory freed, or, when another program hooked INT 21h since (or
# DOS keeps the memory), it stays but answers for DOS no more
# (errorlevel 4).  Once stood down, the next program sees DOS's own
# hundredths again.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 6 DOS refused to shrink the
# block.  Messages go to standard error; nothing goes to standard output.
#
# The resident part (the PSP, the hook and its data) is the front of the
# image; the install code after it is given back when the block is shrunk
# to it, before the vector is hooked.

        .include "resident.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe5a
        .equ    ASK_BX, 0x5a48
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, answering

# ---------------------------------------------------------------- resident

old21:          .long 0
answering:      .byte 0                 # 0 once it could not stand down

int21:
        cmpb    $0x2c, %ah
        je      on_time
        answer_ask

on_time:
        cmpb    $0, %cs:answering
        je      chain21
        pushf
        lcall   *%cs:old21
        movb    $0, %dl
        iret

resident_end:

# ---------------------------------------------------------------- install

        install_alone

        int21_helper_end ZEROHUND, "usage: ZEROHUND, or ZEROHUND /END", "it answers for DOS no more"
