# QUILMARK.COM: the image packed (tools/pack_com.py) behind the start-up
# and unpacker of platform/dos/unpack.S, which rebuild the image at 100h
# when DOS starts the file. Included by platform/dos/dos.mk.

PACK_STUB := $(DOS_OBJ)/platform/dos/unpack.o

$(PACK_STUB): platform/dos/unpack.S platform/dos/pack.mk
	@mkdir -p $(dir $@)
	@$(DOS_CXX) -m16 -Wa,--noexecstack -c $< -o $@

$(BUILD)/QUILMARK.COM: $(DOS_IMAGE) tools/pack_com.py $(PACK_STUB)
ifeq ($(DOS_PACK),)
	@cp $(DOS_IMAGE) $@
	@echo "QUILMARK.COM: $$(stat -c %s $@) bytes, the image unpacked"
else
	@python3 tools/pack_com.py --image $(DOS_IMAGE) --elf $(DOS_OBJ)/quilmark.elf --stub $(PACK_STUB) --out $@
endif
	@echo "QUILMARK.COM: memory kept while it runs: $$(( $$(nm $(DOS_OBJ)/quilmark.elf | awk '/ _memory_paragraphs$$/ {print "0x"$$1}') )) paragraphs"
