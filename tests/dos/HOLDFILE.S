# HOLDFILE NAME READ|WRITE|BOTH TIMES|FOREVER ERROR
# HOLDFILE /END [REPORT.TXT]
#
# Plays another node that holds a file, as SHARE answers while another
# handle has the region locked: HOLDFILE stays resident and hooks INT 21h.
# A file opened (AH=3Dh) by a path that ends in NAME (after a backslash,
# slash, colon or nothing; case does not matter) is held: its handle's
# reads (AH=3Fh), writes (AH=40h) or both are refused TIMES times in all,
# or for good, with the DOS error ERROR (5 access denied, 33 lock
# violation), answered with carry set and AX=ERROR without calling DOS.
# Once the refusals are used up the transfers pass on to DOS.  Everything
# else passes on: other files, seeks and size queries (AH=42h), closes.
#
# What it saw is counted: refused and passed-on reads and writes on held
# handles, opens and closes of the held file, and the time slices given
# away while a held handle is open (INT 2Fh AX=1680h, INT 28h; these two
# counts stop at 65535).  It keeps the low word of the BIOS tick count
# (0040:006Ch) at these moments: the first open of the held file, the
# first and the last refusal, the first transfer passed on after a refusal
# (the end of the wait), the last close, and the first program exit
# (AH=4Ch) after the open (the door's).  A program's exit drops its held
# handles (DOS closes them without AH=3Eh).
#
# HOLDFILE /END asks the resident copy (INT 21h AX=FE48h, BX=4846h: AX=6F6Bh
# and ES = its segment in the answer), writes REPORT.TXT if one is named:
# one line "NAME=VALUE" a count or tick, "-" for a moment that did not
# come, then stands down: it puts the three vectors back and frees its
# memory, or, when another program hooked one of them since (or DOS keeps
# the memory), stays but refuses nothing more (errorlevel 4).
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 5 the report could not be
# written; 6 DOS refused to shrink the block.  Messages go to standard
# error; nothing goes to standard output.
#
# The resident part (the PSP, the hooks and their data: 59 paragraphs) is
# the front of the image; the install and report code after it is given
# back when the block is shrunk to it, before the vectors are hooked.

        .include "resident.inc"
        .include "watched.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe48
        .equ    ASK_BX, 0x4846
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, hold_ops
        .equ    FOREVER, 0xffff

# ---------------------------------------------------------------- resident

old21:          .long 0
old28:          .long 0
old2f:          .long 0
hold_ops:       .byte 0                 # OP_READ | OP_WRITE
n_held:         .byte 0                 # slots in use
hold_left:      .word 0                 # refusals still to give, or FOREVER
hold_error:     .word 0
hold_len:       .word 0
held:           .fill SLOTS, 2, FREE    # handles of the held file
held_end:
refused_reads:  .word 0                 # indexed by 2 * operation - 2
refused_writes: .word 0
passed_reads:   .word 0
passed_writes:  .word 0
opens:          .word 0
closes:         .word 0
mux_calls:      .word 0
idle_calls:     .word 0
ev_ticks:       .fill MOMENTS, 2, 0
seen:           .byte 0
hold_name:      .fill WORD_SIZE, 1, 0   # upper case, ASCIZ

int21:
        cmpb    $0x3f, %ah
        je      on_read
        cmpb    $0x40, %ah
        je      on_write
        cmpb    $0x3d, %ah
        je      on_open
        cmpb    $0x3e, %ah
        je      close_held
        cmpb    $0x4c, %ah
        je      on_exit
        answer_ask

on_read:
        pushw   %ax
        movb    $OP_READ, %al
        jmp     on_transfer
on_write:
        pushw   %ax
        movb    $OP_WRITE, %al
on_transfer:                            # AL = the operation, caller's AX pushed
        pushw   %si
        cmpw    $FREE, %bx
        je      not_held
        call    find_slot
        jc      not_held
        pushw   %bx
        movb    %al, %bl
        xorb    %bh, %bh
        shlw    $1, %bx
        testb   %al, %cs:hold_ops
        jz      pass_on
        cmpw    $0, %cs:hold_left
        je      pass_on
        cmpw    $FOREVER, %cs:hold_left
        je      1f
        decw    %cs:hold_left
1:      incw    %cs:refused_reads-2(%bx)
        movw    $EV_FIRST_REFUSED, %bx
        call    stamp_once
        movw    $EV_LAST_REFUSED, %bx
        call    stamp
        popw    %bx
        popw    %si
        popw    %ax
        movw    %cs:hold_error, %ax
        stc
        jmp     return_cf

pass_on:
        incw    %cs:passed_reads-2(%bx)
        movw    %cs:refused_reads, %si
        orw     %cs:refused_writes, %si
        jz      2f
        movw    $EV_RESUMED, %bx
        call    stamp_once
2:      popw    %bx
not_held:
        popw    %si
        popw    %ax
        jmp     chain21

on_open:
        call    name_matches
        jc      chain21
        pushf
        lcall   *%cs:old21
        jc      return_cf
        call    hold_handle
        jc      1f                      # no slot left: this handle is not held
        incw    %cs:opens
        pushw   %bx
        movw    $EV_OPEN, %bx
        call    stamp_once
        popw    %bx
1:      clc
        jmp     return_cf


on_exit:
        call    drop_held
        cmpw    $0, %cs:opens
        je      1f
        pushw   %bx
        movw    $EV_EXIT, %bx
        call    stamp_once
        popw    %bx
1:      jmp     chain21

int28:
        count_while n_held, idle_calls
        ljmp    *%cs:old28

int2f:
        cmpw    $0x1680, %ax
        jne     1f
        count_while n_held, mux_calls
1:      ljmp    *%cs:old2f

        watched_resident

resident_end:

# ---------------------------------------------------------------- install

        install_start

        movw    $hold_name, %di
        call    copy_word
        jc      usage_error
        movw    $hold_name, %di
        call    upper_name
        movw    %ax, hold_len

        call    skip_blanks
        movb    $OP_READ, hold_ops
        movw    $kw_read, %di
        call    keyword
        jnc     4f
        movb    $OP_WRITE, hold_ops
        movw    $kw_write, %di
        call    keyword
        jnc     4f
        movb    $OP_READ | OP_WRITE, hold_ops
        movw    $kw_both, %di
        call    keyword
        jc      usage_error

4:      call    skip_blanks
        movw    $FOREVER, hold_left
        movw    $kw_forever, %di
        call    keyword
        jnc     5f
        call    parse_dec
        jc      usage_error
        cmpw    $FOREVER, %ax
        je      usage_error
        movw    %ax, hold_left
        call    at_word_end
        jc      usage_error

5:      call    skip_blanks
        call    parse_dec
        jc      usage_error
        testw   %ax, %ax
        jz      usage_error
        movw    %ax, hold_error
        call    at_word_end
        jc      usage_error
        call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error

        jmp     stay_resident

# HOLDFILE /END [REPORT.TXT]
        watched_end_switch

        resident_install

        watched_report HOLDFILE

        watched_hooks

# The report's lines: name, the resident word, the moment's bit (0: a count).
report_items:
        count_items
        moment_items

        watched_names

kw_read:        .asciz "READ"
kw_write:       .asciz "WRITE"
kw_both:        .asciz "BOTH"
kw_forever:     .asciz "FOREVER"

msg_usage:        .asciz "usage: HOLDFILE NAME READ|WRITE|BOTH TIMES|FOREVER ERROR, or HOLDFILE /END [REPORT.TXT]\r\n"
        resident_messages HOLDFILE, "it refuses nothing more"


# Buffers past the end of the file image.
        .balign 2
image_end:
        .equ    report_name, image_end
        .equ    report_text, report_name + WORD_SIZE
