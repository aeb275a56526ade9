"""End-to-end: a power cut at every step of BEGIN and END, and the node's
next END after it.

The node (bbsfiles.node_files) is in its steady state: an earlier call's
BEGIN and END left a used start-time file and two lines of the log
(QUILLOG). A run of BEGIN (10:00) and END (10:25) is counted whole under
POWERCUT COUNT (tests/dos): its INT 21h calls and its disk writes (INT 13h
AH=03h/43h). Then, for every N from 1 to one past the last, a machine
boots with POWERCUT armed for END (or for BEGIN) and goes off just before
END's N-th call or N-th write; it boots again on the same drive C: image
as the cut left it and runs the node's next END (10:40). Afterwards:

- the caller's time word in USER.SL2 and CONFIG.SL2's each grew by one
  grant, never two, never none: END's 25 minutes where the cut left its
  grant on the disk (the start-time file holds "grant 25"), else the
  next END's own 40; a cut inside BEGIN leaves its start time (the next
  END grants 40) or the earlier call's used one (it grants nothing);
- every other byte of CONFIG.SL2, USER.SL2 and ALIAS.SL2 is as it was;
- the log holds one line of the grant: END's "granted" or, where END's own
  line was cut, the next END's "completed";
- the disk passes fsck.fat (nothing cross-linked or lost).

Each write point of END runs once more with the BBS changing the caller's
time word after the cut and before the next END: a grant that was on the
disk is not completed over the BBS's value (compare and set).

QEMU's drive runs with cache=writethrough: the emulated disk then has no
write cache of its own, so a write the BIOS reported done is on the image
and one not yet made is not, which is what a power cut leaves of a disk
that reports a sector written when it is. The sweep was checked against
cache=writeback (QUILMARK_POWERCUT_CACHE=writeback) with the same outcome
at every point: the emulator ends at the cut and the host keeps what it
had been given either way.

The guest's clock is counted in instructions (-icount): with dozens of
machines at once on a loaded host, SeaBIOS's disk timeouts in host time
hung a boot now and then; counted, a boot takes as long as its work.

The whole sweep runs twice: on the machine's DOS as it is, and on DOS
3.20 as DOSVER (tests/dos) plays it to the door, a DOS without the
commit call, where the door puts each step on the disk by closing a
second handle of the file.

Only machines with QEMU's isa-debug-exit power-off can be cut (freedos,
msdos where the user brings it); the others skip the module.

    python3 tests/e2e/test_power_cut.py --machine freedos --com build/QUILMARK.COM --tools build/dostools
"""

import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machine_qemu as qemu  # noqa: E402
import machines  # noqa: E402

OPTIONS = None
SWEEPS = []
# The DOS version the door is shown (None: the machine's own).
PLAYED_DOS = (None, "3.20")

CACHE = os.environ.get("QUILMARK_POWERCUT_CACHE", "writethrough")
# Machines at once, each one emulator thread and about a second a boot: no
# more than half the host's cores (8 at most), so that the other tests'
# machines beside the sweep still boot in time.
JOBS = int(os.environ.get("QUILMARK_POWERCUT_JOBS", str(min(8, max(2, (os.cpu_count() or 2) // 2)))))

CUT_STATUS = 2 * 0x50 + 1          # POWERCUT's CUT_BYTE, as QEMU ends
DATE = "2024-03-05"
EARLIER_CALL = ("08:00", "08:30")  # the steady state's BEGIN and END
BEGIN_AT, END_AT, NEXT_END_AT = "10:00", "10:25", "10:40"
FIRST = 25                          # END_AT's grant from BEGIN_AT
SECOND = 40                         # NEXT_END_AT's
BBS_WORD = 500                      # the caller's time word the BBS sets

DIR = "S01"
LOG = "QUIL.LOG"
START = "QUIL%d.DAT" % bbs.NODE
CONFIG = "CONFIG.SL2"
USERS = "DATA/USER.SL2"
ALIASES = "DATA/ALIAS.SL2"


# ---------------------------------------------------------------- boots

def door(keyword):
    # Straight from the shell, so that the program POWERCUT is armed for
    # is the door itself; the screen is not looked at.
    return "C:\\QUILMARK.COM %s > NUL" % keyword


def batch(dos, *steps):
    played = ["C:\\BIN\\DOSVER " + dos] if dos else []
    return (["@ECHO OFF", "C:", "CD \\" + DIR, "SET QUILLOG=C:\\%s\\%s" % (DIR, LOG)]
            + played + list(steps) + ["CD \\"])


def setclk(clock):
    return "C:\\BIN\\SETCLK " + clock


class Node:
    """One node's drive C: in a directory of its own: the host copy of
    its files (`drive`) and the disk image the boots share (`image`)."""

    def __init__(self, top, machine, image=None):
        self.top = tempfile.mkdtemp(prefix="cut-", dir=top)
        self.machine = machine
        self.drive = os.path.join(self.top, "c")
        self.image = os.path.join(self.top, "C.IMG")
        os.makedirs(self.drive)
        if image:
            shutil.copyfile(image, self.image)

    def boot(self, lines, label):
        """The batch on the node's disk; QEMU's exit status."""
        done = self.machine.run(self.drive, lines, machines.Options(start=DATE + "T07:00:00", counted_clock=True),
                                timeout=60, disk=self.image, cache=CACHE)
        if done.exit_status is None:
            raise AssertionError("%s: %s hung:\n%s" % (label, self.machine.label, done.log))
        return done.exit_status

    def read(self, name):
        path = os.path.join(self.drive, DIR, *name.split("/"))
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def files(self):
        return {n: self.read(n) for n in (CONFIG, USERS, ALIASES, START, LOG)}

    def bbs_sets_caller_word(self, value):
        """The BBS writes the caller's time word, between the boots."""
        users = bbs.with_user_time_word(self.read(USERS), bbs.CALLER, value)
        local = os.path.join(self.top, "USER.SL2")
        with open(local, "wb") as f:
            f.write(users)
        qemu.mtools(self.top, "mcopy", "-o", "-i", "C.IMG@@%d" % (qemu.PART_START * 512),
                    local, "::/%s/%s" % (DIR, USERS))

    def disk_check(self):
        """fsck.fat's findings on the partition, or "" when it is clean."""
        part = os.path.join(self.top, "PART.IMG")
        with open(self.image, "rb") as f, open(part, "wb") as out:
            f.seek(qemu.PART_START * 512)
            out.write(f.read())
        done = subprocess.run(["fsck.fat", "-n", part], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        os.remove(part)
        return "" if done.returncode == 0 else done.stdout.decode(errors="replace")

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def counts(report):
    """POWERCUT /END's report: {"CALLS": n, "WRITES": n}."""
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", report.decode("ascii"))}


# ---------------------------------------------------------------- the sweep

class Point:
    """One cut: the program (BEGIN or END), what is cut ("21" a call, "13"
    a write), N, and whether the BBS changes the caller's word after it."""

    def __init__(self, dos, program, kind, n, bbs_change=False):
        self.dos, self.program, self.kind, self.n, self.bbs_change = dos, program, kind, n, bbs_change

    @property
    def name(self):
        what = "call" if self.kind == "21" else "write"
        return "%s%s %s %d%s" % ("DOS %s: " % self.dos if self.dos else "", self.program, what, self.n,
                                 ", BBS changes the word" if self.bbs_change else "")

    def first_boot(self):
        cut = "C:\\BIN\\POWERCUT %s %d" % (self.kind, self.n)
        if self.program == "BEGIN":
            return batch(self.dos, setclk(BEGIN_AT), cut, door("BEGIN"))
        return batch(self.dos, setclk(BEGIN_AT), door("BEGIN"), setclk(END_AT), cut, door("END"))


class Outcome:
    def __init__(self, point, cut, after_cut, final, disk):
        self.point, self.cut = point, cut
        self.after_cut, self.final, self.disk = after_cut, final, disk


def run_point(top, machine, steady, point):
    node = Node(top, machine, steady)
    try:
        status = node.boot(point.first_boot(), point.name)
        if status not in (CUT_STATUS, qemu.BATCH_ENDED_STATUS):
            raise AssertionError("%s: QEMU ended with status %d" % (point.name, status))
        after_cut = node.files()
        if point.bbs_change:
            node.bbs_sets_caller_word(BBS_WORD)
        if node.boot(batch(point.dos, setclk(NEXT_END_AT), door("END")), point.name) != qemu.BATCH_ENDED_STATUS:
            raise AssertionError("%s: the next END did not finish" % point.name)
        return Outcome(point, status == CUT_STATUS, after_cut, node.files(), node.disk_check())
    finally:
        node.remove()


class Sweep:
    def __init__(self, machine, dos, steady_files, counted, outcomes, seconds):
        self.machine, self.dos, self.steady, self.counted = machine, dos, steady_files, counted
        self.outcomes, self.seconds = outcomes, seconds

    @property
    def label(self):
        return "DOS %s as DOSVER plays it" % self.dos if self.dos else "%s's own DOS" % self.machine.name


def sweep(options, dos):
    machine = machines.machine(h.module_machine(options))
    if not isinstance(machine, qemu.QemuPc):
        raise unittest.SkipTest("%s has no isa-debug-exit power-off: no power cut to play"
                                % machine.name)
    com, tools = h.built_door(options, ("POWERCUT", "SETCLK", "DOSVER"))
    started = time.monotonic()
    top = tempfile.mkdtemp(prefix="quillmark-cut-")
    try:
        # The steady state: an earlier call's BEGIN and END.
        prep = Node(top, machine)
        scenario = h.Scenario("node", bbs.node_files(h.dos_dir(1)))
        h._lay_out_drive(prep.drive, com, tools, [h._Ctx(scenario, 1)])
        prep.boot(batch(dos, setclk(EARLIER_CALL[0]), door("BEGIN"),
                        setclk(EARLIER_CALL[1]), door("END")), "the earlier call")
        steady = prep.files()
        steady_image = prep.image

        # BEGIN and END unhindered, counted.
        whole = Node(top, machine, steady_image)
        whole.boot(batch(dos, setclk(BEGIN_AT), "C:\\BIN\\POWERCUT COUNT", door("BEGIN"),
                         "C:\\BIN\\POWERCUT /END C:\\LOG\\BEGIN.CNT",
                         setclk(END_AT), "C:\\BIN\\POWERCUT COUNT", door("END"),
                         "C:\\BIN\\POWERCUT /END C:\\LOG\\END.CNT"), "the counted run")
        log = os.path.join(whole.drive, "LOG")
        counted = {p: counts(open(os.path.join(log, p + ".CNT"), "rb").read())
                   for p in ("BEGIN", "END") if os.path.exists(os.path.join(log, p + ".CNT"))}
        counted["files"] = whole.files()
        if set(counted) != {"BEGIN", "END", "files"}:
            raise AssertionError("POWERCUT COUNT left no report: %r" % counted)

        points = []
        for program in ("BEGIN", "END"):
            for kind, total in (("21", counted[program]["CALLS"]), ("13", counted[program]["WRITES"])):
                points += [Point(dos, program, kind, n) for n in range(1, total + 2)]
        points += [Point(dos, "END", "13", n, True) for n in range(1, counted["END"]["WRITES"] + 2)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            outcomes = list(pool.map(lambda p: run_point(top, machine, steady_image, p), points))
        return Sweep(machine, dos, steady, counted, outcomes, time.monotonic() - started)
    finally:
        if h.keep_drive(options):
            print("[e2e] kept %s" % top, file=sys.stderr)
        else:
            shutil.rmtree(top, ignore_errors=True)


def setUpModule():
    for dos in PLAYED_DOS:
        s = sweep(OPTIONS, dos)
        SWEEPS.append(s)
        print("[e2e] power cuts on %s, %s: %d points, %d boots, cache=%s, %.1f s"
              % (s.machine.name, s.label, len(s.outcomes), 2 + 2 * len(s.outcomes), CACHE, s.seconds),
              file=sys.stderr)
        for o in s.outcomes:
            print("[e2e]   %-52s %s" % (o.point.name, describe(s, o)), file=sys.stderr)


def every_outcome():
    """(sweep, outcome) of every point of every sweep."""
    return [(s, o) for s in SWEEPS for o in s.outcomes]


# ---------------------------------------------------------------- reading

def config_word(data):
    return struct.unpack_from("<H", data, bbs.CONFIG_TIME_WORD_OFFSET)[0]


def caller_word(data):
    return bbs.user_time_word(bbs.record_of(data, bbs.CALLER))


def without_words(files):
    """CONFIG.SL2, USER.SL2 and ALIAS.SL2 with the two time words blanked."""
    config = bytearray(files[CONFIG])
    config[bbs.CONFIG_TIME_WORD_OFFSET:bbs.CONFIG_TIME_WORD_OFFSET + 2] = b"??"
    users = bytearray(files[USERS])
    at = bbs.record_position(files[USERS], bbs.CALLER) + bbs.USER_TIME_WORD
    users[at:at + 2] = b"??"
    return bytes(config), bytes(users), files[ALIASES]


def grant_lines(steady, files):
    """The log's lines of a grant that the sweep's runs added."""
    old = len((steady[LOG] or b"").splitlines())
    new = (files[LOG] or b"").decode("cp437").splitlines()[old:]
    return [l for l in new if re.search(r" END (granted|completed) ", l)]


def expected_grant(o):
    """The minutes the two boots must have granted in all."""
    if o.point.program == "BEGIN":
        # The start file is one sector written whole: the new start time
        # or the earlier call's used one.
        started = (o.after_cut[START] or b"").startswith(b"10\r\n0\r\n")
        return SECOND if started else 0
    return FIRST if b"grant %d " % FIRST in (o.after_cut[START] or b"") else SECOND


def describe(s, o):
    grew = (config_word(o.final[CONFIG]) - config_word(s.steady[CONFIG]),
            caller_word(o.final[USERS]) - caller_word(s.steady[USERS]))
    where = "cut" if o.cut else "ran to its end"
    lines = [re.search(r"END (granted|completed) \d+", l).group(0)
             for l in grant_lines(s.steady, o.final)]
    return "%s; config +%d, user %s; log: %s%s" % (
        where, grew[0], "= %d" % caller_word(o.final[USERS]) if o.point.bbs_change else "+%d" % grew[1],
        ", ".join(lines) or "no grant line", "; DISK CHECK FAILS" if o.disk else "")


# ---------------------------------------------------------------- tests

class Counted(unittest.TestCase):
    def test_the_unhindered_run_grants_once(self):
        for s in SWEEPS:
            with self.subTest(s.label):
                files = s.counted["files"]
                self.assertEqual(config_word(files[CONFIG]), config_word(s.steady[CONFIG]) + FIRST)
                self.assertEqual(caller_word(files[USERS]), caller_word(s.steady[USERS]) + FIRST)
                for program in ("BEGIN", "END"):
                    self.assertGreater(s.counted[program]["CALLS"], 0, program)
                    self.assertGreater(s.counted[program]["WRITES"], 0, program)

    def test_the_older_dos_commits_through_a_second_handle(self):
        # Each commit of END: a duplicate handle made and closed, so END
        # makes more calls on the DOS without the commit call.
        own, older = SWEEPS
        self.assertGreater(older.counted["END"]["CALLS"], own.counted["END"]["CALLS"])

    def test_one_past_the_last_runs_to_its_end(self):
        for s, o in every_outcome():
            total = s.counted[o.point.program]["CALLS" if o.point.kind == "21" else "WRITES"]
            with self.subTest(o.point.name):
                self.assertEqual(o.cut, o.point.n <= total)


class EveryCut(unittest.TestCase):
    def test_each_time_word_grows_by_one_grant(self):
        for s, o in every_outcome():
            with self.subTest(o.point.name):
                grant = expected_grant(o)
                self.assertEqual(config_word(o.final[CONFIG]),
                                 config_word(s.steady[CONFIG]) + grant)
                if o.point.bbs_change:
                    # The BBS's value stays under a grant finished later;
                    # a grant made afresh adds to it.
                    want = BBS_WORD + (SECOND if grant == SECOND else 0)
                else:
                    want = caller_word(s.steady[USERS]) + grant
                self.assertEqual(caller_word(o.final[USERS]), want)

    def test_no_other_byte_changes(self):
        for s, o in every_outcome():
            with self.subTest(o.point.name):
                self.assertEqual(without_words(o.final), without_words(s.steady))

    def test_the_log_holds_one_line_of_the_grant(self):
        for s, o in every_outcome():
            with self.subTest(o.point.name):
                grant = expected_grant(o)
                lines = grant_lines(s.steady, o.final)
                if grant == 0:
                    self.assertEqual(lines, [])
                    continue
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r" END (granted|completed) %d " % grant)

    def test_the_disk_stays_sound(self):
        for _, o in every_outcome():
            with self.subTest(o.point.name):
                self.assertEqual(o.disk, "")


if __name__ == "__main__":
    h.run_unittest_module(__name__)
