# CRITERR
# CRITERR /END
#
# Plays a disk that lets a program only abort: CRITERR stays resident and
# hooks INT 21h.  While the program running has a critical-error handler
# of its own (INT 24h is not the vector CRITERR found when it went
# resident, and points into the program's own segment, as a .COM's does;
# DOS puts the vector back when that program ends), until it ends, each close
# (AH=3Eh) and each write to standard output (AH=40h, BX=1) first raises
# INT 24h as DOS would for a drive that is not ready: AH=10h (a disk
# error, only Abort and Retry allowed), AL=0 (drive A:), DI=2.  A handler
# that returns gets the call carried on by DOS.  The shell and every
# program without a handler of its own see DOS alone.
#
# CRITERR /END asks the resident copy (INT 21h AX=FE45h, BX=4345h: AX=6F6Bh
# and ES = its segment in the answer) and stands it down, as DOSVER /END
# does.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 6 DOS refused to shrink the
# block.  Messages go to standard error; nothing goes to standard output.

        .include "resident.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe45
        .equ    ASK_BX, 0x4345
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, answering

# ---------------------------------------------------------------- resident

old21:          .long 0
shell24:        .long 0                 # INT 24h when CRITERR went resident
ended:          .word 0                 # the PSP of the program that last ended
answering:      .byte 0                 # 0 once it could not stand down

int21:
        cmpb    $0, %cs:answering
        je      pass
        cmpb    $0x4b, %ah              # a program starts: it may be raised on
        jne     1f
        movw    $0, %cs:ended
        jmp     pass
1:      cmpb    $0x4c, %ah              # a program ends: DOS's own closes of its
        jne     1f                      # handles (DOSBox-X makes them through
        pushw   %bx                     # INT 21h) are not raised on
        pushw   %ax
        movb    $0x62, %ah
        int     $0x21
        movw    %bx, %cs:ended
        popw    %ax
        popw    %bx
        jmp     pass
1:      cmpb    $0x3e, %ah
        je      1f
        cmpb    $0x40, %ah
        jne     pass
        cmpw    $1, %bx
        jne     pass
1:      pushw   %ds
        pushw   %ax
        pushw   %bx
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    0x24 * 4 + 2, %ax       # the handler's segment
        cmpw    %ax, %cs:shell24 + 2
        jne     2f
        movw    0x24 * 4, %bx
        cmpw    %bx, %cs:shell24
        je      3f
2:      pushw   %ax
        movb    $0x62, %ah              # BX = the running program's PSP
        int     $0x21
        popw    %ax
        cmpw    %bx, %cs:ended
        je      3f
        cmpw    %ax, %bx
        je      raise
3:      popw    %bx
        popw    %ax
        popw    %ds
pass:
        answer_ask

raise:
        popw    %bx
        popw    %ax
        popw    %ds
        pushw   %ax
        pushw   %di
        movw    $0x1000, %ax
        movw    $2, %di
        int     $0x24
        popw    %di
        popw    %ax
        jmp     chain21

resident_end:

# ---------------------------------------------------------------- install

        install_start
        cmpb    $13, (%si)
        jne     usage_error
        movw    $0x3524, %ax
        int     $0x21
        movw    %bx, shell24
        movw    %es, shell24 + 2
        pushw   %cs
        popw    %es
        movb    $1, answering
        jmp     stay_resident

        int21_helper_end CRITERR, "usage: CRITERR, or CRITERR /END", "it raises no more"
