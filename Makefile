# Quillmark: `make demo` runs the door on a sample BBS in DOSBox;
# `make test` builds both targets and runs every test.
BUILD ?= build
HOST_BUILD := $(BUILD)/host
JOBS ?= $(shell nproc)

.PHONY: all dos host test demo deps clean

all: dos host

include platform/dos/dos.mk
-include tests/dos/tools.mk

host:
	cmake -S . -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(HOST_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
