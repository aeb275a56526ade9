# Entry of QUILMARK.COM. DOS starts a .COM with CS=DS=ES=SS at the PSP
# and SP near the top of the segment; memory is not cleared between runs.
        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        cld
        # Refuse to run when DOS gave us less than the image, its data and
        # the stack need: nothing may be written beyond our block.
        movw    0x02, %ax               # PSP: first segment beyond our memory
        movw    %cs, %dx
        subw    %dx, %ax
        cmpw    $_memory_paragraphs, %ax
        jb      no_memory

        movl    $_stack_top, %esp       # also zeroes the top half of ESP

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        calll   DosStart                # never returns

no_memory:
        movw    $no_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C08, %ax            # 8: not enough memory
        int     $0x21

no_memory_text:
        .ascii  "Not enough memory to run QUILMARK.\r\n$"

# INT 24h: answer Fail, so a disk or sharing error comes back to the
# caller as a DOS result instead of an "Abort, Retry, Fail?" prompt that
# would stop an unattended node.
        .globl  CriticalErrorHandler
CriticalErrorHandler:
        movb    $3, %al
        iret

# INT 23h: Ctrl-C and Ctrl-Break are ignored while the door runs.
        .globl  CtrlBreakHandler
CtrlBreakHandler:
        iret
