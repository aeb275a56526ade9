/* QUILMARK.COM: one segment, loaded at offset 100h behind the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack, in two parts:
   DOOR_STACK     the deepest road of the door's own frames, which
                  platform/dos/toolchain/check_stack finds in the compiler's
                  call graph on every build, failing the build above it
                  (the build prints that road's bytes against this room);
   HANDLER_STACK  what the BIOS and resident handlers push on the same
                  stack during a service or a hardware interrupt. */
DOOR_STACK = 768;
HANDLER_STACK = 1024;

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
        . += DOOR_STACK + HANDLER_STACK;
        _stack_top = .;
    }
    _memory_paragraphs = (_stack_top + 15) / 16;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

/* The PSP sits at offset 0 of the segment. */
PspBytes = 0;

ASSERT(SIZEOF(.init_array) == 0, "global constructors are not supported")
ASSERT(_stack_top <= 0xFFF0, "QUILMARK.COM is too big for its segment")
