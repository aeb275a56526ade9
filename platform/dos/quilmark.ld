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
    .stack (NOLOAD) : {
        . = ALIGN(16);
        /* The deepest road uses about 700 bytes (the bench measures 402 on
           the unhindered runs); 1 KiB more for the BIOS and resident
           handlers, which push on the same stack. */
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
