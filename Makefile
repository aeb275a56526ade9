# Quillmark: `make demo` runs the door on a sample BBS in DOSBox (or on
# another DOS machine: `make demo MACHINE=freedos`); `make test` builds
# both targets and runs every test.
BUILD ?= build
HOST_BUILD := $(BUILD)/host
# The tests and tools run from here read the build directory from this
# (tests/e2e/build_paths.py); CMake is given it too, for ctest.
export QUILMARK_BUILD := $(abspath $(BUILD))
JOBS ?= $(shell nproc)
MACHINE ?= dosbox

# Debian packages the build, the tests and the demo need.
PACKAGES := g++ binutils make cmake libgtest-dev libgmock-dev dosbox python3 zip unzip clang \
            qemu-system-x86 mtools dosfstools console-data nodejs
# Debian's nodejs comes without npm, which is a package of its own there; a
# nodejs that carries its own npm (NodeSource's) conflicts with that
# package, so it is asked for only where no npm command is found.
NPM_PACKAGE := $(if $(shell command -v npm),,npm)

.PHONY: all dos host bbsfile test demo screens deps dosboxx-deps dist fuzz fuzz-build clean

all: dos host

include platform/dos/dos.mk
-include tests/dos/tools.mk
-include tests/bench/bench.mk

# Installs what is missing when run as root; otherwise names it.
deps:
	@missing=$$(for p in $(PACKAGES) $(NPM_PACKAGE); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	  else \
	    echo "Please install: sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

# DOSBox-X as WebAssembly for the end-to-end runs on the dosboxx machine:
# the pinned npm package (its one home: tests/e2e/dosboxx.pin), into the build tree.
DOSBOXX_PACKAGE := $(shell cat tests/e2e/dosboxx.pin)
DOSBOXX_STAMP := $(BUILD)/npm/node_modules/emulators/dist/emulators.js

dosboxx-deps: $(DOSBOXX_STAMP)

$(DOSBOXX_STAMP):
	npm install --prefix $(BUILD)/npm --no-save --no-audit --no-fund $(DOSBOXX_PACKAGE)

HOST_CONFIGURE = cmake -S . -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILMARK_BUILD=$(QUILMARK_BUILD) >/dev/null

host:
	$(HOST_CONFIGURE)
	cmake --build $(HOST_BUILD) -j $(JOBS)

# The sample BBS file builder alone (tests/e2e/bbsfiles.py runs it).
bbsfile:
	$(HOST_CONFIGURE)
	cmake --build $(HOST_BUILD) -j $(JOBS) --target bbsfile

# Every test: the host unit tests (under ASan and UBSan) and the DOS
# program itself on each DOS machine (tests/CMakeLists.txt: DOS_MACHINES).
# Everything is built first, side by side (the fuzzer too, whose timed run
# is the longest test). ctest's first test runs make again for the DOS
# programs (tests/CMakeLists.txt): the `+` hands it this make's job slots.
test: deps
	$(MAKE) -j $(JOBS) dos dos-tools probe host dosboxx-deps fuzz-build
	+cd $(HOST_BUILD) && QUILMARK_EVERY_MACHINE=1 ctest --output-on-failure -j $(JOBS)

fuzz-build:
	tests/fuzz/run.sh build >/dev/null

# MACHINE=dosboxx (or another of tests/e2e/machines.py) runs it there.
MACHINE ?= dosbox
demo: deps
	$(MAKE) dos dos-tools bbsfile $(if $(filter dosboxx,$(MACHINE)),dosboxx-deps)
	python3 tests/e2e/demo.py --machine $(MACHINE) --com $(BUILD)/QUILMARK.COM --tools $(DOSTOOLS_DIR)

# Pictures of every screen the door shows, for the docs: docs/screens/*.png,
# drawn from the screens of a run in DOSBox (docs/screens/screens.json).
screens: deps
	$(MAKE) dos dos-tools bbsfile
	python3 tests/e2e/screens.py --com $(BUILD)/QUILMARK.COM --tools $(DOSTOOLS_DIR)

# libFuzzer on the door for ten minutes, with a fresh seed.
fuzz: deps
	$(MAKE) host
	tests/fuzz/run.sh long

# The sysop's archive: QUILMARK.COM, the manual, FILE_ID.DIZ, a node batch file.
dist: dos
	python3 tools/make_dist.py --com $(BUILD)/QUILMARK.COM --out dist/QUILMARK.ZIP

clean:
	rm -rf $(BUILD)
