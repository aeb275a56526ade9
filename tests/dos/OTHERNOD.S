# OTHERNOD PATH LOCK POS LEN [AFTER COUNT] TIMES|FOREVER
# OTHERNOD PATH DENYWRITE TIMES|FOREVER
# OTHERNOD PATH GROW APPEND CHANGE
# OTHERNOD /END [REPORT.TXT]
#
# Plays another node on the same DOS for real: OTHERNOD opens PATH itself,
# stays resident with the file open and hooks INT 21h to watch what DOS
# answers the programs run after it.  Whatever refuses them is DOS (and
# SHARE), never OTHERNOD: it only counts, and lets go when told.
#
#   LOCK      PATH opened read/write, deny none; bytes POS to POS+LEN-1
#             locked (AH=5Ch), at once or, with AFTER, once COUNT transfers
#             on the file went through.
#   DENYWRITE PATH opened read/write, deny write: another open that asks
#             for write access is refused.
#   GROW      PATH opened read/write, deny none.  When a program opens the
#             file, the bytes of the file APPEND are written at the end of
#             the file and committed (AH=68h); when that program opens the
#             file again and then comes back to its first handle (any call
#             on it: seek, transfer, commit, close), the bytes of CHANGE
#             (as many as APPEND's, at most 256) are written over them and
#             committed, before its call goes on to DOS.
#
# The file is known by the last part of PATH (after a backslash, slash or
# colon; case does not matter) in the opens (AH=3Dh) of the programs run
# after it.  A refused open, read (AH=3Fh) or write (AH=40h) on one of
# their handles of it is one refused try: TIMES tries after the first, the
# lock is undone, or the deny-write handle closed; FOREVER never.  It
# answers as this program (its PSP current for the call), since DOS keeps
# a lock and a handle as the process's.
#
# What it saw is counted: refused and passed reads, writes and opens,
# closes, the time slices given away (INT 2Fh AX=1680h, INT 28h) from the
# first open or refusal of the file to the next program exit; the AX of
# the first refusal and the extended error (AH=59h) DOS gave behind it,
# and how many later refusals answered otherwise; the ticks DOS spent
# inside the refused calls after the first (SHARE tries again itself
# before it refuses, which a slow machine sees); whether it let go, grew
# and changed the file, and its own calls that DOS refused (the last one's
# AX).  It keeps the low word of the BIOS tick count (0040:006Ch) at the
# first open, the first and the last refusal, the first call passed after
# a refusal, the last close and the first program exit after the first
# open or refusal.  A program's exit drops its handles.
#
# OTHERNOD /END asks the resident copy (INT 21h AX=FE4Fh, BX=4F4Eh:
# AX=6F6Bh and ES = its segment in the answer), undoes its lock and
# closes its handle as that copy, writes REPORT.TXT if one is named (one
# line "NAME=VALUE", "-" for a moment that did not come), then stands down
# as resident.inc does.
#
# Errorlevels: 0 done; 2 bad command line; 3 already resident (install) or
# not resident (/END); 4 could not unhook; 5 the report could not be
# written; 6 DOS refused to shrink the block; 7 DOS refused its own open,
# lock or read of PATH, APPEND or CHANGE.  Messages go to standard error;
# nothing goes to standard output.
#
# The resident part (the PSP, the hooks, their data and the two records:
# 130 paragraphs) is the front of the image; the install and report code
# after it is given back when the block is shrunk to it.

        .include "resident.inc"
        .include "watched.inc"
        program_entry
        jmp     install

        .equ    ASK_AX, 0xfe4f
        .equ    ASK_BX, 0x4f4e
        .equ    REPLY_AX, 0x6f6b
        .equ    OFF_BYTE, active
        .equ    FOREVER, 0xffff
        .equ    MODE_LOCK, 1
        .equ    MODE_DENY, 2
        .equ    MODE_GROW, 3
        .equ    RECORD_MAX, 256

# ---------------------------------------------------------------- resident

old21:          .long 0
old28:          .long 0
old2f:          .long 0
active:         .byte 1
mode:           .byte 0
own_handle:     .word 0
own_open:       .byte 0
locked:         .byte 0
lock_pending:   .byte 0                 # LOCK AFTER: not locked yet
lock_after:     .word 0
lock_pos:       .word 0
lock_len:       .word 0
tries_left:     .word 0                 # refused tries before it lets go, or FOREVER
n_held:         .byte 0
held:           .fill SLOTS, 2, FREE    # the other programs' handles of the file
held_end:
refused_reads:  .word 0                 # indexed by 2 * operation - 2
refused_writes: .word 0
passed_reads:   .word 0
passed_writes:  .word 0
refused_opens:  .word 0
opens:          .word 0
closes:         .word 0
mux_calls:      .word 0
idle_calls:     .word 0
refused_ax:     .word 0
refused_ext:    .word 0
other_answers:  .word 0
released:       .word 0
grown:          .word 0
changed:        .word 0
own_errors:     .word 0
own_error:      .word 0
grow_at:        .long 0
stale_handle:   .word FREE
reopened:       .byte 0
watching:       .byte 0
operation:      .byte 0
caller_psp:     .word 0
answer_ax:      .word 0
call_tick:      .word 0
refusal_ticks:  .word 0                 # inside DOS, the refused calls after the first
ev_ticks:       .fill MOMENTS, 2, 0
seen:           .byte 0
hold_len:       .word 0
hold_name:      .fill WORD_SIZE, 1, 0   # upper case, ASCIZ
record_len:     .word 0
append_record:  .fill RECORD_MAX, 1, 0
change_record:  .fill RECORD_MAX, 1, 0

int21:
        cmpb    $0, %cs:active
        je      1f
        cmpb    $0x3d, %ah
        je      on_open
        cmpb    $0x3f, %ah
        je      on_read
        cmpb    $0x40, %ah
        je      on_write
        cmpb    $0x3e, %ah
        je      on_close
        cmpb    $0x42, %ah
        je      on_handle
        cmpb    $0x68, %ah
        je      on_handle
        cmpb    $0x4c, %ah
        je      on_exit
1:      answer_ask

on_handle:
        call    before_handle_call
        jmp     chain21

on_read:
        movb    $OP_READ, %cs:operation
        jmp     on_transfer
on_write:
        movb    $OP_WRITE, %cs:operation
on_transfer:
        cmpw    $FREE, %bx
        je      chain21
        pushw   %si
        call    find_slot
        popw    %si
        jc      chain21
        call    before_handle_call
        call    call_starts
        pushf
        lcall   *%cs:old21
        pushw   %bx
        pushf
        movb    %cs:operation, %bl
        xorb    %bh, %bh
        shlw    $1, %bx
        popf
        jc      1f
        incw    %cs:passed_reads-2(%bx)
        popw    %bx
        call    note_passed
        clc
        jmp     return_cf
1:      incw    %cs:refused_reads-2(%bx)
        popw    %bx
        call    note_refusal
        stc
        jmp     return_cf

on_open:
        call    name_matches
        jc      chain21
        call    call_starts
        pushf
        lcall   *%cs:old21
        jc      1f
        incw    %cs:opens
        movb    $1, %cs:watching
        call    hold_handle             # no slot left: this handle is not watched
        pushw   %bx
        movw    $EV_OPEN, %bx
        call    stamp_once
        popw    %bx
        call    note_passed
        cmpb    $MODE_GROW, %cs:mode
        jne     3f
        call    grow_on_open
3:      clc
        jmp     return_cf
1:      incw    %cs:refused_opens
        call    note_refusal
        stc
        jmp     return_cf

on_close:
        call    before_handle_call
        jmp     close_held

on_exit:
        call    drop_held
        movb    $0, %cs:reopened
        cmpb    $0, %cs:watching
        je      2f
        movb    $0, %cs:watching
        pushw   %bx
        movw    $EV_EXIT, %bx
        call    stamp_once
        popw    %bx
2:      jmp     chain21

int28:
        count_while watching, idle_calls
        ljmp    *%cs:old28

int2f:
        cmpw    $0x1680, %ax
        jne     1f
        count_while watching, mux_calls
1:      ljmp    *%cs:old2f

# call_starts: the tick at which a call on the file goes to DOS.
call_starts:
        pushw   %ax
        call    tick_now
        movw    %ax, %cs:call_tick
        popw    %ax
        ret

# tick_now: AX = the low word of the BIOS tick count.
tick_now:
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x6c, %ax
        popw    %ds
        ret

# note_passed: a call on the file went through: the end of a wait, and
# the lock of LOCK AFTER once its count of transfers has gone through.
note_passed:
        pushw   %ax
        pushw   %bx
        testb   $1 << EV_FIRST_REFUSED, %cs:seen
        jz      1f
        movw    $EV_RESUMED, %bx
        call    stamp_once
1:      cmpb    $0, %cs:lock_pending
        je      2f
        movw    %cs:passed_reads, %ax
        addw    %cs:passed_writes, %ax
        cmpw    %cs:lock_after, %ax
        jb      2f
        movb    $0, %cs:lock_pending
        movb    $0x00, %al
        call    lock_call
        jc      2f
        movb    $1, %cs:locked
2:      popw    %bx
        popw    %ax
        ret

# note_refusal: DOS refused a call on the file with carry and AX: what it
# answered, the extended error behind it, the moments, and the count of
# tries that ends the hold.  Keeps every register.
note_refusal:
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushw   %ds
        pushw   %es
        movw    %ax, %cs:answer_ax
        movb    $0x59, %ah              # changes BX-BP, DS, ES
        xorw    %bx, %bx
        pushf
        lcall   *%cs:old21
        movw    %ax, %dx
        movw    %cs:answer_ax, %cx
        testb   $1 << EV_FIRST_REFUSED, %cs:seen
        jnz     1f
        movw    %cx, %cs:refused_ax
        movw    %dx, %cs:refused_ext
        jmp     2f
1:      call    tick_now
        subw    %cs:call_tick, %ax
        addw    %ax, %cs:refusal_ticks
        cmpw    %cs:refused_ax, %cx
        jne     3f
        cmpw    %cs:refused_ext, %dx
        je      2f
3:      incw    %cs:other_answers
2:      movb    $1, %cs:watching
        movw    $EV_FIRST_REFUSED, %bx
        call    stamp_once
        movw    $EV_LAST_REFUSED, %bx
        call    stamp
        cmpw    $FOREVER, %cs:tries_left
        je      4f
        cmpw    $0, %cs:tries_left
        je      4f
        decw    %cs:tries_left
        jnz     4f
        call    let_go
4:      popw    %es
        popw    %ds
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        ret

# let_go: the lock undone, or the deny-write handle closed.
let_go:
        incw    %cs:released
        cmpb    $0, %cs:locked
        je      1f
        movb    $0x01, %al
        call    lock_call
        jc      1f
        movb    $0, %cs:locked
1:      cmpb    $MODE_DENY, %cs:mode
        jne     2f
        cmpb    $0, %cs:own_open
        je      2f
        movb    $0x3e, %ah
        movw    %cs:own_handle, %bx
        call    own_call
        jc      2f
        movb    $0, %cs:own_open
2:      ret

# lock_call: AH=5Ch with AL (0 lock, 1 unlock) on the region, as this
# program.  CF as DOS answered; changes AX, BX, CX, DX, SI, DI.
lock_call:
        movb    $0x5c, %ah
        movw    %cs:own_handle, %bx
        xorw    %cx, %cx
        movw    %cs:lock_pos, %dx
        xorw    %si, %si
        movw    %cs:lock_len, %di
        jmp     own_call

# grow_on_open: the first open of the file is followed by the append; the
# second makes the first handle the one whose next use brings the change.
grow_on_open:
        cmpw    $1, %cs:opens
        jne     1f
        movw    %ax, %cs:stale_handle
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %ds
        movw    $0x4202, %ax
        movw    %cs:own_handle, %bx
        xorw    %cx, %cx
        xorw    %dx, %dx
        call    own_call
        jc      2f
        movw    %ax, %cs:grow_at
        movw    %dx, %cs:grow_at+2
        movw    $append_record, %dx
        call    write_record
        jc      2f
        incw    %cs:grown
2:      popw    %ds
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        ret
1:      cmpw    $0, %cs:grown
        je      3f
        movb    $1, %cs:reopened
3:      ret

# before_handle_call: the change, when BX is the first handle and the
# file has been opened again since the append.  Keeps every register.
before_handle_call:
        cmpb    $0, %cs:reopened
        je      1f
        cmpw    %cs:stale_handle, %bx
        jne     1f
        movb    $0, %cs:reopened
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %ds
        movw    $0x4200, %ax
        movw    %cs:own_handle, %bx
        movw    %cs:grow_at+2, %cx
        movw    %cs:grow_at, %dx
        call    own_call
        jc      2f
        movw    $change_record, %dx
        call    write_record
        jc      2f
        incw    %cs:changed
2:      popw    %ds
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
1:      ret

# write_record: the record at CS:DX written at the own handle's position
# and committed.  CF set when DOS refused either; changes AX, BX, CX, DS.
write_record:
        pushw   %cs
        popw    %ds
        movb    $0x40, %ah
        movw    %cs:own_handle, %bx
        movw    %cs:record_len, %cx
        call    own_call
        jc      1f
        movb    $0x68, %ah
        call    own_call
1:      ret

# own_call: INT 21h with the registers as given, made as this program:
# its PSP is the current one for the call, then the caller's again.  CF
# and AX as DOS answered (a refusal counted in own_errors, own_error).
own_call:
        pushw   %bx
        pushw   %ax
        movb    $0x51, %ah
        pushf
        lcall   *%cs:old21
        movw    %bx, %cs:caller_psp
        movb    $0x50, %ah
        movw    %cs, %bx
        pushf
        lcall   *%cs:old21
        popw    %ax
        popw    %bx
        pushf
        lcall   *%cs:old21
        pushf
        pushw   %ax
        pushw   %bx
        jnc     1f
        incw    %cs:own_errors
        movw    %ax, %cs:own_error
1:      movb    $0x50, %ah
        movw    %cs:caller_psp, %bx
        pushf
        lcall   *%cs:old21
        popw    %bx
        popw    %ax
        popf
        ret

        watched_resident

resident_end:

# ---------------------------------------------------------------- install

        install_start

        movw    $path, %di
        call    copy_word
        jc      usage_error
        movw    %di, %bx                # the last part of the path is the name
1:      cmpw    $path, %bx
        je      2f
        movb    -1(%bx), %al
        cmpb    $0x5c, %al
        je      2f
        cmpb    $0x2f, %al
        je      2f
        cmpb    $0x3a, %al
        je      2f
        decw    %bx
        jmp     1b
2:      pushw   %si
        movw    %bx, %si
        movw    $hold_name, %di
3:      lodsb
        stosb
        testb   %al, %al
        jnz     3b
        popw    %si
        movw    $hold_name, %di
        call    upper_name
        testw   %ax, %ax
        jz      usage_error
        movw    %ax, hold_len

        call    skip_blanks
        movw    $kw_lock, %di
        call    keyword
        jnc     lock_arguments
        movw    $kw_denywrite, %di
        call    keyword
        jnc     deny_arguments
        movw    $kw_grow, %di
        call    keyword
        jnc     grow_arguments
        jmp     usage_error

lock_arguments:
        movb    $MODE_LOCK, mode
        call    number
        movw    %ax, lock_pos
        call    number
        testw   %ax, %ax
        jz      usage_error
        movw    %ax, lock_len
        call    skip_blanks
        movw    $kw_after, %di
        call    keyword
        jc      1f
        call    number
        testw   %ax, %ax
        jz      usage_error
        movw    %ax, lock_after
        movb    $1, lock_pending
1:      call    tries
        movb    $0x42, %al
        call    open_own
        cmpb    $0, lock_pending
        jne     2f
        movw    $0x5c00, %ax            # not hooked yet: straight to DOS
        movw    own_handle, %bx
        xorw    %cx, %cx
        movw    lock_pos, %dx
        xorw    %si, %si
        movw    lock_len, %di
        int     $0x21
        jc      own_error_exit
        movb    $1, locked
2:      jmp     stay_resident

deny_arguments:
        movb    $MODE_DENY, mode
        call    tries
        movb    $0x22, %al
        call    open_own
        jmp     stay_resident

grow_arguments:
        movb    $MODE_GROW, mode
        movw    $append_record, %dx
        call    read_record
        movw    %ax, record_len
        movw    $change_record, %dx
        call    read_record
        cmpw    record_len, %ax
        jne     usage_error
        testw   %ax, %ax
        jz      usage_error
        call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error
        movb    $0x42, %al
        call    open_own
        jmp     stay_resident

# number: the decimal number at SI, after blanks, into AX; a bad one ends
# the program with the usage message.
number:
        call    skip_blanks
        call    parse_dec
        jc      usage_error
        call    at_word_end
        jc      usage_error
        ret

# tries: TIMES or FOREVER into tries_left, and the end of the line.
tries:
        call    skip_blanks
        movw    $FOREVER, tries_left
        movw    $kw_forever, %di
        call    keyword
        jnc     1f
        call    number
        testw   %ax, %ax
        jz      usage_error
        cmpw    $FOREVER, %ax
        je      usage_error
        movw    %ax, tries_left
1:      call    skip_blanks
        cmpb    $13, (%si)
        jne     usage_error
        ret

# open_own: PATH opened with the open mode AL as this program's own handle.
open_own:
        movb    $0x3d, %ah
        movw    $path, %dx
        int     $0x21
        jc      own_error_exit
        movw    %ax, own_handle
        movb    $1, own_open
        ret

# read_record: the file named by the next word read into CS:DX, at most
# RECORD_MAX bytes; AX = how many.
read_record:
        pushw   %dx
        movw    $report_name, %di
        call    copy_word
        jc      usage_error
        movw    $0x3d00, %ax
        movw    $report_name, %dx
        int     $0x21
        jc      own_error_exit
        movw    %ax, %bx
        popw    %dx
        movw    $RECORD_MAX, %cx
        movb    $0x3f, %ah
        int     $0x21
        jc      own_error_exit
        pushw   %ax
        movb    $0x3e, %ah
        int     $0x21
        popw    %ax
        ret

own_error_exit:
        movw    $msg_own, %dx
        movb    $7, %al
        jmp     fail_msg

# OTHERNOD /END [REPORT.TXT]
end_switch:
        call    end_keyword
        call    report_argument
        movb    $0, %es:active
        call    release_resident
        jmp     report_stand_down

# release_resident: the resident copy's lock undone and its handle closed,
# as that copy (its PSP current meanwhile).
release_resident:
        movb    $0x50, %ah
        movw    resident_seg, %bx
        int     $0x21
        cmpb    $0, %es:locked
        je      1f
        movw    $0x5c01, %ax
        movw    %es:own_handle, %bx
        xorw    %cx, %cx
        movw    %es:lock_pos, %dx
        xorw    %si, %si
        movw    %es:lock_len, %di
        int     $0x21
        movb    $0, %es:locked
1:      cmpb    $0, %es:own_open
        je      2f
        movb    $0x3e, %ah
        movw    %es:own_handle, %bx
        int     $0x21
        movb    $0, %es:own_open
2:      movb    $0x50, %ah
        movw    %cs, %bx
        int     $0x21
        ret

        resident_install

        watched_report OTHERNOD

        watched_hooks

# The report's lines: name, the resident word, the moment's bit (0: a count).
report_items:
        count_items
        .word   s_ro, refused_opens, 0
        .word   s_ra, refused_ax, 1 << EV_FIRST_REFUSED
        .word   s_re, refused_ext, 1 << EV_FIRST_REFUSED
        .word   s_oa, other_answers, 0
        .word   s_rt, refusal_ticks, 0
        .word   s_rl, released, 0
        .word   s_gr, grown, 0
        .word   s_ch, changed, 0
        .word   s_oe, own_errors, 0
        .word   s_ol, own_error, 0
        moment_items

s_ro:   .asciz  "REFUSED_OPENS"
s_ra:   .asciz  "REFUSED_AX"
s_re:   .asciz  "REFUSED_EXTENDED"
s_oa:   .asciz  "OTHER_ANSWERS"
s_rt:   .asciz  "REFUSAL_TICKS"
s_rl:   .asciz  "RELEASED"
s_gr:   .asciz  "GROWN"
s_ch:   .asciz  "CHANGED"
s_oe:   .asciz  "OWN_ERRORS"
s_ol:   .asciz  "OWN_ERROR"
        watched_names

kw_lock:        .asciz "LOCK"
kw_after:       .asciz "AFTER"
kw_denywrite:   .asciz "DENYWRITE"
kw_grow:        .asciz "GROW"
kw_forever:     .asciz "FOREVER"

msg_usage:        .asciz "usage: OTHERNOD PATH LOCK POS LEN [AFTER COUNT] TIMES|FOREVER, OTHERNOD PATH DENYWRITE TIMES|FOREVER, OTHERNOD PATH GROW APPEND CHANGE, or OTHERNOD /END [REPORT.TXT]\r\n"
        resident_messages OTHERNOD, "it watches nothing more"
msg_own:          .asciz "OTHERNOD: DOS refused its own open, lock or read\r\n"


# Buffers past the end of the file image.
        .balign 2
image_end:
        .equ    path, image_end
        .equ    report_name, path + WORD_SIZE
        .equ    report_text, report_name + WORD_SIZE
