#!/usr/bin/env python3
"""What END's two commits (INT 21h AH=68h after writing CONFIG.SL2 and
the caller's record) cost on each DOS machine of tests/e2e/machines.py.

One start of each machine runs, in a sample node's directory:
- COMMITS N (tests/dos): N times seek, write 256 bytes and commit one
  cached sector, then N times without the commit; the difference of the
  two loops' BIOS ticks over N is one commit;
- ROUNDS rounds of ENDS unhindered ENDs of each door given, the doors in
  turns, with a clock reading (COMMITS 0) between the blocks.

Times are BIOS ticks of the machine's own clock (54.9 ms each): emulated
time in DOSBox (fixed cycles), the host's time in DOSBox-X (cycles=max)
and FreeDOS on QEMU, instructions with --counted-clock (QEMU -icount).

    python3 tests/bench/commit_cost.py [--machines dosbox,freedos,dosboxx]
        [--door build/QUILMARK.COM] [--door OTHER.COM ...] [--counted-clock]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import bbsfiles  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402

TICK_MS = 65536 / 1193182 * 1000
# Loops long enough for many ticks on each machine's clock.
COMMIT_LOOPS = {"dosbox": 65535, "dosboxx": 65535, "freedos": 2000}


def scenario(loops, doors, rounds, ends):
    """The sample node with a start time, the doors beside it as DOORn.COM."""
    # Started at midnight: whatever the machine's clock shows, END grants
    # (a start later in the day than the clock is refused, and commits nothing).
    files = bbsfiles.node_files(h.dos_dir(1), start=b"0\r\n0\r\n")
    for i, door in enumerate(doors):
        with open(door, "rb") as f:
            files["DOOR%d.COM" % i] = f.read()
    lines = ["C:\\BIN\\COMMITS %d" % loops, "C:\\BIN\\COMMITS 0"]
    for _ in range(rounds):
        for i in range(len(doors)):
            lines += ["DOOR%d END" % i] * ends + ["C:\\BIN\\COMMITS 0"]
    return h.Scenario("commits", files=files, steps=[h.raw(*lines)])


def measure(name, args):
    machine = machines.machine(name)
    why = machine.missing()
    if why:
        return "%s: not run (%s)" % (name, why)
    loops = COMMIT_LOOPS.get(name, 2000)
    done = h.Batch([scenario(loops, args.door, args.rounds, args.ends)], com=args.door[0], tools=args.tools,
                   machine=name, timeout=300, label="commit cost",
                   options=machines.Options(counted_clock=args.counted_clock)).run()
    res = done["commits"]
    if not res.completed or "COMMITS.TXT" not in res.files:
        return "%s: the batch did not finish (%.1f s)\n%s" % (name, done.seconds, done.log[-2000:])
    rows = [dict(w.split("=") for w in line.split()) for line in res.files["COMMITS.TXT"].decode().splitlines()
            if line.strip()]
    granted = bbsfiles.parse_config(res.files["CONFIG.SL2"])["time_word"] != bbsfiles.CONFIG_TIME_WORD
    first = rows[0]
    commit, plain = int(first["commit"]), int(first["plain"])
    tick_us = TICK_MS * 1000 / loops   # a tick more or less over the loops
    lines = ["%s%s: one commit of a cached sector %.1f +- %.1f us (%d loops: %d ticks with the commit, "
             "%d without); the start took %.1f s" % (
                 name, " (counted clock)" if args.counted_clock else "", (commit - plain) * tick_us, tick_us,
                 loops, commit, plain, done.seconds)]
    stamps = [int(r["at"]) for r in rows[1:]]
    blocks = [b - a for a, b in zip(stamps, stamps[1:])]
    each = []
    for i, door in enumerate(args.door):
        ticks = blocks[i::len(args.door)]
        each.append(sum(ticks) * TICK_MS / (len(ticks) * args.ends))
        lines.append("  END of %s: %.2f ms each%s (%d x %d ENDs: ticks %s)%s" % (
            door, each[-1], "" if i == 0 else ", %+.2f ms against the first" % (each[-1] - each[0]),
            len(ticks), args.ends, " ".join(map(str, ticks)),
            "" if granted else "; **CONFIG.SL2 was not credited**"))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machines", default="dosbox,freedos,dosboxx")
    parser.add_argument("--door", action="append", help="a door to time END of (more than one: in turns)")
    parser.add_argument("--tools", default=h.DEFAULT_TOOLS)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--ends", type=int, default=30)
    parser.add_argument("--counted-clock", action="store_true")
    args = parser.parse_args()
    args.door = args.door or [h.DEFAULT_COM]
    for name in args.machines.split(","):
        print(measure(name, args), flush=True)


if __name__ == "__main__":
    main()
