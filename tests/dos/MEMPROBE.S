# MEMPROBE OUT.TXT PROGRAM.COM [args...]
#
# Runs a door as the BBS would (EXEC, environment and standard handles
# inherited) and records what it cost under DOS:
#   - the memory the door keeps while it runs: at the door's first video
#     call (INT 10h), which the door makes only after it has shrunk its
#     block, the hook reads the door's PSP (INT 21h AH=62h), the size of
#     its block from the memory control block just below it, and walks
#     the whole arena for every block the door owns (its environment too);
#   - how often the door called INT 10h, 1Ah, 21h, 28h and 2Fh, by AH;
#   - how deep its stack went: free memory is filled with A5h before the
#     EXEC (DOS does not clear what it loads a program into), and the
#     longest run of A5h left in the door's block afterwards is the part
#     of its stack it never touched.
# The vectors are put back when the door has returned, then OUT.TXT gets
# one fact a line, numbers in decimal, AH in hex:
#   psp SEG             the door's PSP segment
#   block PARAS         its program block (PSP included), in paragraphs
#   owned PARAS BLOCKS  all blocks the door owned, and how many
#   exit CODE TYPE      AL and AH of INT 21h AH=4Dh (TYPE 255: EXEC failed)
#   untouched FROM TO   offsets in the door's segment of that run (TO excluded)
#   int VV AH COUNT     one line for each vector and AH value seen
# The parent's own EXEC call is not counted. Errorlevel: the door's exit
# code; 255 when EXEC failed; 2 for a bad command line; 254 when OUT.TXT
# could not be written; 253 when MEMPROBE could not shrink its own block.

        .include "program.inc"
        program_start_shrunk
        jnc     1f
        movb    $253, %al
        jmp     quit

1:      movw    $0x81, %si
        movw    $outname, %di
        call    copy_word
        jc      usage
        movw    $progname, %di
        call    copy_word
        jc      usage

        # The rest of the line is the door's command tail.
        movw    $tail_text, %di
        xorw    %cx, %cx
2:      lodsb
        cmpb    $13, %al
        je      3f
        cmpw    $126, %cx
        je      3f
        stosb
        incw    %cx
        jmp     2b
3:      movb    $13, (%di)
        movb    %cl, tail_len

        # Zero the tables (a .COM's memory is not cleared).
        movw    $tables, %di
        movw    $tables_end - tables, %cx
        xorb    %al, %al
        rep stosb

        # Hook the vectors: INT 21h AH=35h gives the old one in ES:BX.
        movw    $hooks, %si
4:      movb    (%si), %al
        cmpb    $0xff, %al
        je      5f
        movb    $0x35, %ah
        int     $0x21
        movw    %bx, 2(%si)
        movw    %es, 4(%si)
        movb    (%si), %al
        movb    $0x25, %ah
        movw    6(%si), %dx
        int     $0x21
        addw    $10, %si
        jmp     4b
5:      pushw   %cs
        popw    %es
        call    mark_free_memory

        movb    $1, counting
        movw    $progname, %dx
        movw    $parblock, %bx
        call    exec_program
        movb    $0, counting
        movb    $0xff, %ah              # EXEC failed: AL = DOS error
        jc      6f
        decw    count21 + 2 * 0x4b      # our own EXEC
        movb    $0x4d, %ah
        int     $0x21
6:      movw    %ax, exit_code

        # Put every vector back.
        movw    $hooks, %si
7:      movb    (%si), %al
        cmpb    $0xff, %al
        je      8f
        pushw   %ds
        movb    $0x25, %ah
        movw    2(%si), %dx
        movw    4(%si), %ds
        int     $0x21
        popw    %ds
        addw    $10, %si
        jmp     7b

8:      call    find_untouched
        call    write_report
        jc      report_error
        movb    exit_code, %al
        cmpb    $0xff, exit_code + 1
        jne     quit
        movb    $255, %al
quit:   movb    $0x4c, %ah
        int     $0x21

usage:  movb    $2, %al
        jmp     quit
report_error:
        movb    $254, %al
        jmp     quit

# --- The hooks ----------------------------------------------------------------
# Each counts its call by AH while the door runs, then jumps on to the
# handler it replaced, so the door sees the services as they were.

        .macro  HOOK vector, table
hook\vector:
        cmpb    $0, %cs:counting
        je      1f
        pushw   %bx
        movzbw  %ah, %bx
        shlw    $1, %bx
        incw    %cs:\table(%bx)
        popw    %bx
1:      ljmp    *%cs:old\vector
        .endm

        HOOK    21, count21
        HOOK    2f, count2f
        HOOK    1a, count1a
        HOOK    28, count28

hook10:
        cmpb    $0, %cs:counting
        je      1f
        pushw   %bx
        movzbw  %ah, %bx
        shlw    $1, %bx
        incw    %cs:count10(%bx)
        popw    %bx
        cmpb    $0, %cs:walked
        jne     1f
        movb    $1, %cs:walked
        call    walk_arena
1:      ljmp    *%cs:old10

# The door's PSP, its block, and every block it owns. DOS is called
# through the old INT 21h vector, so these calls are not counted.
walk_arena:
        pushaw
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        movb    $0x62, %ah              # BX = the running program's PSP
        pushfw
        lcall   *old21
        movw    %bx, child_psp
        decw    %bx
        movw    %bx, %es
        movw    %es:3, %ax              # paragraphs of the block after the MCB
        movw    %ax, child_block

        movb    $0x52, %ah              # ES:BX = DOS's list of lists
        pushfw
        lcall   *old21
        movw    %es:-2(%bx), %ax        # the first memory control block
        movw    $4096, %cx              # no arena has that many blocks
1:      movw    %ax, %es
        movw    %es:3, %dx
        movw    %es:1, %bx
        cmpw    child_psp, %bx
        jne     2f
        addw    %dx, owned_paras
        incw    owned_blocks
2:      cmpb    $'Z', %es:0
        je      3f
        cmpb    $'M', %es:0
        jne     3f
        addw    %dx, %ax
        incw    %ax
        loop    1b
3:      popw    %es
        popw    %ds
        popaw
        ret

# --- The stack's depth -----------------------------------------------------------

# Fills the largest free block with A5h and gives it back.
mark_free_memory:
        movb    $0x48, %ah
        movw    $0xffff, %bx
        int     $0x21                   # fails, BX = the largest block
        movb    $0x48, %ah
        int     $0x21
        jc      3f
        pushw   %ax
        movw    %ax, %dx                # the segment being filled
        movw    %bx, %bp                # paragraphs left
1:      movw    %bp, %cx
        cmpw    $0x800, %cx
        jbe     2f
        movw    $0x800, %cx
2:      subw    %cx, %bp
        movw    %dx, %es
        addw    %cx, %dx
        shlw    $4, %cx
        xorw    %di, %di
        movb    $0xa5, %al
        rep stosb
        testw   %bp, %bp
        jnz     1b
        popw    %es
        movb    $0x49, %ah
        int     $0x21
        pushw   %cs
        popw    %es
3:      ret

# The longest run of A5h in the door's block, into untouched_from/to.
find_untouched:
        movw    child_psp, %ax
        testw   %ax, %ax
        jz      9f
        movw    child_block, %cx
        cmpw    $0x1000, %cx
        jb      1f
        movw    $0x0fff, %cx
1:      shlw    $4, %cx
        pushw   %ds
        movw    %ax, %ds
        xorw    %si, %si
        movw    $0xffff, %bx            # start of the current run, FFFFh: none
        xorw    %dx, %dx                # the longest run: start
        xorw    %di, %di                # and length
2:      lodsb
        cmpb    $0xa5, %al
        jne     3f
        cmpw    $0xffff, %bx
        jne     5f
        leaw    -1(%si), %bx
        jmp     5f
3:      call    close_run
5:      loop    2b
        incw    %si                     # the block's end closes a run too
        call    close_run
        popw    %ds
        movw    %dx, untouched_from
        addw    %di, %dx
        movw    %dx, untouched_to
9:      ret

# Ends the run that started at BX, if any, at SI-1; keeps it in DX, DI
# when it is the longest so far.
close_run:
        cmpw    $0xffff, %bx
        je      1f
        movw    %si, %ax
        decw    %ax
        subw    %bx, %ax
        cmpw    %di, %ax
        jbe     2f
        movw    %ax, %di
        movw    %bx, %dx
2:      movw    $0xffff, %bx
1:      ret

# --- The report ---------------------------------------------------------------

write_report:
        movw    $report, %di
        movw    $txt_psp, %si
        call    put_text
        movw    child_psp, %ax
        call    put_dec
        call    put_eol
        movw    $txt_block, %si
        call    put_text
        movw    child_block, %ax
        call    put_dec
        call    put_eol
        movw    $txt_owned, %si
        call    put_text
        movw    owned_paras, %ax
        call    put_dec
        call    put_space
        movw    owned_blocks, %ax
        call    put_dec
        call    put_eol
        movw    $txt_exit, %si
        call    put_text
        movzbw  exit_code, %ax
        call    put_dec
        call    put_space
        movzbw  exit_code + 1, %ax
        call    put_dec
        call    put_eol
        movw    $txt_untouched, %si
        call    put_text
        movw    untouched_from, %ax
        call    put_dec
        call    put_space
        movw    untouched_to, %ax
        call    put_dec
        call    put_eol

        movw    $hooks, %bp
1:      cmpb    $0xff, (%bp)
        je      4f
        movw    8(%bp), %bx             # the vector's table
        xorw    %cx, %cx                # AH
2:      movw    (%bx), %ax
        testw   %ax, %ax
        jz      3f
        pushw   %ax
        movw    $txt_int, %si
        call    put_text
        movb    (%bp), %al
        call    put_hex
        call    put_space
        movb    %cl, %al
        call    put_hex
        call    put_space
        popw    %ax
        call    put_dec
        call    put_eol
3:      addw    $2, %bx
        incb    %cl
        jnz     2b
        addw    $10, %bp
        jmp     1b

4:      movw    $outname, %dx
        movw    $report, %si
        movw    %di, %cx
        subw    $report, %cx
        call    new_file
        jc      5f
        movb    $0x3e, %ah
        int     $0x21
5:      ret

put_space:
        movb    $' ', %al
        stosb
        ret

put_eol:
        movw    $0x0a0d, %ax
        stosw
        ret

# put_hex: AL as two hex digits to DI.
put_hex:
        pushw   %ax
        shrb    $4, %al
        call    1f
        popw    %ax
        andb    $0x0f, %al
1:      addb    $'0', %al
        cmpb    $'9', %al
        jbe     2f
        addb    $'A' - '9' - 1, %al
2:      stosb
        ret

txt_psp:        .asciz "psp "
txt_block:      .asciz "block "
txt_owned:      .asciz "owned "
txt_exit:       .asciz "exit "
txt_int:        .asciz "int "
txt_untouched:  .asciz "untouched "

# vector, (unused), old handler offset:segment, hook, count table
        .balign 2
hooks:
        .byte   0x10, 0
old10:  .word   0, 0
        .word   hook10, count10
        .byte   0x1a, 0
old1a:  .word   0, 0
        .word   hook1a, count1a
        .byte   0x21, 0
old21:  .word   0, 0
        .word   hook21, count21
        .byte   0x28, 0
old28:  .word   0, 0
        .word   hook28, count28
        .byte   0x2f, 0
old2f:  .word   0, 0
        .word   hook2f, count2f
        .byte   0xff

parblock:
pb_env:         .word 0                 # the door inherits our environment
pb_tail:        .word tail_len, 0
pb_fcb1:        .word blank_fcb, 0
pb_fcb2:        .word blank_fcb, 0
blank_fcb:      .byte 0
                .ascii "           "
                .byte 0, 0, 0, 0

counting:       .byte 0
walked:         .byte 0
exit_code:      .word 0
child_psp:      .word 0
child_block:    .word 0
owned_paras:    .word 0
owned_blocks:   .word 0
untouched_from: .word 0
untouched_to:   .word 0

        .include "common.inc"
        .include "text.inc"

# Past the file image: names, the tail, the tables, the report, the stack.
        .balign 2
image_end:
        .equ    outname, image_end
        .equ    progname, outname + WORD_SIZE
        .equ    tail_len, progname + WORD_SIZE
        .equ    tail_text, tail_len + 1
        .equ    tables, tail_len + 128
        .equ    count10, tables
        .equ    count1a, count10 + 512
        .equ    count21, count1a + 512
        .equ    count28, count21 + 512
        .equ    count2f, count28 + 512
        .equ    tables_end, count2f + 512
        .equ    report, tables_end
        .equ    stack_top, report + 4096 + 512
