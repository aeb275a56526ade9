"""End-to-end: QUILMARK.COM on a DOS machine with too little memory.

The door needs `_memory_paragraphs` paragraphs (its ELF's symbol: PSP,
image, data and stack).  With fewer it must print "Not enough memory to
run QUILMARK." on standard output and end with exit code 8 before it
writes anything: no screen, no file, nothing beyond its memory block.
LOWMEM (tests/dos) leaves it exactly the memory a case asks for and
checks, above the door's block, that nothing was written there.

    python3 tests/e2e/test_memory.py --com build/QUILMARK.COM --tools build/dostools

The ELF is found beside the file given or in its dos/ directory
(build/dos/quilmark.elf for build/QUILMARK.COM).  With less memory than
the file itself DOS does not load it at all.

A door that writes beyond its block usually breaks DOS's chain of memory
blocks too, and every scenario after it goes wrong: read the first
failure.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from harness import BANNER, LIGHT_MAGENTA, NORMAL, Scenario, raw, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None
DOOR = None   # DoorFigures of the door under test

NOT_ENOUGH_MEMORY = b"Not enough memory to run QUILMARK.\r\n"
REFUSED_FOR_MEMORY = 8
DOS_INSUFFICIENT_MEMORY = 8     # the DOS error of an EXEC that finds no room
START_FILE = "QUIL3.DAT"
USER_FILE = "DATA\\USER.SL2"

# What LOWMEM N C:\BIN\RUNDOOR.COM ... takes from the N paragraphs before
# the door gets the rest, as measured in DOSBox 0.74 (tests/dos/LOWMEM.S):
# RUNDOOR's and the door's copies of the environment, 8 paragraphs each
# and their memory control blocks (the machine's
# environment_copies_paragraphs where it says otherwise), RUNDOOR's 125
# paragraphs once it has shrunk, and its memory control block.  In DOSBox the door runs from N =
# _memory_paragraphs + 144.
UNDER_RUNDOOR = None     # set from the module's machine at start


def under_rundoor(machine):
    return machine.environment_copies_paragraphs + (125 + 1)

# LOWMEM's own failures: (errorlevel, what went wrong).
LOWMEM_FAILURES = [
    (250, "bad LOWMEM command line"),
    (251, "LOWMEM could not shrink its block"),
    (252, "LOWMEM could not leave the memory asked for"),
    (253, "LOWMEM could not run RUNDOOR"),
    (254, "memory above the door's block was written"),
]

SCREEN = ["Left over from the BBS menu", "Press a key to go on"]
DIRTY = raw("CLS", *["ECHO " + line for line in SCREEN])
BEGIN_CLOCK, BEGIN_FILE = "09:05", bbs.start_file(9, 5)
END_START, END_CLOCK, END_MINUTES = b"10\r\n50\r\n", "11:05", 15


class DoorFigures:
    """The door's memory need and the size of its file."""

    def __init__(self, com):
        elf = self.find_elf(com)
        symbols = {}
        out = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) == 3:
                symbols[fields[2]] = int(fields[0], 16)
        self.need = symbols["_memory_paragraphs"]
        self.file_size = os.path.getsize(com)

    @staticmethod
    def find_elf(com):
        here = os.path.dirname(os.path.abspath(com))
        for elf in (os.path.join(here, "dos", "quilmark.elf"), os.path.join(here, "quilmark.elf")):
            if os.path.isfile(elf):
                return elf
        raise h.HarnessError("no quilmark.elf beside %s or in its dos/ directory" % com)

    def halfway_short(self):
        """Paragraphs short of the need halfway down to the PSP and the
        file: DOS loads the door, which has too little room above it."""
        return -((self.need - (256 + self.file_size + 15) // 16) // 2)

    def below_the_file(self):
        """Paragraphs 512 bytes short of the PSP and the file."""
        return (256 + self.file_size + 15) // 16 - 32


class under_lowmem(run):
    """Run the door as `run` does, under LOWMEM, which leaves `paragraphs`
    for RUNDOOR and the door (None: run it as `run` does)."""

    def __init__(self, tag, paragraphs, args=""):
        super().__init__(tag, args)
        self.paragraphs = paragraphs

    def lines(self, ctx):
        line, = super().lines(ctx)
        if self.paragraphs is None:
            return [line]
        rundoor = "C:\\BIN\\RUNDOOR "
        if not line.startswith(rundoor):
            raise h.HarnessError("unexpected RUNDOOR line %r" % line)
        out = ["C:\\BIN\\LOWMEM %d C:\\BIN\\RUNDOOR.COM %s"
               % (self.paragraphs, line[len(rundoor):])]
        for code, message in LOWMEM_FAILURES:
            marker = ctx.marker("L%02d%d" % (ctx.step_no, code))
            ctx.checks.append((marker, message))
            out.append("IF ERRORLEVEL %d IF NOT ERRORLEVEL %d MD %s" % (code, code + 1, marker))
        return out


# ---------------------------------------------------------------- tables

# (name, door arguments, paragraphs the door gets: its need plus this,
# HALFWAY for DoorFigures.halfway_short(), or None for all that DOS has,
# without LOWMEM).
HALFWAY = "halfway"
REFUSALS = [
    ("BEGIN, halfway short", "BEGIN", HALFWAY),
    ("END, halfway short", "END", HALFWAY),
    ("BEGIN, one paragraph short", "BEGIN", -1),
    ("END, one paragraph short", "END", -1),
]
RUNS = [
    ("BEGIN, just enough", "BEGIN", 0),
    ("END, just enough", "END", 0),
    ("BEGIN, 4000 paragraphs to spare", "BEGIN", 4000),
    ("BEGIN, all DOS has", "BEGIN", None),
    ("END, all DOS has", "END", None),
]
# Less than the file: DOS does not load it.
BELOW_THE_FILE = "BEGIN, less than the file"
# The refusals again with a resident program between the door and DOS
# that calls DOS as a subroutine from its INT 21h hook (DEEPHOOK,
# tests/dos), as disk caches and network shells do: each DOS call of the
# refusal costs the door's stack 14 bytes more.
UNDER_A_HOOK = " under a resident INT 21h hook"


def short_by(gets):
    return DOOR.halfway_short() if gets == HALFWAY else gets


def lowmem_paragraphs(gets):
    return None if gets is None else DOOR.need + short_by(gets) + UNDER_RUNDOOR


def build_scenarios():
    out = []

    def add(name, args, paragraphs):
        if args == "BEGIN":
            files = bbs.node_files(h.dos_dir(len(out) + 1))
            clock = BEGIN_CLOCK
        else:
            files = bbs.node_files(h.dos_dir(len(out) + 1), start=END_START)
            clock = END_CLOCK
        out.append(Scenario(name, files=files,
                            steps=[DIRTY, setdate(bbs.DAY), setclk(clock), under_lowmem("R1", paragraphs, args)]))

    for name, args, gets in REFUSALS + RUNS:
        add(name, args, lowmem_paragraphs(gets))
    for name, args, gets in REFUSALS:
        add(name + UNDER_A_HOOK, args, lowmem_paragraphs(gets))
        steps = out[-1].steps
        out[-1].steps = steps[:-1] + [h._Tool("DEEPHOOK", ""), steps[-1], h._Tool("DEEPHOOK", "/END")]
    # Last: a door that wrote beyond its block may have broken DOS's chain
    # of memory blocks, and the machine with it.
    add(BELOW_THE_FILE, "BEGIN", DOOR.below_the_file() + UNDER_RUNDOOR)
    return out


def setUpModule():
    global BATCH, DOOR, UNDER_RUNDOOR
    com, _ = h.built_door(OPTIONS)
    UNDER_RUNDOOR = under_rundoor(machines.machine(h.module_machine(OPTIONS)))
    DOOR = DoorFigures(com)
    if not os.path.isfile(os.path.join(h.module_paths(OPTIONS)[1], "LOWMEM.COM")):
        raise unittest.SkipTest("LOWMEM.COM missing: run `make dos-tools`")
    BATCH = h.door_batch(OPTIONS, "test_memory", build_scenarios)


# ---------------------------------------------------------------- checks

class MemoryCase(unittest.TestCase):
    maxDiff = None

    def result(self, name):
        return h.checked_result(self, BATCH, name)

    def where(self, gets):
        return "the door given %s of the %d paragraphs it needs" % (
            "all DOS has" if gets is None else DOOR.need + short_by(gets), DOOR.need)

    def assert_screen_untouched(self, r):
        self.assertEqual(r.text_and_attrs(), [(line, NORMAL) for line in SCREEN])
        self.assertEqual(r.cursor, (len(SCREEN), 0))

    def assert_nothing_written(self, res):
        self.assertEqual(res.new_files(), [])
        self.assertEqual(res.changed_files(), [])
        self.assertEqual(res.written_files(), [])

    def assert_refused(self, res, gets):
        r = res.run("R1")
        self.assertEqual((r.term_type, r.exit_code), (0, REFUSED_FOR_MEMORY), self.where(gets))
        self.assertEqual(r.stdout_bytes, NOT_ENOUGH_MEMORY)
        self.assert_screen_untouched(r)
        self.assert_nothing_written(res)


class TooLittleMemory(MemoryCase):
    def test_the_door_refuses_and_writes_nothing(self):
        for name, _, gets in REFUSALS:
            with self.subTest(name):
                self.assert_refused(self.result(name), gets)

    def test_the_refusal_reads_the_same_under_a_resident_int_21h_hook(self):
        for name, _, gets in REFUSALS:
            with self.subTest(name + UNDER_A_HOOK):
                self.assert_refused(self.result(name + UNDER_A_HOOK), gets)

    def test_less_than_the_file_is_refused_by_dos(self):
        res = self.result(BELOW_THE_FILE)
        r = res.run("R1")
        self.assertTrue(r.exec_failed, r)
        self.assertEqual(r.exit_code, DOS_INSUFFICIENT_MEMORY)
        self.assertEqual(r.stdout_bytes, b"")
        self.assert_screen_untouched(r)
        self.assert_nothing_written(res)


class EnoughMemory(MemoryCase):
    def assert_ran(self, res, gets):
        r = res.run("R1")
        self.assertEqual((r.term_type, r.exit_code), (0, 0), self.where(gets))
        self.assertEqual(r.stdout_bytes, b"")
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0][0].startswith(BANNER), shown)
        self.assertEqual(shown[0][1], LIGHT_MAGENTA)

    def test_begin_writes_the_start_time(self):
        for name, args, gets in RUNS:
            if args != "BEGIN":
                continue
            with self.subTest(name):
                res = self.result(name)
                self.assert_ran(res, gets)
                self.assertEqual(res.new_files(), [START_FILE])
                self.assertEqual(res.files[START_FILE], BEGIN_FILE)
                self.assertEqual(res.changed_files(), [])
                self.assertEqual(res.written_files(), [])

    def test_end_grants_the_minutes(self):
        for name, args, gets in RUNS:
            if args != "END":
                continue
            with self.subTest(name):
                res = self.result(name)
                self.assert_ran(res, gets)
                want = bbs.after_grant(res.scenario.entries(), END_MINUTES, (bbs.DAY, END_CLOCK))
                self.assertEqual(res.files, want)
                self.assertEqual(res.written_files(), ["CONFIG.SL2", USER_FILE, START_FILE])


class Batch(MemoryCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
