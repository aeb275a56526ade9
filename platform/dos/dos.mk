# The DOS program, QUILMARK.COM: the core and the DOS backend built by the
# host g++ for real mode (-m16, 386 or later) and linked at offset 100h.
# The .COM is the linked image as it is.

DOS_CXX ?= g++
DOS_LD ?= ld
# -Oz, and no inlining of small functions: each call costs less than a copy
# of the body in 32-bit code with its operand-size prefixes.
DOS_OPT ?= -Oz -fno-inline-small-functions
DOS_OBJ := $(BUILD)/dos
# 1: the assembler step in platform/dos/toolchain (found through -B) makes
# calls and returns 16-bit; it follows each frame through the call-frame
# directives, which -fasynchronous-unwind-tables asks for (the linker
# script drops them). 0: the compiler's 32-bit calls as they are.
DOS_NEAR_CALLS ?= 1

ifeq ($(DOS_NEAR_CALLS),1)
DOS_STEP := -Bplatform/dos/toolchain/
else
DOS_STEP :=
endif

# The calling convention, written once in platform/dos/calling.h; the
# compiler records its switches in each file (-frecord-gcc-switches), by
# which the assembler step checks that convention.
DOS_CALLING := $(shell sed -n 's|^// DOS_CALLING: ||p' platform/dos/calling.h)
# Arrays get only their own alignment.
DOS_FLAGS := -m16 -march=i386 $(DOS_OPT) -ffreestanding -nostdlib -fno-pic -fno-strict-aliasing \
  -fomit-frame-pointer -mno-mmx -mno-sse -mno-sse2 -fasynchronous-unwind-tables \
  -fno-stack-protector -fcf-protection=none $(DOS_CALLING) -mpreferred-stack-boundary=2 -malign-data=abi \
  -frecord-gcc-switches -fcallgraph-info=su -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections $(DOS_STEP) \
  -Wall -Wextra -Werror -I.
DOS_CXXFLAGS := $(DOS_FLAGS) -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
DOS_ASFLAGS := -m16 -DDOS_NEAR_CALLS=$(DOS_NEAR_CALLS) -I. -Wa,--noexecstack
# Link-time optimisation: about a tenth smaller. DOS_LTO= builds without,
# which keeps each module's own sections in the map file.
DOS_LTO ?= -flto

# Everything that reaches the compiler and the linker, kept in a file that
# changes only when it does, so that another DOS_OPT, DOS_NEAR_CALLS or
# DOS_LTO, a new flag here or a source less rebuilds every object.
DOS_CHOICES := $(DOS_OBJ)/choices
$(shell mkdir -p $(DOS_OBJ))

PORTABLE_PLATFORM_SOURCES := $(shell sed '/^\#/d' platform/portable.list)
CORE_SOURCES := $(wildcard door/*.cpp bbsdata/*.cpp timing/*.cpp)
DOS_BACKEND_SOURCES := $(wildcard platform/dos/*.cpp)
DOS_SOURCES := $(CORE_SOURCES) $(PORTABLE_PLATFORM_SOURCES) $(DOS_BACKEND_SOURCES)
DOS_ASM := platform/dos/crt0.S platform/dos/intcall.S
DOS_OBJECTS := $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(DOS_SOURCES)) $(patsubst %.S,$(DOS_OBJ)/%.o,$(DOS_ASM))

$(DOS_OBJ)/%.o: %.cpp $(wildcard platform/*.h platform/dos/*.h door/*.h bbsdata/*.h timing/*.h) platform/dos/dos.mk \
    platform/dos/toolchain/as $(DOS_CHOICES)
	@mkdir -p $(dir $@)
	@$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LTO) -c $< -o $@

$(DOS_OBJ)/%.o: %.S platform/dos/calling.h $(DOS_CHOICES)
	@mkdir -p $(dir $@)
	@$(DOS_CXX) $(DOS_ASFLAGS) -c $< -o $@

# The compiler driver links, so that the link-time optimiser runs with
# the same real-mode flags; it hands the result to GNU ld and the script.
DOS_LINK = $(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LTO) -static -Wl,-m,elf_i386 -Wl,-T,platform/dos/quilmark.ld \
  -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--no-warn-execstack
DOS_CHOSEN := $(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_LTO) | $(DOS_ASFLAGS) | $(DOS_LINK) | $(DOS_SOURCES) $(DOS_ASM)
$(shell echo '$(DOS_CHOSEN)' | cmp -s - $(DOS_CHOICES) || echo '$(DOS_CHOSEN)' >$(DOS_CHOICES))

# Links ELF $(1) from objects $(2) and writes the program $(3); with the
# assembler step, a 32-bit call or return left in the code fails the build.
define dos_program
	@rm -f $(1).ltrans*.ci
	@$(DOS_LINK) -o $(1) $(2)
	$(if $(DOS_STEP),@platform/dos/toolchain/check_near_calls $(1) || { rm -f $(1); exit 1; })
	@objcopy -O binary $(1) $(3)
endef

# The call graph the compiler wrote for the program $(1): at the link with
# link-time optimisation, beside each object without.
dos_call_graph = $(if $(DOS_LTO),$(1).ltrans*.ci,$(patsubst %.o,%.ci,$(filter-out %/crt0.o %/intcall.o,$(DOS_OBJECTS))))

$(BUILD)/QUILMARK.COM: $(DOS_OBJECTS) platform/dos/quilmark.ld platform/dos/toolchain/as \
    platform/dos/toolchain/check_near_calls platform/dos/toolchain/check_stack platform/dos/pointer_targets.list
	$(call dos_program,$(DOS_OBJ)/quilmark.elf,$(DOS_OBJECTS) -Wl$(comma)-Map$(comma)$(BUILD)/QUILMARK.MAP,$@)
	@stack=$$(platform/dos/toolchain/check_stack $(DOS_OBJ)/quilmark.elf platform/dos/pointer_targets.list \
	  $(call dos_call_graph,$(DOS_OBJ)/quilmark.elf)) || { rm -f $@; exit 1; }; \
	echo "QUILMARK.COM: $$(stat -c %s $@) bytes; memory kept while it runs:" \
	  "$$(( $$(nm $(DOS_OBJ)/quilmark.elf | awk '/ _memory_paragraphs$$/ {print "0x"$$1}') )) paragraphs;" \
	  "the deepest road of its frames: $$stack bytes of stack"

$(DOS_OBJ)/quilmark.elf: $(BUILD)/QUILMARK.COM

comma := ,

dos: $(BUILD)/QUILMARK.COM

# PROBE.COM: the timing code with a measuring entry, for the DOSBox tests.
PROBE_SOURCES := timing/multitasker.cpp timing/pause.cpp $(PORTABLE_PLATFORM_SOURCES) $(DOS_BACKEND_SOURCES) \
  tests/dosprobe/pause_probe.cpp
PROBE_OBJECTS := $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(PROBE_SOURCES)) $(DOS_OBJ)/platform/dos/crt0.o \
  $(DOS_OBJ)/platform/dos/intcall.o $(DOS_OBJ)/tests/dosprobe/idle_hook.o

$(BUILD)/PROBE.COM: $(PROBE_OBJECTS) platform/dos/quilmark.ld platform/dos/toolchain/check_near_calls
	$(call dos_program,$(DOS_OBJ)/probe.elf,$(PROBE_OBJECTS),$@)

probe: $(BUILD)/PROBE.COM

# The compiler's flags for a C++ file of the DOS build, for the tests of
# the build (tests/build).
.PHONY: dos-flags
dos-flags:
	@echo $(DOS_CXXFLAGS)
