# The DOS helper programs of the tests, the bench and the package test:
# small .COM files assembled from tests/dos/NAME.S with the host binutils
# (16-bit code, AT&T syntax, linked at 100h). Included by the top-level
# Makefile; `make dos-tools` builds every one into $(BUILD)/dostools, the
# one directory the end-to-end harness, the bench and the package test
# take them from.

BUILD ?= build
DOSTOOLS_DIR := $(BUILD)/dostools
DOSTOOLS_SRC := tests/dos
DOSTOOLS := SETCLK SETDATE WAITCLK RUNDOOR DUMMYDOR LOWMEM POWEROFF HOLDFILE CLEARSCR CLOSEALL WPWRITE VIDMODE DOSVER COMMITS \
            ZEROHUND SHARECHK MEMPROBE FEATURED CRITERR OTHERNOD POWERCUT DEEPHOOK CTRLC VIDSTATE
DOSTOOLS_COM := $(patsubst %,$(DOSTOOLS_DIR)/%.COM,$(DOSTOOLS))

.PHONY: dos-tools

dos-tools: $(DOSTOOLS_COM)

$(DOSTOOLS_DIR)/%.COM: $(DOSTOOLS_SRC)/%.S $(wildcard $(DOSTOOLS_SRC)/*.inc) $(DOSTOOLS_SRC)/tools.mk
	@mkdir -p $(dir $@)
	as --32 -I $(DOSTOOLS_SRC) -o $(DOSTOOLS_DIR)/$*.o $<
	ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start -o $@ $(DOSTOOLS_DIR)/$*.o
	@rm -f $(DOSTOOLS_DIR)/$*.o
