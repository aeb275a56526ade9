# Entry of QUILMARK.COM. DOS starts a .COM with CS=DS=ES=SS at the PSP
# and SP near the top of the segment; memory is not cleared between runs.
        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        cld
        # Only 8086 instructions until the processor is known to be a 386:
        # an 8086 keeps flag bits 12-15 set; a 286 in real mode keeps them
        # clear; a 386 in virtual-8086 mode (EMM386, a multitasker's DOS
        # box) shows the protection bit of the machine status word.
        pushf                           # the flags as DOS gave them
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      no_386
        smsw    %ax
        testb   $1, %al
        jnz     cpu_ok
        movw    $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0xF000, %ax
        jz      no_386
cpu_ok:
        popf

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

        callw   DosStart                # never returns

no_memory:
        movw    $no_memory_text, %dx
        movw    $0x4C08, %bx            # exit code 8: not enough memory
        jmp     refuse_to_start
no_386:
        movw    $no_386_text, %dx
        movw    $0x4C09, %bx            # exit code 9: no 386
refuse_to_start:
        movb    $0x09, %ah
        int     $0x21
        movw    %bx, %ax
        int     $0x21

no_memory_text:
        .ascii  "Not enough memory to run QUILMARK.\r\n$"
no_386_text:
        .ascii  "QUILMARK needs a 386 or later.\r\n$"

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
