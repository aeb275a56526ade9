/* QUILMARK.COM: one segment, loaded at offset 100h behind the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.entry)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    _image_end = .;
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    .stack (NOLOAD) : {
        . = ALIGN(16);
        /* The deepest road, counted from the frames in the disassembly: a
           read of USER.SL2 that falls short refreshes the size, the copy's
           read falls short and refreshes again (the heap's second buffer),
           the copy of that one fails and ends in the READ/WRITE report,
           whose halt runs the explanation at exit down to INT 10h:
             DosStart 50, TransferRecord 22, (TransferBlockAt 26 and
             RefreshFileSize 126) twice, TransferBlockAt 26, the report and
             its halt 232 (the line 112), the interrupt 6: about 640 bytes.
           A retry's pause (90 below TransferBlockAt, the report 258) and a
           runtime error inside a refresh (290 below RefreshFileSize, the
           road 384) go less deep; the bench measures 214 on the unhindered
           runs. 1 KiB more for the
           BIOS and resident handlers, which push on the same stack, and
           64 bytes for frames that grow with later changes. */
        . += 1728;
        _stack_top = .;
    }
    _memory_paragraphs = (_stack_top + 15) / 16;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

/* The PSP sits at offset 0 of the segment. */
PspBytes = 0;

ASSERT(SIZEOF(.init_array) == 0, "global constructors are not supported")
ASSERT(_stack_top <= 0xFFF0, "QUILMARK.COM is too big for its segment")
