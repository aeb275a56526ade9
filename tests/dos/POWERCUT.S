# POWERCUT 21 N | 13 N | COUNT
# POWERCUT /END [REPORT.TXT]
#
# Plays a power cut: POWERCUT stays resident, hooks INT 21h and INT 13h,
# and is armed for the next program DOS starts (INT 21h AX=4B00h).  From
# that program's first call on, it counts the program's INT 21h calls and
# the disk writes made meanwhile (INT 13h AH=03h and AH=43h, DOS's own
# included), up to and with the program's exit (AH=4Ch): the disk writes
# DOS makes while it ends the program count as the program's, up to the
# next INT 21h call, the parent's.  "21 N" powers the machine off just
# before the program's N-th INT 21h call reaches DOS, "13 N" just before
# the N-th disk write reaches the BIOS; COUNT only counts.  N is 1 to
# 65535; a program that makes fewer runs to its end.
#
# The power-off is QEMU's isa-debug-exit device at port F4h (see
# POWEROFF): the byte CUT_BYTE written there ends the emulator with exit
# status 2 * CUT_BYTE + 1, so the host tells the cut from the batch's end.
# On a machine without the device the write does nothing and POWERCUT
# stops the machine there (interrupts off, halted): nothing after the
# cut runs.
#
# POWERCUT /END asks the resident copy (INT 21h AX=FE50h, BX=5043h:
# AX=6F6Bh and ES = its segment in the answer), writes REPORT.TXT if one
# is named: "CALLS=n" and "WRITES=n", what the armed program made, then
# stands down as HOLDFILE /END does.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 5 the report could not be
# written; 6 DOS refused to shrink the block.  Messages go to standard
# error; nothing goes to standard output.

        .include "resident.inc"
        .include "watched.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe50
        .equ    ASK_BX, 0x5043
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, state
        .equ    CUT_BYTE, 0x50

        # state: what the resident copy is doing.
        .equ    IDLE, 0                 # passes everything on (also: stood down)
        .equ    ARMED, 1                # waits for the next EXEC
        .equ    COUNTING, 2             # the program runs
        .equ    ENDING, 3               # the program called AH=4Ch
        # mode: what is cut.
        .equ    CUT_NOTHING, 0
        .equ    CUT_CALL, 1
        .equ    CUT_WRITE, 2

# ---------------------------------------------------------------- resident

old21:          .long 0
old13:          .long 0
state:          .byte IDLE
mode:           .byte CUT_NOTHING
seen:           .byte 0                 # watched_report's moments: none
cut_at:         .word 0
calls:          .word 0
writes:         .word 0

int21:
        cmpb    $IDLE, %cs:state
        je      pass21
        cmpb    $ARMED, %cs:state
        jne     1f
        cmpw    $0x4b00, %ax
        jne     pass21
        movb    $COUNTING, %cs:state
        jmp     pass21
1:      cmpb    $ENDING, %cs:state
        jne     2f
        movb    $IDLE, %cs:state        # the parent's first call: the program is gone
        jmp     pass21
2:      incw    %cs:calls
        cmpb    $CUT_CALL, %cs:mode
        jne     3f
        pushw   %ax
        movw    %cs:calls, %ax
        cmpw    %ax, %cs:cut_at
        popw    %ax
        je      power_off
3:      cmpb    $0x4c, %ah
        jne     pass21
        movb    $ENDING, %cs:state
pass21:
        answer_ask

int13:
        cmpb    $COUNTING, %cs:state
        jb      pass13
        cmpb    $0x03, %ah
        je      1f
        cmpb    $0x43, %ah
        jne     pass13
1:      incw    %cs:writes
        cmpb    $CUT_WRITE, %cs:mode
        jne     pass13
        pushw   %ax
        movw    %cs:writes, %ax
        cmpw    %ax, %cs:cut_at
        popw    %ax
        je      power_off
pass13:
        ljmp    *%cs:old13

power_off:
        movb    $CUT_BYTE, %al
        outb    %al, $0xf4
        cli
1:      hlt
        jmp     1b

resident_end:

# ---------------------------------------------------------------- install

        install_start
        movw    $kw_count, %di
        call    keyword
        jnc     3f
        call    parse_dec               # 21 or 13
        jc      usage_error
        movb    $CUT_CALL, %cl
        cmpw    $21, %ax
        je      1f
        movb    $CUT_WRITE, %cl
        cmpw    $13, %ax
        jne     usage_error
1:      movb    %cl, mode
        call    at_word_end
        jc      usage_error
        call    skip_blanks
        movw    $65535, %bx
        call    number_argument
        jc      usage_error
        testw   %ax, %ax
        jz      usage_error
        movw    %ax, cut_at
        jmp     4f
3:      call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error
4:      movb    $ARMED, state
        jmp     stay_resident

# POWERCUT /END [REPORT.TXT]
        watched_end_switch

        resident_install

        watched_report POWERCUT

hooks:
        .word   0x21, old21, int21
        .word   0x13, old13, int13
hooks_end:

report_items:
        .word   s_calls, calls, 0
        .word   s_writes, writes, 0
        .word   0

s_calls:        .asciz "CALLS"
s_writes:       .asciz "WRITES"
kw_count:       .asciz "COUNT"

msg_usage:        .asciz "usage: POWERCUT 21 N, POWERCUT 13 N, POWERCUT COUNT, or POWERCUT /END [REPORT.TXT]\r\n"
        resident_messages POWERCUT, "it counts and cuts no more"

        .include "argument.inc"

# Buffers past the end of the file image.
        .balign 2
image_end:
        .equ    report_name, image_end
        .equ    report_text, report_name + WORD_SIZE
