# FEATURED -- the stand-in featured door of the sample batch file's DOSBox
# test.  The caller "plays" for 15 minutes in an instant: the BIOS tick
# count is moved on by 15 minutes (starting again from 0 past midnight, as
# the BIOS clock does), and the door then waits on the DOS clock until it
# shows the next second, so the clock runs on from there.  It writes
# PLAYED.TXT in its current directory (the DOS time when it started and
# when it left: hour, minute, second, one byte each) and leaves with the
# current directory changed to the root of the drive, as doors that move
# about do.  Exit code 0, or 9 when PLAYED.TXT cannot be written.
#
# DOSBox gives the DOS time from the tick count at 0040:006Ch, so INT 1Ah
# AH=01h (set the tick count) sets it.  `make dos-tools` builds it as
# FEATURED.COM; the test installs it under the name FEATURED.EXE: DOS
# loads a file without the MZ signature as a .COM.

        .equ    PLAY_TICKS, 16387       # 15 min: 900 s * 1193180 / 65536, rounded up
        .equ    DAY_HIGH, 0x0018        # ticks in a day: 1800B0h
        .equ    DAY_LOW, 0x00b0

        .include "program.inc"
        program_start
        movb    $0x2c, %ah              # the time the caller came in
        int     $0x21
        movb    %ch, played
        movb    %cl, played+1
        movb    %dh, played+2

        movb    $0x00, %ah              # CX:DX = ticks since midnight
        int     $0x1a
        addw    $PLAY_TICKS, %dx
        adcw    $0, %cx
        cmpw    $DAY_HIGH, %cx          # past midnight: from 0 again
        jb      1f
        ja      2f
        cmpw    $DAY_LOW, %dx
        jb      1f
2:      subw    $DAY_LOW, %dx
        sbbw    $DAY_HIGH, %cx
1:      movb    $0x01, %ah
        int     $0x1a

        movb    $0x2c, %ah              # wait for the DOS clock's next second
        int     $0x21
        movb    %dh, first_second
3:      sti
        hlt
        movb    $0x2c, %ah
        int     $0x21
        cmpb    first_second, %dh
        je      3b
        movb    %ch, played+3           # the time the caller left
        movb    %cl, played+4
        movb    %dh, played+5

        movw    $fname, %dx
        movw    $played, %si
        movw    $6, %cx
        call    new_file
        jc      9f
        movb    $0x3e, %ah
        int     $0x21

        movb    $0x3b, %ah              # leave the door's directory
        movw    $root, %dx
        int     $0x21
        movw    $0x4c00, %ax
        int     $0x21
9:      movw    $0x4c09, %ax
        int     $0x21

fname:  .asciz  "PLAYED.TXT"
root:   .asciz  "\\"
first_second:   .byte 0
played: .skip   6

        .include "common.inc"
