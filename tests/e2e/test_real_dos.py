"""End-to-end: what only a real DOS makes, on the door.

A write-protected disk (the node directory, the data directory) under BEGIN
and END; a full disk under BEGIN; the DOS attributes (a read-only start-time
file, a read-only USER.SL2, a read-only or hidden CONFIG.SL2 in the node
directory and through SLBBS); the BIOS midnight flag under the pause of
delay method 0.  Each: the exit code, the screen, standard output, every
file byte for byte, no "Abort, Retry, Fail?" and no hang.  The machine is
the module's (--machine; see machines.py); what it cannot make (a drive B:, a
hidden file, the midnight flag) is skipped with the reason.  The machine
starts of this module run side by side.

    python3 tests/e2e/test_real_dos.py --machine freedos \\
        --com build/QUILMARK.COM --tools build/dostools
"""

import datetime
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from messages import TEXT, io_error_line  # noqa: E402
from harness import (  # noqa: E402
    BANNER, BLINKING_LIGHT_RED, LIGHT_MAGENTA, LIGHT_RED, NORMAL, RUNTIME_ERROR, Scenario, raw,
    run, setclk, setdate)

OPTIONS = None
MACHINE = None
STARTS = {}         # name of a machine start -> Start

START = b"10\r\n50\r\n"
MINUTES = 15
NOT_OPENED = [(TEXT["kConfigMissingText"], BLINKING_LIGHT_RED)]
BEGIN_FIRST = [(TEXT["kBeginFirstText"], LIGHT_RED), (TEXT["kBeginFirstText2"], LIGHT_RED)]
USER_NOT_OPENED_2 = [(TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (io_error_line(2), NORMAL)]
PROMPT_WORDS = ("Abort", "Retry", "Fail?")
# A machine that hangs after the door is a finding: it shows quickly, but
# not before a slow boot is over: with many QEMUs running, one FreeDOS
# boot in ten or so stands still 32 s in the kernel's disk set-up: after
# its reset of the hard disk, SeaBIOS waits for the disk until its 32 s
# timeout ("Timeout at await_ide" on its debug port).  MS-DOS boots, which
# reset no disk, never did.
HANG_TIMEOUT = 60


# ---------------------------------------------------------------- machine starts

class Start:
    """One start of the machine: its scenarios, its options, what it needs
    of the machine, and the files of drive B: before and after."""

    def __init__(self, name, needs, scenarios, drive_b=None, mode="plain", timeout=120,
                 **options):
        self.name, self.needs, self.scenarios = name, needs, scenarios
        self.drive_b_files, self.mode = drive_b, mode
        self.timeout, self.options = timeout, options
        self.batch = self.error = None
        self.drive_b_after = {}

    def lacking(self, machine):
        return [n for n in self.needs if not getattr(machine, n)]

    def run(self, com, tools):
        top = tempfile.mkdtemp(prefix="quillmark-b-")
        try:
            options = machines.Options(**self.options)
            if self.drive_b_files is not None:
                drive_b = os.path.join(top, "b")
                write_tree(drive_b, self.drive_b_files)
                options.drive_b, options.drive_b_mode = drive_b, self.mode
            self.batch = h.Batch(self.scenarios, com=com, tools=tools, machine=MACHINE.name,
                                 options=options, timeout=self.timeout,
                                 label="test_real_dos " + self.name,
                                 keep=h.keep_drive(OPTIONS)).run()
            if self.drive_b_files is not None:
                self.drive_b_after = read_tree(options.drive_b)
        except Exception as e:   # reported by the tests of this start
            self.error = e
        finally:
            shutil.rmtree(top, ignore_errors=True)


def write_tree(top, files):
    os.makedirs(top, exist_ok=True)
    for name, data in files.items():
        path = os.path.join(top, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_tree(top):
    out = {}
    for root, _, files in os.walk(top):
        rel = os.path.relpath(root, top)
        pre = "" if rel == "." else rel.replace(os.sep, "\\").upper() + "\\"
        for f in files:
            with open(os.path.join(root, f), "rb") as fh:
                out[pre + f.upper()] = fh.read()
    return out


def on_b(index, files):
    """A scenario's files put in B:\\Snn instead of its C: directory."""
    return {"S%02d\\%s" % (index, k): v for k, v in files.items()}


def users_credited(minutes):
    word = bbs.user_time_word(bbs.record_of(bbs.USERS, bbs.CALLER))
    return bbs.with_user_time_word(bbs.USERS, bbs.CALLER, word + minutes)


def config_credited(config, minutes):
    word = bbs.parse_config(config)["time_word"]
    return bbs.with_config_field(config, "time_word", word + minutes)


def back_to_c():
    return raw("C:", "CD \\")


# Write-protected drive B:.  Scenario 1: BEGIN with the node directory on
# B: (CONFIG.SL2 there, the data on C:).  2: BEGIN with the data directory
# on B: (the node directory on C:).  3: END with the data directory on B:.
def write_protected_start():
    d1, d2, d3 = (h.dos_dir(i) for i in (1, 2, 3))
    b = {}
    b.update(on_b(1, {"CONFIG.SL2": bbs.node_files(d1)["CONFIG.SL2"]}))
    b.update(on_b(2, {"DATA\\USER.SL2": bbs.USERS, "DATA\\ALIAS.SL2": bbs.ALIASES}))
    b.update(on_b(3, {"DATA\\USER.SL2": bbs.USERS, "DATA\\ALIAS.SL2": bbs.ALIASES}))
    node1 = {k: v for k, v in bbs.node_files(d1).items() if k != "CONFIG.SL2"}
    node2 = bbs.node_files(d2, data_path="B:\\S02\\DATA\\", users=None, aliases=None)
    node3 = bbs.node_files(d3, data_path="B:\\S03\\DATA\\", users=None, aliases=None,
                           start=START)
    scenarios = [
        Scenario("BEGIN, node directory write-protected", files=node1,
                 steps=[raw("B:", "CD \\S01"), setclk("10:50"), run("B1", "BEGIN"), back_to_c()]),
        Scenario("BEGIN, data directory write-protected", files=node2,
                 steps=[setdate(bbs.DAY), setclk("10:50"), run("B1", "BEGIN")]),
        Scenario("END, data directory write-protected", files=node3,
                 steps=[setclk("11:05"), run("E1", "END")]),
    ]
    return Start("write-protected", ["drive_b"], scenarios, drive_b=b, mode="readonly")


# END with the node directory (CONFIG.SL2, QUIL3.DAT) on write-protected
# B:, USER.SL2 on C:.  A start of its own: a machine that does not come
# back must not take the other scenarios with it.
def write_protected_node_end_start():
    d1 = h.dos_dir(1)
    files = bbs.node_files(d1, start=START)
    b = on_b(1, {"CONFIG.SL2": files.pop("CONFIG.SL2"), "QUIL3.DAT": files.pop("QUIL3.DAT")})
    scenarios = [Scenario("END, node directory write-protected", files=files,
                          steps=[raw("B:", "CD \\S01"), setclk("11:05"), run("E1", "END"),
                                 back_to_c()])]
    return Start("write-protected node END", ["drive_b"], scenarios, drive_b=b, mode="readonly",
                 timeout=HANG_TIMEOUT)


# A full drive B: holding the node directory: BEGIN's start-time file gets
# its directory entry but no cluster; the END of the node's batch follows.
def full_disk_start():
    d1 = h.dos_dir(1)
    files = bbs.node_files(d1)
    b = on_b(1, {"CONFIG.SL2": files.pop("CONFIG.SL2")})
    scenarios = [Scenario("BEGIN then END, node directory full", files=files,
                          steps=[raw("B:", "CD \\S01"), setclk("10:50"), run("B1", "BEGIN"),
                                 setclk("11:05"), run("E1", "END"), back_to_c()])]
    return Start("full disk", ["drive_b"], scenarios, drive_b=b, mode="full")


# The DOS attributes, on C:: (name, node_files options, attributes by
# file name, SLBBS, steps).  "config_dir" moves CONFIG.SL2 there.
ATTRIBUTE_CASES = [
    ("read-only QUIL3.DAT, BEGIN", {"start": START}, {"QUIL3.DAT": "R"}, None,
     [setclk("11:20"), run("B1", "BEGIN")]),
    ("read-only QUIL3.DAT, END", {"start": START}, {"QUIL3.DAT": "R"}, None,
     [setclk("11:05"), run("E1", "END")]),
    # The screen reset first: the refusal before this one left its colours.
    ("read-only USER.SL2, END", {"start": START}, {"DATA\\USER.SL2": "R"}, None,
     [raw("CLS"), setclk("11:05"), run("E1", "END")]),
    ("read-only CONFIG.SL2, END", {"start": START}, {"CONFIG.SL2": "R"}, None,
     [setclk("11:05"), run("E1", "END")]),
    ("read-only CONFIG.SL2 through SLBBS, END", {"start": START, "config_dir": "BBS\\"},
     {"BBS\\CONFIG.SL2": "R"}, "{DIR}\\BBS", [setclk("11:05"), run("E1", "END")]),
    ("hidden CONFIG.SL2, END", {"start": START}, {"CONFIG.SL2": "H"}, None,
     [setclk("11:05"), run("E1", "END")]),
    ("hidden CONFIG.SL2 through SLBBS, END", {"start": START, "config_dir": "BBS\\"},
     {"BBS\\CONFIG.SL2": "H"}, "{DIR}\\BBS", [setclk("11:05"), run("E1", "END")]),
    ("hidden CONFIG.SL2, BEGIN", {}, {"CONFIG.SL2": "H"}, None,
     [setclk("10:50"), run("B1", "BEGIN")]),
]


def attribute_cases(machine):
    return [c for c in ATTRIBUTE_CASES
            if machine.hidden_files or not any("H" in a for a in c[2].values())]


def attributes_start(machine):
    scenarios = []
    attributes = {}
    for name, options, attrs, slbbs, steps in attribute_cases(machine):
        d = h.dos_dir(len(scenarios) + 1)
        options = dict(options)
        config_dir = options.pop("config_dir", "")
        files = bbs.node_files(d, **options)
        files[config_dir + "CONFIG.SL2"] = files.pop("CONFIG.SL2")
        for f, a in attrs.items():
            attributes["%s\\%s" % (d[3:], f)] = a
        scenarios.append(Scenario(name, files=files, steps=steps,
                                  env={"SLBBS": slbbs} if slbbs else None))
    return Start("attributes", ["read_only_files"], scenarios, attributes=attributes)


# The midnight flag: ENDs in a row that end with the I/O error explanation
# and its pause on delay method 0 (USER.SL2 missing), started a second
# before midnight; a file written before the first and after each shows
# the DOS date.  A run takes about a third of a second here, most of it
# the pause: midnight falls in the third or so.  One start a date.
MIDNIGHTS = [("28 February 2024", "2024-02-28", datetime.date(2024, 2, 29)),
             ("31 December 2023", "2023-12-31", datetime.date(2024, 1, 1))]
MIDNIGHT_RUNS = 6


def midnight_start(name, day):
    d = h.dos_dir(1)
    # Started at 23:00: the ENDs after midnight count across it, and reach
    # the missing USER.SL2 as those before it do.
    files = bbs.node_files(d, start=b"23\r\n0\r\n", users=None, aliases=None, delay_method=0,
                           extra={"DATA": h.DIRECTORY})
    steps = [setdate(day), setclk("23:59:59"), raw("ECHO -> {DIR}\\BEFORE.TXT")]
    for i in range(MIDNIGHT_RUNS):
        steps += [run("E%d" % i, "END"), raw("ECHO %d> {DIR}\\AFTER%d.TXT" % (i, i))]
    return Start("midnight " + name, ["midnight_flag", "file_dates"], [Scenario("midnight " + name, files=files,
                                                                  steps=steps)],
                 start=day + "T12:00:00" if MACHINE.boot_clock else None)


def setUpModule():
    global MACHINE
    com, tools = h.built_door(OPTIONS)
    MACHINE = machines.machine(h.module_machine(OPTIONS))
    why = MACHINE.missing()
    if why:
        raise unittest.SkipTest(why)
    starts = [write_protected_start(), write_protected_node_end_start(), full_disk_start(),
              attributes_start(MACHINE)] + [midnight_start(n, d) for n, d, _ in MIDNIGHTS]
    for s in starts:
        STARTS[s.name] = s
    made = [s for s in starts if not s.lacking(MACHINE)]
    # Each start keeps its own error for the tests that ask for it.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(made))) as pool:
        list(pool.map(lambda s: s.run(com, tools), made))


# ---------------------------------------------------------------- checks

class RealDosCase(unittest.TestCase):
    maxDiff = None

    def batch(self, start_name):
        s = STARTS[start_name]
        lacking = s.lacking(MACHINE)
        if lacking:
            self.skipTest("the %s machine cannot make this (%s)" % (MACHINE.name,
                                                                   ", ".join(lacking)))
        if s.error is not None:
            raise s.error
        return s

    def result(self, start, name):
        res = h.checked_result(self, start.batch, name)
        self.assertEqual(res.missing, [], "door runs without RUNDOOR's record")
        return res

    def assert_no_prompt(self, r):
        for line in r.lines():
            self.assertFalse(all(w in line for w in PROMPT_WORDS), r.lines())

    def assert_banner_only(self, r):
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0][0].startswith(BANNER), shown)
        self.assertEqual(shown[0][1], LIGHT_MAGENTA)

    def assert_runtime_error(self, r, number=None):
        m = RUNTIME_ERROR.match(r.stdout)
        self.assertIsNotNone(m, "standard output: %r" % r.stdout)
        if number is not None:
            self.assertEqual(int(m.group(1)), number)
        self.assertEqual(r.exit_code, int(m.group(1)) & 0xFF)
        self.assertNotEqual(r.exit_code, 0)
        self.assertEqual(r.term_type, 0)
        self.assert_banner_only(r)
        self.assert_no_prompt(r)
        return int(m.group(1))


class WriteProtectedDisk(RealDosCase):
    def test_begin_in_a_write_protected_node_directory_is_a_runtime_error(self):
        s = self.batch("write-protected")
        res = self.result(s, "BEGIN, node directory write-protected")
        # The create is refused at once, as over a read-only file.
        self.assert_runtime_error(res.run("B1"), MACHINE.refused_create_error)
        h.assert_unwritten(self, res)
        self.assertEqual(s.drive_b_after, s.drive_b_files)

    def test_begin_with_a_write_protected_data_directory_writes_the_start_time(self):
        s = self.batch("write-protected")
        res = self.result(s, "BEGIN, data directory write-protected")
        r = res.run("B1")
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.stdout_bytes, b"")
        self.assert_banner_only(r)
        want = dict(res.scenario.entries(), **{"QUIL3.DAT": bbs.start_file(10, 50)})
        h.assert_files(self, res, want, [])
        self.assertEqual(s.drive_b_after, s.drive_b_files)

    def test_end_with_a_write_protected_user_file_reports_the_write(self):
        # CONFIG.SL2's word is written first and credited once; the caller's
        # record cannot be: the WRITE report, its explanation, exit 2.
        s = self.batch("write-protected")
        res = self.result(s, "END, data directory write-protected")
        r = res.run("E1")
        shown = r.lines()
        self.assertTrue(shown and shown[0].startswith(BANNER), shown)
        self.assertEqual(len(shown), 3, shown)
        report = re.match(h.messages.text_pattern("kWriteErrorText") + "$", shown[1])
        self.assertTrue(report, shown)
        number, name = report.groups()
        self.assertEqual(name, "B:\\S03\\DATA\\USER.SL2")
        self.assertNotEqual(int(number), 0)
        self.assertEqual(shown[2], io_error_line(number))
        self.assertEqual(r.exit_code, 2)
        self.assertEqual(r.stdout_bytes, b"")
        self.assert_no_prompt(r)
        want = dict(res.scenario.entries())
        want["CONFIG.SL2"] = config_credited(want["CONFIG.SL2"], MINUTES)
        # The grant waits in the start-time file, not used up: the node's
        # next run writes the caller's word where it still holds 220.
        want["QUIL3.DAT"] = bbs.start_file(10, 50, "", grant=(MINUTES, bbs.CALLER, 60, 75, 220, 235))
        h.assert_files(self, res, want)
        self.assertEqual(s.drive_b_after, s.drive_b_files)

    def test_end_in_a_write_protected_node_directory_ends_and_powers_off(self):
        s = self.batch("write-protected node END")
        res = s.batch.results[0]
        self.assertTrue(res.completed and s.batch.seconds < HANG_TIMEOUT,
                        "the machine did not come back after END (no power-off within %d s)"
                        % HANG_TIMEOUT)
        r = res.run("E1")
        self.assert_runtime_error(r)
        # CONFIG.SL2 is written first, so nothing is credited anywhere.
        h.assert_unwritten(self, res)
        self.assertEqual(s.drive_b_after, s.drive_b_files)


class FullDisk(RealDosCase):
    def test_begin_on_a_full_disk_leaves_no_start_time_for_end(self):
        s = self.batch("full disk")
        res = self.result(s, "BEGIN then END, node directory full")
        begin = res.run("B1")
        self.assert_runtime_error(begin, 101)
        end = res.run("E1")
        self.assertEqual(end.text_and_attrs(), BEGIN_FIRST)
        self.assertEqual(end.exit_code, 0)
        self.assertEqual(end.stdout_bytes, b"")
        self.assert_no_prompt(end)
        h.assert_unwritten(self, res)
        # The start-time file is gone again; CONFIG.SL2 as it was.
        self.assertEqual(s.drive_b_after, s.drive_b_files)


class Attributes(RealDosCase):
    def results(self):
        s = self.batch("attributes")
        return {c[0]: (c, self.result(s, c[0])) for c in attribute_cases(MACHINE)}

    def test_a_read_only_start_time_file_refuses_begin_with_the_create_error(self):
        _, res = self.results()["read-only QUIL3.DAT, BEGIN"]
        self.assert_runtime_error(res.run("B1"), MACHINE.refused_create_error)
        h.assert_unwritten(self, res)

    def test_a_read_only_start_time_file_grants_nothing(self):
        # END cannot use the start time up in a file it cannot write: it
        # asks for BEGIN, which refuses in its turn, and credits nothing.
        _, res = self.results()["read-only QUIL3.DAT, END"]
        r = res.run("E1")
        self.assertEqual(r.text_and_attrs(), BEGIN_FIRST)
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.stdout_bytes, b"")
        h.assert_unwritten(self, res)

    def test_a_read_only_user_file_is_not_opened(self):
        _, res = self.results()["read-only USER.SL2, END"]
        r = res.run("E1")
        self.assertEqual(r.text_and_attrs(),
                         [(TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (io_error_line(5), NORMAL)])
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.stdout_bytes, b"")
        h.assert_unwritten(self, res)

    def test_a_read_only_or_hidden_config_file_is_not_opened(self):
        for name in ("read-only CONFIG.SL2, END", "read-only CONFIG.SL2 through SLBBS, END",
                     "hidden CONFIG.SL2, END", "hidden CONFIG.SL2 through SLBBS, END",
                     "hidden CONFIG.SL2, BEGIN"):
            with self.subTest(name):
                found = self.results().get(name)
                if found is None:
                    self.skipTest("the %s machine cannot hide a file" % MACHINE.name)
                _, res = found
                (r,) = res.runs.values()
                self.assertEqual(r.text_and_attrs(), NOT_OPENED)
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(r.stdout_bytes, b"")
                h.assert_unwritten(self, res)


def utc_date(mtime):
    """The DOS date of a file's time stamp (the machine's clock is UTC to
    the host)."""
    return datetime.datetime.fromtimestamp(mtime, datetime.timezone.utc).date()


class MidnightFlag(RealDosCase):
    def test_a_pause_across_midnight_moves_the_date_on_once(self):
        for name, day, next_day in MIDNIGHTS:
            with self.subTest(name):
                s = self.batch("midnight " + name)
                res = self.result(s, "midnight " + name)
                first = datetime.date.fromisoformat(day)
                dates = [utc_date(res.mtimes["BEFORE.TXT"])]
                for i in range(MIDNIGHT_RUNS):
                    r = res.run("E%d" % i)
                    # The I/O error line keeps the colour in force, the last
                    # run's: only the refusal's own is fixed.
                    shown = r.text_and_attrs()
                    self.assertEqual([t for t, _ in shown], [t for t, _ in USER_NOT_OPENED_2])
                    self.assertEqual(shown[0], USER_NOT_OPENED_2[0])
                    self.assertEqual(r.exit_code, 0)
                    self.assertEqual(r.stdout_bytes, b"")
                    dates.append(utc_date(res.mtimes["AFTER%d.TXT" % i]))
                self.assertEqual(res.new_files(), sorted(
                    ["BEFORE.TXT"] + ["AFTER%d.TXT" % i for i in range(MIDNIGHT_RUNS)]))
                self.assertEqual(res.changed_files(), [])
                self.assertEqual(res.written_files(), [])
                # Each later file shows the day before midnight or the day
                # after, never one further on, and the day after last.
                self.assertEqual(dates, sorted(dates))
                self.assertTrue(set(dates) <= {first, next_day}, dates)
                self.assertEqual(dates[-1], next_day, dates)
                self.assertEqual(dates[0], first, "midnight came before the first END")


if __name__ == "__main__":
    h.run_unittest_module(__name__)
