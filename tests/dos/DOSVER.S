# DOSVER MAJOR.MINOR
# DOSVER /END
#
# Plays an older or newer DOS to the programs run after it: DOSVER stays
# resident and hooks INT 21h.  The version call (AH=30h) goes on to DOS,
# whose answer comes back with AL = MAJOR and AH = MINOR in its place
# (BX and CX as DOS gave them); every other call passes on untouched.
# MINOR is two digits, as DOS writes its versions: 3.10 is AL=3, AH=10;
# OS/2's DOS boxes are 10.xx and 20.xx.
#
# DOSVER /END asks the resident copy (INT 21h AX=FE44h, BX=4456h: AX=6F6Bh
# and ES = its segment in the answer) and stands it down: the vector back
# and its memory freed, or, when another program hooked INT 21h since (or
# DOS keeps the memory), it stays but answers for DOS no more
# (errorlevel 4).  Once stood down, the next program sees DOS's own
# version again.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 6 DOS refused to shrink the
# block.  Messages go to standard error; nothing goes to standard output.
#
# The resident part (the PSP, the hook and its data: 20 paragraphs) is
# the front of the image; the install code after it is given back when
# the block is shrunk to it, before the vector is hooked.

        .include "resident.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe44
        .equ    ASK_BX, 0x4456
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, answering

# ---------------------------------------------------------------- resident

old21:          .long 0
version:        .word 0                 # AL = major, AH = minor
answering:      .byte 0                 # 0 once it could not stand down

int21:
        cmpb    $0x30, %ah
        je      on_version
        answer_ask

on_version:
        cmpb    $0, %cs:answering
        je      chain21
        pushf
        lcall   *%cs:old21
        movw    %cs:version, %ax
        iret

resident_end:

# ---------------------------------------------------------------- install

        install_start

        call    parse_dec               # the major number
        jc      usage_error
        cmpw    $255, %ax
        ja      usage_error
        movb    %al, version
        cmpb    $0x2e, (%si)            # '.'
        jne     usage_error
        incw    %si
        movw    %si, %di
        call    parse_dec               # the minor: two digits
        jc      usage_error
        subw    %si, %di
        cmpw    $-2, %di
        jne     usage_error
        movb    %al, version + 1
        call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error
        movb    $1, answering
        jmp     stay_resident

        int21_helper_end DOSVER, "usage: DOSVER MAJOR.MINOR (two digits: 3.10), or DOSVER /END", "it answers for DOS no more"
