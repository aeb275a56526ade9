#!/bin/sh
# The door fuzzer (libFuzzer, clang++). From the repository root:
#
#   tests/fuzz/run.sh smoke [SECONDS]   replay the seeds, then fuzz 60 s (make test)
#   tests/fuzz/run.sh long [SECONDS]    the same for 600 s (make fuzz)
#   tests/fuzz/run.sh build             only build build/fuzz/door_fuzzer
#   tests/fuzz/run.sh seeds             rewrite tests/fuzz/corpus (needs `make host`)
#
# New inputs go to build/fuzz/corpus (kept between runs, never into the
# repository); a crash or a broken rule stops the run with a non-zero exit
# and leaves its input in build/fuzz/artifacts/, which
#   build/host/tests/fuzz/door_fuzz_replay FILE
# replays in the ordinary build (DOOR_FUZZ_VERBOSE=1 shows each run's
# exit code and screen lines).
#
# FUZZ_SEED=N repeats a run's mutations (libFuzzer prints its seed);
# FUZZ_FORK=N fuzzes in N processes at once (libFuzzer's -fork).
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD:-build}
FUZZ_BUILD=$BUILD_DIR/fuzz
mode=${1:-smoke}

build() {
    cmake -S tests/fuzz -B "$FUZZ_BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$FUZZ_BUILD" -j "$(nproc)"
}

fuzz() {
    build
    mkdir -p "$FUZZ_BUILD/corpus" "$FUZZ_BUILD/artifacts"
    # No allocation stacks in AddressSanitizer's reports: recording one
    # for every allocation was a fifth of the fuzzer's time. A report's
    # input replays with them in door_fuzz_replay.
    ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0} "$FUZZ_BUILD/door_fuzzer" -max_total_time="$1" -max_len=16384 -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/artifacts/" \
        ${FUZZ_SEED:+-seed=$FUZZ_SEED} ${FUZZ_FORK:+-fork=$FUZZ_FORK} \
        "$FUZZ_BUILD/corpus" tests/fuzz/corpus
}

case "$mode" in
smoke) fuzz "${2:-60}" ;;
long) fuzz "${2:-600}" ;;
build) build ;;
seeds)
    rm -f tests/fuzz/corpus/*
    "$BUILD_DIR/host/tests/fuzz/door_fuzz_seeds" tests/fuzz/corpus
    ;;
*)
    echo "usage: $0 smoke|long|build|seeds [SECONDS]" >&2
    exit 2
    ;;
esac
