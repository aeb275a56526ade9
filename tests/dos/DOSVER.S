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

        .code16
        .text
        .globl  _start
_start:
        jmp     install

        .equ    ASK_AX, 0xfe44
        .equ    ASK_BX, 0x4456
        .equ    REPLY_AX, 0x6f6b

# ---------------------------------------------------------------- resident

old21:          .long 0
version:        .word 0                 # AL = major, AH = minor
answering:      .byte 0                 # 0 once it could not stand down

int21:
        cmpb    $0x30, %ah
        je      on_version
        cmpw    $ASK_AX, %ax
        jne     chain21
        cmpw    $ASK_BX, %bx
        jne     chain21
        movw    $REPLY_AX, %ax
        pushw   %cs
        popw    %es
        iret
chain21:
        ljmp    *%cs:old21

on_version:
        cmpb    $0, %cs:answering
        je      chain21
        pushf
        lcall   *%cs:old21
        movw    %cs:version, %ax
        iret

resident_end:

# ---------------------------------------------------------------- install

install:
        cld
        movw    $0x81, %si
        call    skip_blanks
        cmpb    $0x2f, (%si)
        je      end_switch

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

        call    ask_resident
        jnc     already_resident

        # The command tail is read: the PSP's tail and DTA area is the
        # stack from here on, inside what stays.
        movw    $0x100, %sp
        movw    0x2c, %es               # the environment block goes back
        movb    $0x49, %ah
        int     $0x21
        movw    $0, 0x2c
        pushw   %cs
        popw    %es
        movw    $resident_end, %bx
        call    shrink_block
        jc      shrink_error

        movw    $0x3521, %ax
        int     $0x21                   # ES:BX = the vector so far
        movw    %bx, old21
        movw    %es, old21 + 2
        movw    $0x2521, %ax
        movw    $int21, %dx
        int     $0x21

        movw    $resident_end + 15, %dx
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21

# DOSVER /END
end_switch:
        incw    %si
        movw    $kw_end, %di
        call    keyword
        jc      usage_error
        call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error
        call    ask_resident
        jc      not_resident
        movw    %es, resident_seg
        call    stand_down
        jc      unhook_error
        movw    $0x4c00, %ax
        int     $0x21

# ask_resident: CF clear and ES = the resident copy's segment when one is
# there.
ask_resident:
        movw    $ASK_AX, %ax
        movw    $ASK_BX, %bx
        int     $0x21
        cmpw    $REPLY_AX, %ax
        jne     1f
        clc
        ret
1:      pushw   %cs
        popw    %es
        stc
        ret

# stand_down: the vector back and the resident copy's memory freed when
# INT 21h still points at it; else, or when DOS keeps the memory, it only
# stops answering (CF set).
stand_down:
        movw    $0x3521, %ax
        int     $0x21
        movw    %es, %ax
        cmpw    resident_seg, %ax
        jne     1f
        cmpw    $int21, %bx
        jne     1f
        movw    resident_seg, %es
        pushw   %ds
        ldsw    %es:old21, %dx
        movw    $0x2521, %ax
        int     $0x21
        popw    %ds
        movb    $0x49, %ah              # ES = its PSP, the start of its block
        int     $0x21
        jc      1f
        pushw   %cs
        popw    %es
        ret
1:      movw    resident_seg, %es
        movb    $0, %es:answering
        pushw   %cs
        popw    %es
        stc
        ret

usage_error:
        movw    $msg_usage, %dx
        jmp     fail_usage
already_resident:
        movw    $msg_already, %dx
        movb    $3, %al
        jmp     fail_msg
not_resident:
        movw    $msg_not_resident, %dx
        movb    $3, %al
        jmp     fail_msg
unhook_error:
        movw    $msg_unhook, %dx
        movb    $4, %al
        jmp     fail_msg
shrink_error:
        movw    $msg_shrink, %dx
        movb    $6, %al
        jmp     fail_msg

kw_end:         .asciz "END"

msg_usage:        .asciz "usage: DOSVER MAJOR.MINOR (two digits: 3.10), or DOSVER /END\r\n"
msg_already:      .asciz "DOSVER: already resident\r\n"
msg_not_resident: .asciz "DOSVER: not resident\r\n"
msg_unhook:       .asciz "DOSVER: cannot stand down (hooked over, or its memory stays): it answers for DOS no more\r\n"
msg_shrink:       .asciz "DOSVER: cannot shrink its memory block\r\n"

resident_seg:   .word 0

        .include "common.inc"
        .include "keyword.inc"
