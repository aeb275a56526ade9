#!/usr/bin/env python3
"""The figures of `make bench`, measured in one run, printed as one table
and written to the file --doc names (`make bench`: build/bench/BENCH.md;
`make bench-docs` copies it to docs/BENCH.md).

Inputs (built by tests/bench/bench.mk before this runs):
  BUILD/QUILMARK.COM, BUILD/dos/quilmark.elf  the door as shipped (-flto)
  NOLTO/QUILMARK.MAP, NOLTO/QUILMARK.COM       the same without LTO: its map
                                               keeps every module's sections
  BUILD/PROBE.COM                              the pauses measured under DOS
  BENCH/quillbench                             the host figures (-O2, no sanitizers)
  BUILD/dostools/MEMPROBE.COM                  runs the door under DOS and
                                               records its memory and calls
                                               (with the harness's helpers)
"""
import argparse
import collections
import datetime
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import harness as h  # noqa: E402
import machines  # noqa: E402

KIB = 1024
COM_GOAL = 11 * KIB
MEMORY_GOAL = 16 * KIB
END_RATIO_GOAL = 1.2
PSP_BYTES = 256


def fail(why):
    sys.exit("bench: " + why)


def output(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        fail("%s failed (%d):\n%s%s" % (" ".join(cmd), done.returncode, done.stdout, done.stderr))
    return done.stdout


def num(n):
    return "{:,}".format(n)


def met(ok):
    return "met" if ok else "**not met**"


# --- The DOS image: the map and the symbols ----------------------------------

SECTION_KIND = {".text": "text", ".rodata": "rodata", ".data": "data", ".bss": "bss", ".stack": "stack"}
INPUT = re.compile(r"^ (\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+))?\s*$")
FILL = re.compile(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$")
OUTPUT = re.compile(r"^(\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?")


def parse_map(path, object_root):
    """Bytes of each object file's input sections, by kind, from a GNU ld map.

    An input section owns the bytes from its address to the next one's (or
    to its own size, if that is less): merged string sections are listed
    with sizes that overlap the next section, and the addresses do not lie.
    """
    entries = collections.defaultdict(list)  # kind -> [(address, size, module)]
    ends = {}
    with open(path) as f:
        lines = f.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    kind = None
    pending = False  # an input section whose address and size are on the next line
    for line in lines[start + 1:]:
        if pending:
            pending = False
            m = CONTINUED.match(line)
            if m and kind:
                entries[kind].append((int(m.group(1), 16), int(m.group(2), 16), module_name(m.group(3), object_root)))
            continue
        m = OUTPUT.match(line)
        if m:
            kind = SECTION_KIND.get(m.group(1))
            if kind and m.group(2):
                ends[kind] = int(m.group(2), 16) + int(m.group(3), 16)
            continue
        if kind is None:
            continue
        m = FILL.match(line)
        if m:
            entries[kind].append((int(m.group(1), 16), int(m.group(2), 16), None))
            continue
        m = INPUT.match(line)
        if m and m.group(1).startswith("."):
            if m.group(2) is None:
                pending = True
            else:
                entries[kind].append((int(m.group(2), 16), int(m.group(3), 16), module_name(m.group(4), object_root)))
    sizes = collections.defaultdict(collections.Counter)
    for kind, listed in entries.items():
        for i, (address, size, module) in enumerate(listed):
            following = listed[i + 1][0] if i + 1 < len(listed) else ends.get(kind, address + size)
            if module:
                sizes[module][kind] += max(0, min(size, following - address))
    return sizes


def module_name(path, object_root):
    rel = os.path.relpath(path, object_root)
    return rel[:-2] if rel.endswith(".o") else rel


def module_order(name):
    for rank, prefix in enumerate(("door/door_command", "door/time_grant", "door/", "bbsdata/", "timing/",
                                   "platform/dos/", "platform/")):
        if name.startswith(prefix):
            return (rank, name)
    return (99, name)


def symbols(elf):
    table = {}
    for line in output(["nm", elf]).splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def bss_symbols(elf, count):
    found = []
    for line in output(["nm", "-S", "--size-sort", elf]).splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "bB":
            found.append((int(parts[1], 16), parts[3]))
    return sorted(found, reverse=True)[:count]


def demangle(name):
    done = subprocess.run(["c++filt", name], capture_output=True, text=True)
    text = done.stdout.strip() if done.returncode == 0 else name
    return re.sub(r"\.lto_priv\.\d+$", "", text)


# --- The roads' calls ------------------------------------------------------------

GET_TIME = "int 21 AH=2C"
GET_DATE = "int 21 AX=2A00"
START = "QUIL3.DAT"  # the sample node is node 3
# One reading of the clock: the date between two readings of the time, so
# that the tick of midnight between them cannot pair one day's date with
# the other's time.
CLOCK_READING = [GET_TIME, GET_DATE, GET_TIME]

# Each road's least calls beside the multitasker checks, which come from
# the door's own table (`quillbench checks`): BEGIN on a node without a
# start-time file yet (the open that finds none, then the create); END
# after it, its grant on the disk before either record, then the two
# words, then the start time marked used.
LEAST = {
    "BEGIN": [
        "findfirst CONFIG.SL2", "open CONFIG.SL2", "seek CONFIG.SL2", "read CONFIG.SL2",
        *CLOCK_READING, "open " + START, "close CONFIG.SL2",
        "create " + START, "seek " + START, "write " + START, "close " + START],
    "END": [
        "findfirst CONFIG.SL2", "open CONFIG.SL2", "seek CONFIG.SL2", "read CONFIG.SL2",
        "open " + START, "read " + START, *CLOCK_READING,
        "open USER.SL2", "seek USER.SL2", "read USER.SL2",                       # header
        "open ALIAS.SL2", "seek ALIAS.SL2", "read ALIAS.SL2",                    # header
        "seek ALIAS.SL2", "read ALIAS.SL2",                                      # alias block
        "seek USER.SL2", "read USER.SL2",                                        # the record
        "seek " + START, "write " + START, "commit " + START,                   # the grant
        "seek CONFIG.SL2", "write CONFIG.SL2", "commit CONFIG.SL2",
        "seek USER.SL2", "write USER.SL2", "commit USER.SL2",
        "seek " + START, "write " + START,                                       # used up
        "close " + START, "close USER.SL2", "close ALIAS.SL2", "close CONFIG.SL2"],
}

# What each host call is under DOS: (vector, AH) and how many of them.
DOS_FUNCTION = {"findfirst": [0x4E], "open": [0x3D], "create": [0x3C], "seek": [0x42], "read": [0x3F],
                "write": [0x40], "close": [0x3E], "commit": [0x68], "delete": [0x41], "size": [0x42, 0x42, 0x42]}
# The DOS backend's own calls in every run: shrink the block, the DTA for
# find-first, the INT 24h and 23h handlers, the exit.
BACKEND = [(0x21, 0x4A), (0x21, 0x1A), (0x21, 0x25), (0x21, 0x25), (0x21, 0x4C)]


class Call:
    def __init__(self, text):
        self.text = text
        words = text.split()
        self.op = words[0]
        if self.op == "int":
            self.vector = int(words[1], 16)
            self.ax = int(words[2][3:], 16)
            self.signature = GET_TIME if (self.vector, self.ax >> 8) == (0x21, 0x2C) else " ".join(words[:3])
        elif self.op == "console":
            self.signature = "console"
            self.console = text[len("console "):]
        else:
            self.signature = " ".join(words[:2])

    def dos_calls(self):
        """The (vector, AH) calls the DOS backend makes for this one."""
        if self.op == "int":
            return [(self.vector, self.ax >> 8)]
        if self.op in DOS_FUNCTION:
            return [(0x21, ah) for ah in DOS_FUNCTION[self.op]]
        if self.op == "console":
            if self.console == "start":
                return [(0x10, 0x0F), (0x10, 0x03), (0x10, 0x08)]
            if self.console == "clear":
                return [(0x10, 0x06), (0x10, 0x02)]
            # A character: write it (09h) and move the cursor (02h); then the
            # line end moves the cursor once more.
            return [(0x10, 0x09), (0x10, 0x02)] * len(self.console) + [(0x10, 0x02)]
        return []  # reads of the BIOS data area are memory reads


def multitasker_checks(quillbench):
    """The calls of the door's table of multitasker checks, as the call log names them."""
    return [" ".join(line.split()[1:4]) for line in output([quillbench, "checks"]).splitlines()
            if line.startswith("check ")]


def host_roads(quillbench):
    roads = collections.defaultdict(list)
    codes = {}
    for line in output([quillbench, "calls"]).splitlines():
        words = line.split(" ", 2)
        if words[0] == "exit":
            codes[words[1]] = int(words[2])
        elif words[0] == "call":
            text = words[2].rsplit(" result=", 1)[0]
            roads[words[1]].append(Call(text))
    return roads, codes


def road_row(road, calls, code, dosbox, checks):
    console = [c for c in calls if c.op == "console"]
    dos = [c for c in calls if c.op not in ("console", "biosdata")]
    files = [c for c in dos if c.op != "int"]
    ints = [c for c in dos if c.op == "int"]
    actual = collections.Counter(c.signature for c in dos)
    least = collections.Counter(checks + LEAST[road])
    above = actual - least
    missing = least - actual
    notes = []
    if above:
        for sig, n in sorted(above.items()):
            where = [i for i, c in enumerate(dos) if c.signature == sig]
            notes.append("above the least: %s x%d (log positions %s)" % (sig, n, ", ".join(map(str, where))))
    else:
        notes.append("none above the least")
    if missing:
        notes.append("missing from the road: " + ", ".join("%s x%d" % kv for kv in sorted(missing.items())))
    commits = [c for c in LEAST[road] if c.startswith("commit ")]
    if commits:
        notes.append("the least holds %d commits (INT 21h AH=68h), each after its write: %s" % (
            len(commits), ", ".join(commits)))
    if code != 0:
        notes.append("exit code %d" % code)
    notes.append("console: %d entries (%s), not counted above" % (
        len(console), ", ".join("banner" if c.console.startswith("Quillmark") else c.console for c in console)))
    if dosbox is None:
        notes.append("DOSBox cross-check not run")
    else:
        expected = collections.Counter(BACKEND)
        for c in calls:
            expected.update(c.dos_calls())
        seen = collections.Counter({k: v for k, v in dosbox["int"].items()})
        per_vector = lambda counter, v: sum(n for (vec, _), n in counter.items() if vec == v)
        summary = "INT 21h %d, INT 2Fh %d, INT 10h %d" % (
            per_vector(seen, 0x21), per_vector(seen, 0x2F), per_vector(seen, 0x10))
        if seen == expected:
            notes.append("in DOSBox (vectors hooked) %s: exactly this log plus the DOS backend's 5 "
                         "(4Ah shrink, 1Ah DTA, 25h x2 for INT 24h/23h, 4Ch exit); INT 10h = 2 per "
                         "character written (09h, 02h) + 1 per line + 5 for start and clear" % summary)
        else:
            diff = []
            for key in sorted(set(seen) | set(expected)):
                if seen[key] != expected[key]:
                    diff.append("INT %02Xh AH=%02Xh %d (expected %d)" % (key[0], key[1], seen[key], expected[key]))
            notes.append("in DOSBox %s, differing from this log: %s" % (summary, "; ".join(diff)))
    figure = "%d = %d file + %d interrupt (%s)" % (
        len(dos), len(files), len(ints),
        ", ".join(sorted(set("%02Xh" % c.vector for c in ints))))
    ok = not above and not missing and code == 0
    return ("%s: DOS and BIOS calls (host log)" % road, figure, "least: %d" % sum(least.values()), met(ok),
            "; ".join(notes))


# --- DOSBox ----------------------------------------------------------------------------

# The one DOSBox session, in the harness's first scenario directory: the
# door three times under MEMPROBE (no keyword, then BEGIN and END in the
# node's directory), then PROBE.COM.
SESSION = [
    "C:\\BIN\\MEMPROBE MEM0.TXT C:\\QUILMARK.COM",
    "CD NODE",
    "C:\\BIN\\MEMPROBE ..\\BEGIN.TXT C:\\QUILMARK.COM BEGIN",
    "C:\\BIN\\MEMPROBE ..\\END.TXT C:\\QUILMARK.COM END",
    "CD ..",
    "PROBE > PROBE.TXT",
]


def parse_memprobe(data):
    facts = {"int": collections.Counter()}
    for line in data.decode("ascii").splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "int":
            facts["int"][(int(words[1], 16), int(words[2], 16))] = int(words[3])
        else:
            facts[words[0]] = [int(w) for w in words[1:]]
    return facts


def sample_bbs(quillbench, dos_dir):
    """{name: bytes} of quillbench's sample BBS, its data path below dos_dir."""
    with tempfile.TemporaryDirectory(prefix="quillbench-bbs-") as stage:
        output([quillbench, "mkbbs", stage, dos_dir + "\\BBS\\DATA\\"])
        return {str(p.relative_to(stage)).replace(os.sep, "\\"): p.read_bytes()
                for p in pathlib.Path(stage).rglob("*") if p.is_file()}


def run_dosbox(args, quillbench):
    """The DOSBox session's figures (the figures are DOSBox's), or None and why not."""
    why = machines.machine("dosbox").missing()
    if why:
        return None, why
    files = sample_bbs(quillbench, h.dos_dir(1))
    with open(args.probe, "rb") as f:
        files["PROBE.COM"] = f.read()
    batch = h.Batch([h.Scenario("bench", files=files, steps=[h.raw(*SESSION)])], com=args.com,
                    tools=args.tools, machine="dosbox", label="bench").run()
    res = batch["bench"]
    if not res.completed:
        return None, "DOSBox did not finish the session"
    for name in ("MEM0.TXT", "BEGIN.TXT", "END.TXT", "PROBE.TXT"):
        if name not in res.files:
            return None, "DOSBox wrote no " + name
    results = {"conf": os.path.relpath(batch.machine.conf)}
    for key, name in (("mem0", "MEM0.TXT"), ("BEGIN", "BEGIN.TXT"), ("END", "END.TXT")):
        results[key] = parse_memprobe(res.files[name])
    probe = {}
    for line in res.files["PROBE.TXT"].decode("ascii").splitlines():
        m = re.match(r"method (\d+) units (-?\d+): ticks (-?\d+) releases (\d+)", line)
        if m:
            probe[(int(m.group(1)), int(m.group(2)))] = (int(m.group(3)), int(m.group(4)))
    results["probe"] = probe
    return results, None


# --- Host figures ---------------------------------------------------------------------------

def key_values(text, prefix):
    rows = []
    for line in text.splitlines():
        if line.startswith(prefix + " "):
            rows.append({k: v for k, v in (w.split("=", 1) for w in line.split()[1:])})
    return rows


DELAY_DOS_TIME = 1
METHOD_NAMES = {0: "0, BIOS INT 1Ah", 1: "1, DOS time INT 21h AH=2Ch", 2: "2, BIOS ticks at 0040:006Ch",
                3: "3, none"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--nolto", required=True, help="BUILD directory of the build without LTO")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--tools", required=True, help="the DOS helpers, MEMPROBE.COM among them")
    parser.add_argument("--quillbench", required=True)
    parser.add_argument("--doc", help="the file the table and its notes go to")
    parser.add_argument("--end-rounds", type=int, default=3000)
    args = parser.parse_args()
    quillbench = os.path.abspath(args.quillbench)
    rows = []
    trouble = []

    # Size of the file (the linked image) and what each module contributes.
    com_size = image_size = os.path.getsize(args.com)
    nolto_image = os.path.join(args.nolto, "QUILMARK.COM")
    nolto_size = os.path.getsize(nolto_image)
    sym = symbols(args.elf)
    bss = sym["__bss_end"] - sym["__bss_start"]
    stack = sym["_stack_top"] - sym["__bss_end"]
    paragraphs = sym["_memory_paragraphs"]
    rows.append(("QUILMARK.COM size (the linked image, -flto)", num(com_size) + " B", "<= %s B (%d KiB)" % (num(COM_GOAL), COM_GOAL // KIB),
                 met(com_size <= COM_GOAL),
                 "%s B %s the goal; without LTO %s B: the module rows below come from that build's "
                 "map (%s), whose input sections keep their object files" % (
                     num(abs(COM_GOAL - com_size)), "under" if com_size <= COM_GOAL else "over",
                     num(nolto_size), os.path.join(args.nolto, "QUILMARK.MAP"))))
    sizes = parse_map(os.path.join(args.nolto, "QUILMARK.MAP"), os.path.join(args.nolto, "dos"))
    loaded_total = 0
    for name in sorted(sizes, key=module_order):
        s = sizes[name]
        loaded = s["text"] + s["rodata"] + s["data"]
        loaded_total += loaded
        if loaded == 0 and s["bss"] == 0:
            continue
        rows.append(("  " + name, "%s B" % num(loaded),
                     "", "", "text %s + rodata %s + data %s; bss %s B (no LTO)" % (
                         num(s["text"]), num(s["rodata"]), num(s["data"]), num(s["bss"]))))
    rows.append(("  alignment padding", "%s B" % num(nolto_size - loaded_total), "", "",
                 "between sections of the image without LTO; the modules add up to %s B" % num(nolto_size)))
    biggest = ", ".join("%s %s B" % (demangle(n), num(sz)) for sz, n in bss_symbols(args.elf, 4))
    rows.append(("BSS (as shipped)", num(bss) + " B", "", "", "largest: " + biggest))
    rows.append(("Stack (as shipped)", num(stack) + " B", "", "", "the linker script's stack and its alignment"))

    # Memory while running.
    kept = paragraphs * 16
    rows.append(("Conventional memory kept, from the linker", "%s B (%s paragraphs)" % (num(kept), num(paragraphs)),
                 "<= %d KiB (%s B) incl. PSP, stack, buffers" % (MEMORY_GOAL // KIB, num(MEMORY_GOAL)),
                 met(kept <= MEMORY_GOAL),
                 "_memory_paragraphs x 16, the block DOS keeps after AH=4Ah: PSP %d + image %s + BSS %s + "
                 "stack %s + rounding %d" % (PSP_BYTES, num(image_size), num(bss), num(stack),
                                              kept - PSP_BYTES - image_size - bss - stack)))

    dosbox, why = run_dosbox(args, quillbench)
    if dosbox is None:
        trouble.append(why)
        rows.append(("Conventional memory kept, in DOSBox", "not measured", "= the linker's figure", "", why))
    else:
        blocks = [dosbox[k]["block"][0] for k in ("mem0", "BEGIN", "END")]
        owned = dosbox["END"]["owned"]
        same = all(b == paragraphs for b in blocks)
        if not same:
            trouble.append("DOSBox block sizes %s differ from the linker's %d paragraphs" % (blocks, paragraphs))
        rows.append(("Conventional memory kept, in DOSBox", "%s B (%s paragraphs)" % (num(blocks[0] * 16),
                                                                                     num(blocks[0])),
                     "= the linker's figure; <= %d KiB" % (MEMORY_GOAL // KIB),
                     "%s; %s" % ("equal" if same else "**differs**", met(blocks[0] * 16 <= MEMORY_GOAL)),
                     "MEMPROBE.COM ran the door (EXEC), and at its first INT 10h, after its AH=4Ah, read the "
                     "MCB below its PSP: %s paragraphs for no keyword, BEGIN and END alike; walking the arena, "
                     "the door owned %d blocks, %s B with its environment copy" % (
                         "/".join(map(str, blocks)), owned[1], num(owned[0] * 16))))

        # The stack: the deepest of the three runs.
        used = {}
        for key in ("mem0", "BEGIN", "END"):
            start, end = dosbox[key].get("untouched", [0, 0])
            used[key] = sym["_stack_top"] - end if sym["__bss_end"] - 16 <= start <= sym["__bss_end"] + 16 else None
        if any(v is None for v in used.values()):
            rows.append(("Stack used, in DOSBox", "not measured", "", "",
                         "no untouched run at the stack's low end (%s)" % ", ".join(
                             "%s %s" % (k, dosbox[k].get("untouched")) for k in ("mem0", "BEGIN", "END"))))
        else:
            deepest = max(used.values())
            rows.append(("Stack used, in DOSBox (deepest run)", "%s of %s B" % (num(deepest), num(stack)), "", "",
                         "MEMPROBE marked free memory with A5h before the EXEC; bytes the door's stack never "
                         "reached keep it: no keyword %s, BEGIN %s, END %s B used (unhindered runs; a retry or a "
                         "refresh nests deeper). DOSBox's BIOS and its timer "
                         "interrupt push little; a real BIOS and TSRs push more on the same stack" % (
                             num(used["mem0"]), num(used["BEGIN"]), num(used["END"]))))

    # The roads.
    roads, codes = host_roads(quillbench)
    checks = multitasker_checks(quillbench)
    for road in ("BEGIN", "END"):
        rows.append(road_row(road, roads[road], codes.get(road, -1), dosbox and dosbox[road], checks))

    # END against the size of USER.SL2.
    scale = key_values(output([quillbench, "endscale", str(args.end_rounds)]), "endscale")
    base = float(scale[0]["median_us"])
    for r in scale:
        median = float(r["median_us"])
        ratio = median / base
        rows.append(("END, USER.SL2 of %s record%s (%s B)" % (num(int(r["records"])),
                                                             "" if r["records"] == "1" else "s",
                                                             num(int(r["bytes"]))),
                     "%.1f us, ratio %.2f" % (median, ratio), "ratio < 1.2", met(ratio < END_RATIO_GOAL),
                     "host build -O2, wall time of simpc::Run, median of %s runs taken in turns with the other "
                     "sizes (p10 %.1f, p90 %.1f us); caller on the last record; %s calls" % (
                         num(int(r["runs"])), float(r["p10_us"]), float(r["p90_us"]), r["calls"])))

    # Pauses.
    sim = {(int(r["method"]), int(r["units"])): r for r in key_values(output([quillbench, "pause"]), "pause")}
    for method in range(4):
        units = (9, 4, 1)
        probe = dosbox["probe"] if dosbox else {}
        if probe:
            figure = ", ".join("%d->%s" % (u, probe[(method, u)][0] if (method, u) in probe else "?")
                               for u in units)
            # The first tick of each pause goes to waiting for the clock's
            # edge, which releases nothing; the rest release in every pass.
            per_tick = ", ".join(
                num(probe[(method, u)][1] // (probe[(method, u)][0] - 1))
                if probe.get((method, u), (0,))[0] > 1 else "-" for u in units)
            dos_note = "DOSBox: INT 28h releases per tick after the first edge %s" % per_tick
        else:
            figure = "not measured"
            dos_note = "DOSBox not run"
        s = [sim[(method, u)] for u in units]
        if method == 3:
            sim_note = "simulated PC: returns at once, no reading, no release"
        else:
            sim_note = "simulated PC: loop passes that released %s (%s); the wait for the first edge " \
                       "before them, %s readings, releases none" % (
                           ", ".join("%s/%s" % (x["releases"], x["passes"]) for x in s),
                           "every one" if all(x["releases"] == x["passes"] for x in s) else "**not all**",
                           s[0]["edge_readings"])
        if method == 3:
            goal = "0 ticks"
            ok = all(probe.get((method, u), (-1,))[0] == 0 for u in units) if probe else None
        else:
            # One tick waits for the first edge. Method 1 counts 5.5
            # hundredths a unit while DOS's hundredths move 5 or 6 a tick,
            # so it may take one tick more.
            slack = 2 if method == DELAY_DOS_TIME else 1
            goal = "U to U+%d ticks" % slack
            ok = all(u <= probe.get((method, u), (-1,))[0] <= u + slack for u in units) if probe else None
            if method == DELAY_DOS_TIME:
                sim_note += "; 5.5 hundredths a unit against DOS's 5 or 6 a tick can cost a tick more"
        rows.append(("Pause, method %s: units U -> ticks in DOSBox" % METHOD_NAMES[method], figure,
                     goal, "" if ok is None else met(ok), "%s; %s; simulated ticks %s" % (
                         dos_note, sim_note, ", ".join(x["ticks"] for x in s))))

    goals = [("COM at most %d KiB" % (COM_GOAL // KIB), com_size <= COM_GOAL),
             ("memory at most %d KiB" % (MEMORY_GOAL // KIB), kept <= MEMORY_GOAL),
             ("no call beyond the least", all(r[3] == met(True) for r in rows if "DOS and BIOS calls" in r[0])),
             ("END flat", all(r[3] == met(True) for r in rows if r[0].startswith("END, USER.SL2")))]
    rows.append(("Goals", "%d of %d met" % (sum(ok for _, ok in goals), len(goals)), "", "",
                 "; ".join("%s: %s" % (name, met(ok)) for name, ok in goals)))

    header = ("Measure", "Figure", "Goal", "Met", "Note")
    table = [header, ("---",) * 5] + rows
    text = "\n".join("| " + " | ".join(cell.replace("|", "/") for cell in row) + " |" for row in table)
    print(text)

    if args.doc:
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        try:
            commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                                    text=True).stdout.strip()
        except OSError:
            commit = ""
        cpu = "unknown CPU"
        if os.path.exists("/proc/cpuinfo"):
            with open("/proc/cpuinfo") as f:
                for line in f:
                    if line.startswith("model name"):
                        cpu = line.split(":", 1)[1].strip()
                        break
        compiler = output(["g++", "--version"]).splitlines()[0]
        with open(args.doc, "w") as f:
            f.write(DOC_HEAD.format(stamp=stamp, commit=commit or "?", cpu=cpu, cores=os.cpu_count(),
                                    compiler=compiler, conf=dosbox_settings(dosbox)))
            f.write(text + "\n")
    if trouble:
        fail("; ".join(trouble))


def dosbox_settings(dosbox):
    if not dosbox:
        return "(DOSBox not run)"
    cycles = ""
    with open(dosbox["conf"]) as f:
        for line in f:
            if line.strip().startswith("cycles="):
                cycles = ", " + line.strip()
    return "`%s`%s" % (dosbox["conf"], cycles)


DOC_HEAD = """# Quillmark bench figures

`make bench` measures these in one run and prints the table (kept in
build/bench/BENCH.md); `make bench-docs` runs it and rewrites this file.

- Last run: {stamp}, commit {commit} with whatever the tree held then.
- Machine: {cpu}, {cores} cores; {compiler}.
- DOSBox 0.74 with {conf}. With fixed cycles DOSBox's clock follows the
  emulated processor, so its counts change little from run to run (a
  pause may still end a tick later when it starts at another point of a
  tick); the host's wall times vary more.

How each figure is taken:

- **Size**: `build/QUILMARK.COM` as `make dos` makes it: the image linked
  with link-time optimisation, as it is. Link-time optimisation merges
  the modules, so what each one contributes to the image comes from
  `make dos DOS_LTO= BUILD=build/nolto`, whose map keeps every input section
  with its object file: text, read-only data and initialised data are the
  bytes it adds to the image, BSS what it adds to memory only.
- **Memory**: the block the door keeps after shrinking (INT 21h AH=4Ah) is
  `_memory_paragraphs` x 16 bytes from the start of the PSP
  (`nm build/dos/quilmark.elf`). `tests/dos/MEMPROBE.S` proves it under
  DOS: it runs the door with EXEC, and at the door's first video call (which
  comes after the shrink) reads the size of the door's block from the
  memory control block below its PSP and walks the arena for every block
  the door owns.
- **Calls**: the simulated PC's log of one unhindered `BEGIN` and one
  unhindered `END` on a sample BBS (`tests/bench/bench_host.cpp calls`),
  against the least each road needs by its own steps. The same roads run
  in DOSBox under MEMPROBE, which counts INT 10h, 1Ah, 21h, 28h and 2Fh by
  AH; the note says whether that matches the log call for call.
- **END against USER.SL2's size**: the host build (-O2, no sanitizers), the
  caller on the last of 1, 1,000 and 100,000 records, runs taken in turns;
  the median wall time of each, as a ratio to the 1-record case.
- **Pauses**: `build/PROBE.COM` in DOSBox pauses 9, 4 and 1 units by each
  delay method and reports the BIOS ticks that passed and the INT 28h calls
  it counted; one tick of each figure is the wait for the first clock edge.
  On the simulated PC the log shows each pause's clock readings and
  releases exactly.

"""

if __name__ == "__main__":
    main()
