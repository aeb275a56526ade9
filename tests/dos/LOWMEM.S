# LOWMEM PARAGRAPHS PROGRAM.COM [args...]
#
# Runs a program short of memory, as on a node whose first 640 KB are
# crowded: LOWMEM shrinks itself, leaves exactly PARAGRAPHS paragraphs as
# the largest free block and keeps the rest of that block for itself (the
# guard), EXECs PROGRAM (environment and standard handles inherited) with
# the rest of its command line, trailing blanks removed, as the tail, then
# gives the guard back and ends with the program's exit code.
#
# Memory, from the bottom up:   LOWMEM | free: PARAGRAPHS | guard
# EXEC takes the program's copy of the environment from the free block
# and gives a .COM all that is left of it, each block with its 1-paragraph
# memory control block, so the program gets
#     PARAGRAPHS - (environment copy + 1)
# paragraphs.  Measured in DOSBox 0.74, with only the two variables of its
# shell set: every copy is 8 paragraphs, whatever the program's name, so
# a program gets PARAGRAPHS - 9; under RUNDOOR, which keeps 125 paragraphs
# once it has shrunk,
#     LOWMEM N C:\BIN\RUNDOOR.COM RESULT.BIN PROGRAM.COM [args...]
# leaves PROGRAM N - 9 - (125 + 1) - 9 = N - 144 paragraphs.
#
# The guard lies right above the program's block.  It is filled before the
# EXEC and looked at afterwards (see guard_words for how much of it), so a
# program that writes beyond its block is caught; one that overwrites the
# guard's memory control block breaks DOS's chain of blocks, which DOS
# itself then reports.
#
# LOWMEM writes nothing on standard output.  Its own failures put a
# message on standard error and end it with codes above those a program
# is expected to return:
#   250  bad command line
#   251  its own block could not be shrunk
#   252  the memory could not be laid out: PARAGRAPHS is more than the
#        largest free block less 2, or DOS placed the blocks otherwise
#        (another free block as large as PARAGRAPHS)
#   253  EXEC failed
#   254  the guard was written, or could not be given back

        .include "program.inc"
        .include "tail.inc"
        program_start_shrunk
        jnc     1f
        movw    $msg_shrink, %dx
        movb    $251, %al
        jmp     fail_msg

1:      movw    $0x81, %si
        call    skip_blanks
        call    parse_dec
        jc      usage_error
        movw    %ax, free_paras
        call    at_word_end
        jc      usage_error
        movw    $progname, %di
        call    copy_word
        jc      usage_error

        movw    $tail_text, %di         # the tail keeps its leading blank
        xorw    %cx, %cx
2:      cmpb    $13, (%si)
        je      3f
        cmpw    $126, %cx
        je      3f
        movsb
        incw    %cx
        jmp     2b
3:      jcxz    4f                      # drop trailing blanks
        movw    %cx, %bx
        cmpb    $' ', tail_text-1(%bx)
        je      5f
        cmpb    $9, tail_text-1(%bx)
        jne     4f
5:      decw    %cx
        jmp     3b
4:      end_tail

        call    arrange_memory
        jc      arrange_error
        call    fill_guard

        movw    $progname, %dx
        movw    $parblock, %bx
        call    exec_program
        jnc     6f
        movw    $msg_exec, %dx
        movb    $253, %al
        jmp     fail_msg
6:      movb    $0x4d, %ah
        int     $0x21
        movb    %al, exit_code

        call    guard_intact
        jc      guard_error
        movw    guard_seg, %es
        movb    $0x49, %ah
        int     $0x21
        pushw   %cs
        popw    %es
        jc      guard_error
        movb    exit_code, %al
        movb    $0x4c, %ah
        int     $0x21

usage_error:
        movw    $msg_usage, %dx
        movb    $250, %al
        jmp     fail_msg
arrange_error:
        movw    $msg_arrange, %dx
        movb    $252, %al
        jmp     fail_msg
guard_error:
        movw    $msg_guard, %dx
        movb    $254, %al
        jmp     fail_msg

# arrange_memory: the largest free block split into free_paras free
# paragraphs at its bottom and the guard above them (guard_seg,
# guard_paras).
# CF set when that cannot be done or DOS did not lay it out so.
arrange_memory:
        movb    $0x48, %ah
        movw    $0xffff, %bx
        int     $0x21                   # fails, BX = the largest free block
        jnc     9f
        movw    %bx, %ax
        subw    $2, %ax                 # the guard: at least 1 paragraph
        jb      9f
        movw    free_paras, %cx
        cmpw    %ax, %cx
        ja      9f
        subw    %cx, %bx
        decw    %bx                     # the guard's memory control block
        movw    %bx, guard_paras

        movw    %cx, %bx
        movb    $0x48, %ah              # first fit: the bottom
        int     $0x21
        jc      9f
        movw    %ax, %dx                # DX = the block that goes back
        movw    guard_paras, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      9f
        movw    %ax, guard_seg
        movw    %dx, %ax
        addw    free_paras, %ax
        incw    %ax
        cmpw    %ax, guard_seg          # right above it?
        jne     9f
        movw    %dx, %es
        movb    $0x49, %ah
        int     $0x21
        pushw   %cs
        popw    %es
        jc      9f
        movb    $0x48, %ah
        movw    $0xffff, %bx
        int     $0x21
        jnc     9f
        cmpw    free_paras, %bx         # and now the largest free block?
        jne     9f
        clc
        ret
9:      stc
        ret

        .equ    GUARD_BYTE, 0xc7

# guard_words: CX = the words of the guard that are filled and checked:
# all of it up to 256 bytes below the end of the 64 KB that start at the
# free block.  Above that lies the top of the segment of every program
# loaded into the free block, where DOSBox 0.74 starts a .COM's stack
# (SP=FFFEh, a zero word pushed) even when the program's block ends
# lower down.
guard_words:
        movw    $0x1000 - 16 - 1, %cx   # 1: the guard's memory control block
        subw    free_paras, %cx
        jae     1f
        xorw    %cx, %cx
1:      cmpw    guard_paras, %cx
        jbe     2f
        movw    guard_paras, %cx
2:      shlw    $3, %cx
        ret

fill_guard:
        call    guard_words
        movw    guard_seg, %es
        xorw    %di, %di
        movw    $GUARD_BYTE * 0x101, %ax
        rep stosw
        pushw   %cs
        popw    %es
        ret

# guard_intact: CF set when a byte of the guard changed.
guard_intact:
        call    guard_words
        movw    guard_seg, %es
        xorw    %di, %di
        movw    $GUARD_BYTE * 0x101, %ax
        jcxz    1f
        repe scasw
        jne     2f
1:      pushw   %cs
        popw    %es
        clc
        ret
2:      pushw   %cs
        popw    %es
        stc
        ret

msg_usage:      .asciz "usage: LOWMEM PARAGRAPHS PROGRAM.COM [args...]\r\n"
msg_shrink:     .asciz "LOWMEM: cannot shrink its memory block\r\n"
msg_arrange:    .asciz "LOWMEM: cannot leave that many paragraphs as the largest free block\r\n"
msg_exec:       .asciz "LOWMEM: cannot run the program\r\n"
msg_guard:      .asciz "LOWMEM: the memory above the program's block was written\r\n"

        tail_parblock

free_paras:     .word 0
guard_seg:      .word 0
guard_paras:    .word 0
exit_code:      .byte 0

        .include "common.inc"

# Buffers past the end of the file image (a .COM's memory is not cleared,
# every buffer is written before it is read).
        .balign 2
image_end:
        .equ    progname, image_end
        tail_buffers progname + WORD_SIZE
        .equ    stack_top, tail_end + 512
