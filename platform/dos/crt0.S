# Entry of QUILMARK.COM. DOS starts a .COM with CS=DS=ES=SS at the PSP
# and SP near the top of the segment, in DOSBox at FFFEh even when the
# block is smaller; memory is not cleared between runs.
#include "platform/dos/calling.h"
// The compiler predefines i386 as a macro; here it names the processor.
#undef i386

        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        # Only 8086 instructions until the processor is known to be a 386,
        # so that an 8086 or a 286 gets the message below.
        .arch   i8086
        cld
        # Refuse to run when DOS gave us less than the image, its data and
        # the stack need, before anything is written: nothing may land
        # beyond our block, not even a push.
        movw    0x02, %ax               # PSP: first segment beyond our memory
        movw    %cs, %dx
        subw    %dx, %ax
        cmpw    $_memory_paragraphs, %ax
        jb      no_memory
        movw    $_stack_top, %sp

        # An 8086 keeps flag bits 12-15 set; a 286 in real mode keeps them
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
        cmpw    $0xF000, %ax            # bits 12-15 all set
        jae     no_386
        .arch   i286                    # a 286 or later from here
        smsw    %ax
        .arch   i8086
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
        .arch   i386

        movzwl  %sp, %esp               # SP is at the top again: zero the top half of ESP

        movw    $__bss_start, %di
        movw    $__bss_size, %cx
        xorb    %al, %al
        rep stosb

        NEAR_CALL DosStart              # never returns

        .arch   i8086
no_memory:
        # The block may end where the file DOS loaded ends, and a stack at
        # the image's end would grow over the messages, which DOS and the
        # resident programs hooked on INT 21h push onto: the PSP's FCB
        # areas and command tail (5Ch to FFh), which nothing reads any
        # more, are the stack of the two calls below.
        movw    $0x100, %sp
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
        .arch   i386

# INT 24h, a disk or sharing error: DOS asks what to do, AH telling which
# answers it allows. An unattended node must neither prompt nor loop:
#   Fail (AL=3) where bit 3 allows it: the call returns the error, which
#     the door reports;
#   otherwise Ignore (AL=0) where bit 5 allows it: the call returns and the
#     door's own checks (a short read or write) decide;
#   never Retry: a write-protected or missing disk would repeat forever;
#   where only Abort (and Retry) is left, the door does not answer: it
#     ends itself with the runtime-error line of error 150 + the error
#     code in DI (150 write-protected, 152 drive not ready, ...), as the
#     fail-stop path ends any other failure, once: another such error
#     while it ends goes straight to the exit. Dropping DOS's frame is the
#     documented way out of the handler; the DOS calls of the ending
#     (close, write, exit: all above 0Ch) put DOS's state back in order.
# DOS's own Abort would end the door with an exit code of DOS's choosing,
# and on some DOSes through INT 23h, which would then resume the call.
        .globl  CriticalErrorHandler
CriticalErrorHandler:
        movb    $3, %al
        testb   $0x08, %ah
        jnz     1f
        movb    $0, %al
        testb   $0x20, %ah
        jz      end_on_critical_error
1:      iret
end_on_critical_error:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $_stack_top, %esp
        sti
        cld
        xchgw   %ax, %di
        NEAR_CALL DosCriticalErrorExit  # the DOS error code in AL: never returns

# INT 23h: Ctrl-C and Ctrl-Break are ignored while the door runs (IRET:
# DOS carries on with the call it was in), so a keypress never cuts a
# record write short. No Abort comes this way: the handler above never
# answers one.
        .globl  CtrlBreakHandler
CtrlBreakHandler:
        iret

        .section .rodata
no_memory_text:
        .ascii  "Not enough memory to run QUILMARK.\r\n$"
no_386_text:
        .ascii  "QUILMARK needs a 386 or later.\r\n$"
