# The DOS program, QUILMARK.COM: the core and the DOS backend built by the
# host g++ for real mode (-m16, 386 or later) and linked at offset 100h.

DOS_CXX ?= g++
DOS_LD ?= ld
# -Oz, and no inlining of small functions: each call costs less than a copy
# of the body in 32-bit code with its operand-size prefixes.
DOS_OPT ?= -Oz -fno-inline-small-functions
DOS_OBJ := $(BUILD)/dos

# For size: the called function pops its stack arguments (-mrtd; the
# assembly gate takes none), arrays get only their own alignment, and ESI
# is free for a function to use without saving it. The assembler step in
# platform/dos/toolchain (found through -B) makes calls and returns 16-bit;
# it follows each frame through the call-frame directives, which
# -fasynchronous-unwind-tables asks for (the linker script drops them).
DOS_FLAGS := -m16 -march=i386 $(DOS_OPT) -ffreestanding -nostdlib -fno-pic -fno-strict-aliasing \
  -fomit-frame-pointer -mno-mmx -mno-sse -mno-sse2 -fasynchronous-unwind-tables \
  -fno-stack-protector -fcf-protection=none -mregparm=3 -mpreferred-stack-boundary=2 \
  -mrtd -malign-data=abi -fcall-used-esi \
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -Bplatform/dos/toolchain/ \
  -Wall -Wextra -Werror -I.
DOS_CXXFLAGS := $(DOS_FLAGS) -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
# Link-time optimisation: about a tenth smaller. DOS_LTO= builds without,
# which keeps each module's own sections in the map file.
DOS_LTO ?= -flto

CORE_SOURCES := $(wildcard door/*.cpp bbsdata/*.cpp timing/*.cpp) platform/halt.cpp platform/heap.cpp platform/text.cpp platform/registers.cpp
DOS_SOURCES := $(CORE_SOURCES) platform/dos/dos_platform.cpp
DOS_ASM := platform/dos/crt0.S platform/dos/intcall.S
DOS_OBJECTS := $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(DOS_SOURCES)) $(patsubst %.S,$(DOS_OBJ)/%.o,$(DOS_ASM))

$(DOS_OBJ)/%.o: %.cpp $(wildcard platform/*.h door/*.h bbsdata/*.h timing/*.h) platform/dos/dos.mk platform/dos/toolchain/as
	@mkdir -p $(dir $@)
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LTO) -c $< -o $@

$(DOS_OBJ)/%.o: %.S
	@mkdir -p $(dir $@)
	@$(DOS_CXX) -m16 -Wa,--noexecstack -c $< -o $@

# The compiler driver links, so that the link-time optimiser runs with
# the same real-mode flags; it hands the result to GNU ld and the script.
DOS_LINK = $(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LTO) -static -Wl,-m,elf_i386 -Wl,-T,platform/dos/quilmark.ld \
  -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--no-warn-execstack

# The program's image as it runs from offset 100h; QUILMARK.COM is this
# image packed (platform/dos/pack.mk), or the image itself with DOS_PACK=.
DOS_IMAGE := $(DOS_OBJ)/QUILMARK.IMG
DOS_PACK ?= 1

$(DOS_IMAGE): $(DOS_OBJECTS) platform/dos/quilmark.ld platform/dos/toolchain/as
	@$(DOS_LINK) -Wl,-Map,$(BUILD)/QUILMARK.MAP -o $(DOS_OBJ)/quilmark.elf $(DOS_OBJECTS)
	@objcopy -O binary $(DOS_OBJ)/quilmark.elf $@

$(DOS_OBJ)/quilmark.elf: $(DOS_IMAGE)

include platform/dos/pack.mk

dos: $(BUILD)/QUILMARK.COM

# PROBE.COM: the timing code with a measuring entry, for the DOSBox tests.
PROBE_SOURCES := timing/multitasker.cpp timing/pause.cpp platform/halt.cpp platform/heap.cpp platform/text.cpp \
  platform/registers.cpp platform/dos/dos_platform.cpp tests/dosprobe/pause_probe.cpp
PROBE_OBJECTS := $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(PROBE_SOURCES)) $(DOS_OBJ)/platform/dos/crt0.o \
  $(DOS_OBJ)/platform/dos/intcall.o $(DOS_OBJ)/tests/dosprobe/idle_hook.o

$(BUILD)/PROBE.COM: $(PROBE_OBJECTS) platform/dos/quilmark.ld
	@$(DOS_LINK) -o $(DOS_OBJ)/probe.elf $(PROBE_OBJECTS)
	@objcopy -O binary $(DOS_OBJ)/probe.elf $@

probe: $(BUILD)/PROBE.COM
