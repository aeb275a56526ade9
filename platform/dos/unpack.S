# The start of the packed QUILMARK.COM, which rebuilds the program's
# image at offset 100h and runs it.
#
# The file: this start-up (unpack_start up to unpacker), the packed image,
# then the unpacker. The start-up refuses to run without the memory the
# image keeps, as crt0 would; moves the packed image and the unpacker up,
# so that the image rebuilt from 100h never overwrites a byte still to be
# read; and jumps to the moved unpacker. That one returns into the image
# with AX, SP and the segment registers as DOS set them and DF clear.
# Only 8086 instructions: the image's own crt0 turns away an older
# processor than the 386 with its message.
#
# The packed image: bits, read a byte at a time, top bit first, from
# bytes that sit in the data where the unpacker first needs one of their
# bits; between them the literal bytes and the low bytes of distances.
# A number n >= 1 is in interleaved Elias gamma code: for each bit of n
# below its top one, a 0 and that bit; then a 1.
#   The data begins with a run of literals: n, then n bytes.
#   After a run: 0 = a copy from the last distance (n = length),
#                1 = a copy from a new distance.
#   After a copy: 0 = a run of literals, 1 = a copy from a new distance.
#   A new distance: n = 1 + the high byte of distance - 1 (256 ends the
#   data), the low byte of distance - 1 complemented, then n = length - 1.
# tools/pack_com.py writes the word before each *_field label.

        .code16
        .text
        .globl  unpack_start
unpack_start:
        xchgw   %ax, %bp                # AX as DOS gave it (drive flags)
        movw    0x02, %ax               # PSP: first segment beyond our memory
        movw    %cs, %dx
        subw    %dx, %ax
        cmpw    $0x7FFF, %ax            # paragraphs the image keeps
memory_field:
        jb      no_memory

        std                             # the move goes up over itself
        movw    $0x7FFF, %si            # last byte of the file
source_field:
        movw    $0x7FFF, %di            # where it goes
target_field:
        movw    $0x7FFF, %cx            # the packed image and the unpacker
count_field:
        rep movsb
        cld
        leaw    1(%di), %si             # the packed image, moved
        movw    $0x100, %di
        pushw   %di                     # the unpacker returns into the image
        movb    $0x80, %bl              # no bits left
        .byte   0xE9                    # jmp to unpack_entry, moved
        .word   0
jump_field:

no_memory:
        movw    $0x7FFF, %dx            # crt0's own text, kept literal in the data
message_field:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C08, %ax            # exit code 8: not enough memory
        int     $0x21

# From here on the code runs moved: relative jumps and calls only.
# SI: the packed image; DI: the image; AX: minus the last distance;
# BL: the bits left, above a stop bit; CX: the count.
unpacker:
unpack_entry:
        call    gamma
        rep movsb                       # a run of literals
        call    getbit
        jc      new_distance
        call    gamma
copy:
        pushw   %si
        movw    %di, %si
        addw    %ax, %si
        rep movsb
        popw    %si
        call    getbit
        jnc     unpack_entry
new_distance:
        call    gamma
        negb    %cl                     # high byte of minus the distance
        jz      done
        movb    %cl, %ah
        lodsb
        call    gamma
        incw    %cx
        jmp     copy
done:
        xchgw   %ax, %bp
        ret

# CX = the next number.
gamma:
        movw    $1, %cx
gamma_bit:
        call    getbit
        jc      bit_read
        call    getbit
        adcw    %cx, %cx
        jmp     gamma_bit

# CF = the next bit.
getbit:
        addb    %bl, %bl
        jnz     bit_read
        movb    (%si), %bl
        incw    %si
        adcb    %bl, %bl                # the stop bit comes in at the bottom
bit_read:
        ret
