# RUNDOOR RESULT.BIN PROGRAM.COM [args...]
# RUNDOOR RESULT.BIN PROGRAM.COM @ARGS.TXT
#
# Runs a door the way the BBS does (EXEC, environment inherited, standard
# handles inherited, so a batch file can redirect the door's standard
# output), then records what the caller's screen shows when it returns.
# RESULT.BIN gets:
#   "QR", exit code (1 byte), termination type (1 byte, AH of INT 21h
#   AH=4Dh), cursor row, cursor column (INT 10h AH=03h, page 0), then the
#   4000 bytes of the 80x25 text screen at B800:0000 (character, attribute).
# If EXEC fails, the termination type is FFh and the exit code byte holds
# the DOS error.
#
# The door's command tail is the rest of RUNDOOR's command line, trailing
# blanks removed.  A DOS command tail holds at most 126 characters, which
# RUNDOOR's own two arguments eat into; "@ARGS.TXT" takes the door's
# arguments from that file instead (a blank, then the file's text up to its
# end, trailing CR, LF and blanks removed, cut to 126 characters).
#
# RUNDOOR writes nothing on standard output.  Its errorlevel is the door's
# exit code; 255 when EXEC failed; 2 for a bad command line; 254 when
# RESULT.BIN could not be written; 253 when its own memory could not be
# shrunk (messages for those go to standard error).

        .include "program.inc"
        .include "tail.inc"
        program_start_shrunk
        jnc     1f
        movw    $msg_mem, %dx
        movb    $253, %al
        jmp     fail_msg

1:      movw    $0x81, %si
        movw    $resname, %di
        call    copy_word
        jc      usage_error
        movw    $progname, %di
        call    copy_word
        jc      usage_error

        movw    %si, %bp                # the door's arguments start here
        call    skip_blanks
        cmpb    $'@', (%si)
        jne     plain_args

        incw    %si
        movw    $argsname, %di
        call    copy_word
        jc      usage_error
        movw    $0x3d00, %ax
        movw    $argsname, %dx
        int     $0x21
        jc      args_error
        movw    %ax, %bx
        movb    $' ', tail_text
        movw    $125, %cx
        movw    $tail_text+1, %dx
        movb    $0x3f, %ah
        int     $0x21
        jc      args_error
        incw    %ax
        movw    %ax, %cx                # CX = tail length so far
        movb    $0x3e, %ah
        int     $0x21
        jmp     trim_tail

plain_args:
        movw    %bp, %si
        movw    $tail_text, %di
        xorw    %cx, %cx
2:      cmpb    $13, (%si)
        je      trim_tail
        cmpw    $126, %cx
        je      trim_tail
        movsb
        incw    %cx
        jmp     2b

trim_tail:                              # drop trailing blanks and line ends
        jcxz    4f
        movw    %cx, %bx
        movb    tail_text-1(%bx), %al
        cmpb    $' ', %al
        je      3f
        cmpb    $9, %al
        je      3f
        cmpb    $13, %al
        je      3f
        cmpb    $10, %al
        je      3f
        cmpb    $0x1a, %al
        jne     4f
3:      decw    %cx
        jmp     trim_tail
4:      end_tail

        movw    $progname, %dx
        movw    $parblock, %bx
        call    exec_program
        jnc     5f
        movb    $0xff, %ah              # EXEC failed: AL = DOS error
        movb    $255, exit_code
        jmp     6f
5:      movb    $0x4d, %ah
        int     $0x21                   # AL = exit code, AH = how it ended
        movb    %al, exit_code
6:      movw    %ax, hdr_code

        movb    $0x03, %ah
        movb    $0, %bh
        pushw   %bp                     # some BIOSes clobber BP, SI, DI
        int     $0x10
        popw    %bp
        movb    %dh, hdr_cursor         # row
        movb    %dl, hdr_cursor+1       # column

        movw    $resname, %dx
        movw    $hdr, %si
        movw    $6, %cx
        call    new_file
        jc      result_error
        pushw   %ds
        movw    $0xb800, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $4000, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      result_error
        movb    $0x3e, %ah
        int     $0x21
        jc      result_error
        movb    exit_code, %al
        movb    $0x4c, %ah
        int     $0x21

usage_error:
        movw    $msg_usage, %dx
        jmp     fail_usage
args_error:
        movw    $msg_args, %dx
        movb    $2, %al
        jmp     fail_msg
result_error:
        movw    $msg_result, %dx
        movb    $254, %al
        jmp     fail_msg

msg_usage:      .asciz "usage: RUNDOOR RESULT.BIN PROGRAM.COM [args | @ARGS.TXT]\r\n"
msg_args:       .asciz "RUNDOOR: cannot read the arguments file\r\n"
msg_result:     .asciz "RUNDOOR: cannot write the result file\r\n"
msg_mem:        .asciz "RUNDOOR: cannot shrink its memory block\r\n"

hdr:            .ascii "QR"
hdr_code:       .byte 0, 0              # exit code, termination type
hdr_cursor:     .byte 0, 0              # row, column

        tail_parblock

exit_code:      .byte 0

        .include "common.inc"

# Buffers past the end of the file image (a .COM's memory is not cleared,
# every buffer is written before it is read).
        .balign 2
image_end:
        .equ    resname, image_end
        .equ    progname, resname + WORD_SIZE
        .equ    argsname, progname + WORD_SIZE
        tail_buffers argsname + WORD_SIZE
        .equ    stack_top, tail_end + 512
