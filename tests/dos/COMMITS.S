# COMMITS N -- what a commit (INT 21h AH=68h) of one cached sector costs.
#
# Creates COMMITS.DAT (256 bytes) in the current directory and opens it as
# the door opens the BBS files (read/write, deny none: 3D42h).  Then N
# times: seek to 0, write the 256 bytes, commit; then N times the same
# without the commit.  Each loop starts at a clock edge.  Appends to
# COMMITS.TXT in the current directory the line
#
#   N=<n> commit=<ticks> plain=<ticks> at=<tick count>
#
# the BIOS ticks (0040:006Ch, 18.2 a second) each loop took and the tick
# count at the end.  COMMITS 0 appends only the tick count (commit=0
# plain=0), a clock reading between other programs of a batch.
#
# Errorlevel 0; 1 when DOS refused a call or wrote short; 2 for a bad
# command line.  Messages go to standard error.

        .equ    RECORD, 256
        .include "program.inc"
        program_start
        movw    $0x81, %si
        call    skip_blanks
        call    parse_dec
        movw    $usage, %dx
        jc      fail_usage
        movw    %ax, count
        call    skip_blanks
        cmpb    $13, (%si)
        jne     fail_usage
        testw   %ax, %ax
        jz      report

        movw    $data_name, %dx
        movw    $RECORD, %cx
        movw    $record, %si
        call    new_file
        jc      refused
        movb    $0x3e, %ah
        int     $0x21
        jc      refused
        movw    $0x3d42, %ax
        movw    $data_name, %dx
        int     $0x21
        jc      refused
        movw    %ax, handle

        movb    $1, with_commit
        call    timed_loop
        movl    %eax, commit_ticks
        movb    $0, with_commit
        call    timed_loop
        movl    %eax, plain_ticks
        movw    handle, %bx
        movb    $0x3e, %ah
        int     $0x21
        jc      refused

report:
        call    read_ticks
        movl    %eax, at_ticks
        movw    $line, %di
        movw    $text_n, %si
        movzwl  count, %eax
        call    put_field
        movw    $text_commit, %si
        movl    commit_ticks, %eax
        call    put_field
        movw    $text_plain, %si
        movl    plain_ticks, %eax
        call    put_field
        movw    $text_at, %si
        movl    at_ticks, %eax
        call    put_field
        movw    $0x0a0d, %ax
        stosw
        movw    %di, %cx
        subw    $line, %cx

        pushw   %cx                     # append it to COMMITS.TXT
        movw    $0x3d01, %ax
        movw    $report_name, %dx
        int     $0x21
        jnc     1f
        movb    $0x3c, %ah
        xorw    %cx, %cx
        int     $0x21
        jc      refused
1:      movw    %ax, %bx
        movw    $0x4202, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        jc      refused
        popw    %cx
        movb    $0x40, %ah
        movw    $line, %dx
        int     $0x21
        jc      refused
        cmpw    %cx, %ax
        jne     refused
        movb    $0x3e, %ah
        int     $0x21
        jc      refused
        movw    $0x4c00, %ax
        int     $0x21

refused:
        movw    $refused_msg, %dx
        movb    $1, %al
        jmp     fail_msg

# timed_loop: the count's writes (and commits, if with_commit) from the
# next clock edge; EAX = the ticks they took.
timed_loop:
        call    read_ticks
        movl    %eax, %edx
1:      sti
        hlt
        call    read_ticks
        cmpl    %eax, %edx
        je      1b
        movl    %eax, loop_start
        movw    count, %cx
2:      pushw   %cx
        movw    handle, %bx
        movw    $0x4200, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        jc      refused
        movb    $0x40, %ah
        movw    $RECORD, %cx
        movw    $record, %dx
        int     $0x21
        jc      refused
        cmpw    $RECORD, %ax
        jne     refused
        cmpb    $0, with_commit
        je      3f
        movb    $0x68, %ah
        int     $0x21
        jc      refused
3:      popw    %cx
        loop    2b
        call    read_ticks
        subl    loop_start, %eax
        ret

# read_ticks: EAX = the BIOS tick count (one read, so the interrupt
# cannot split it).
read_ticks:
        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %es
        movl    %es:0x6c, %eax
        popw    %es
        ret

# put_field: the ASCIZ text at SI, then EAX in decimal, at DI.
put_field:
        pushl   %eax
1:      lodsb
        testb   %al, %al
        jz      2f
        stosb
        jmp     1b
2:      popl    %eax
        movl    $10, %ebx
        xorw    %cx, %cx
3:      xorl    %edx, %edx
        divl    %ebx
        pushw   %dx
        incw    %cx
        testl   %eax, %eax
        jnz     3b
4:      popw    %ax
        addb    $'0', %al
        stosb
        loop    4b
        ret

count:          .word 0
handle:         .word 0
with_commit:    .byte 0
loop_start:     .long 0
commit_ticks:   .long 0
plain_ticks:    .long 0
at_ticks:       .long 0
data_name:      .asciz "COMMITS.DAT"
report_name:    .asciz "COMMITS.TXT"
text_n:         .asciz "N="
text_commit:    .asciz " commit="
text_plain:     .asciz " plain="
text_at:        .asciz " at="
usage:          .asciz "usage: COMMITS N\r\n"
refused_msg:    .asciz "COMMITS: DOS refused a call\r\n"
record:         .fill  RECORD, 1, 0x51
line:           .fill  64, 1, 0

        .include "common.inc"
