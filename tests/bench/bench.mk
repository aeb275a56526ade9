# `make bench`: the size, memory, DOS calls and timing figures of the door,
# measured in one run and printed as one table, kept in build/bench/BENCH.md
# (tests/bench/bench.py says how each figure is taken). `make bench-docs`
# runs it and copies that file to docs/BENCH.md; nothing else writes there.
# Included by the top-level Makefile.

BUILD ?= build
JOBS ?= $(shell nproc)
BENCH_DIR := $(BUILD)/bench
BENCH_NOLTO := $(BUILD)/nolto

# The host figures: the core on the simulated PC, optimised and without
# the sanitizers of the unit tests.
BENCH_SOURCES := tests/bench/bench_host.cpp $(CORE_SOURCES) $(PORTABLE_PLATFORM_SOURCES) \
  $(wildcard platform/host/host_*.cpp platform/host/sim_*.cpp) tools/bbs_sample.cpp
BENCH_OBJECTS := $(patsubst %.cpp,$(BENCH_DIR)/obj/%.o,$(BENCH_SOURCES))
BENCH_CXXFLAGS := -O2 -std=c++17 -Wall -Wextra -Werror -I. -Itools -MMD -MP

.PHONY: bench bench-docs bench-programs bench-commits

$(BENCH_DIR)/obj/%.o: %.cpp tests/bench/bench.mk
	@mkdir -p $(dir $@)
	@g++ $(BENCH_CXXFLAGS) -c $< -o $@

$(BENCH_DIR)/quillbench: $(BENCH_OBJECTS)
	@g++ -o $@ $(BENCH_OBJECTS)

# MEMPROBE, the DOS helper that runs the door and records its memory and
# calls, is one of the helpers of tests/dos/tools.mk.
bench-programs: $(BENCH_DIR)/quillbench dos-tools

-include $(BENCH_OBJECTS:.o=.d)

# The builds' own chatter goes to a log, so that the table stands alone.
bench: deps
	@mkdir -p $(BENCH_DIR)
	@$(MAKE) -f $(firstword $(MAKEFILE_LIST)) --no-print-directory -j $(JOBS) dos probe bench-programs >$(BENCH_DIR)/build.log 2>&1 \
	  || { cat $(BENCH_DIR)/build.log; exit 1; }
	@$(MAKE) -f $(firstword $(MAKEFILE_LIST)) --no-print-directory -j $(JOBS) dos DOS_LTO= BUILD=$(BENCH_NOLTO) >>$(BENCH_DIR)/build.log 2>&1 \
	  || { cat $(BENCH_DIR)/build.log; exit 1; }
	@python3 tests/bench/bench.py --com $(BUILD)/QUILMARK.COM --elf $(BUILD)/dos/quilmark.elf \
	  --nolto $(BENCH_NOLTO) --probe $(BUILD)/PROBE.COM --tools $(DOSTOOLS_DIR) \
	  --quillbench $(BENCH_DIR)/quillbench --doc $(BENCH_DIR)/BENCH.md

bench-docs: bench
	@cp $(BENCH_DIR)/BENCH.md docs/BENCH.md
	@echo "docs/BENCH.md rewritten from $(BENCH_DIR)/BENCH.md"

# What END's commits (INT 21h AH=68h) cost on each DOS machine: one commit
# of a cached sector, and END timed with them (tests/bench/commit_cost.py).
# Not part of `make bench`: it starts every machine and takes about a minute.
bench-commits: deps
	@mkdir -p $(BENCH_DIR)
	@$(MAKE) -f $(firstword $(MAKEFILE_LIST)) --no-print-directory -j $(JOBS) dos dos-tools bbsfile dosboxx-deps \
	  >$(BENCH_DIR)/build.log 2>&1 || { cat $(BENCH_DIR)/build.log; exit 1; }
	@python3 tests/bench/commit_cost.py --door $(BUILD)/QUILMARK.COM --tools $(DOSTOOLS_DIR)
