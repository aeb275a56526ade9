"""End-to-end: the sysop's log (QUILLOG) on a DOS machine.

A node of a small BBS (bbsfiles.node_files) in C:\\Snn, QUILLOG naming a
file: each BEGIN and END leaves its line there; QUILLOG empty or NUL is no
log, and nothing is said; a name that is no file (a device, a directory, a
name too long for DOS, a read-only file) leaves the door doing and ending
exactly as without the log, with one line on its screen naming the log
that was not written, and at once: only another program's hold is waited
out.  On DOSBox, eight nodes at once
(eight DOSBoxes on one BBS tree, each with its own log) lose no line.

    python3 tests/e2e/test_log.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from messages import TEXT  # noqa: E402
from harness import BANNER, NORMAL, Scenario, raw, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None

LOG = "QUIL.LOG"
DATE = r"\d{4}-\d\d-\d\d "
NOT_WRITTEN = re.compile(h.messages.text_pattern("kLogNotWrittenText") + "$")
# Five runs that give an unwritable log up at once take a few ticks; a
# run that waited as for a hold would take 18 pauses of 2 units, over 36
# ticks, on its own.
FIVE_RUNS_MOST_TICKS = 36


def log_lines(res, name=LOG):
    data = res.files.get(name)
    return None if data is None else data.decode("cp437").split("\r\n")


# A log that cannot be written: (name, QUILLOG, the DOS error named on the
# screen or None for any, node_files options, files read-only).
UNWRITABLE = [
    ("CON, the screen", "CON", 5, {}, ()),
    ("PRN, the printer", "PRN", 5, {}, ()),
    ("a directory", "{DIR}\\LOGS", None, {"extra": {"LOGS": h.DIRECTORY}}, ()),
    ("no such directory", "{DIR}\\NOLOGS\\QUIL.LOG", 3, {}, ()),
    ("a name longer than DOS takes", "{DIR}\\" + "A" * 80 + ".LOG", 3, {}, ()),
    ("a read-only log", "{DIR}\\" + LOG, 5, {"extra": {LOG: b"kept\r\n"}}, (LOG,)),
]


# QUILLOG values that mean no log: nothing written, nothing said.
NO_LOG = ["NUL", "nul"]
# The unwritable names whose give-up is timed.
TIMED = ["CON, the screen", "a directory", "no such directory", "a read-only log"]


def build_scenarios():
    out = []

    def add(name, options, steps, env, readonly=()):
        d = h.dos_dir(len(out) + 1)
        out.append(Scenario(name, files=bbs.node_files(d, **options), steps=steps, env=env,
                            readonly=readonly))

    add("begin, end, a refusal", {}, [
        setclk("10:50"), run("B1", "BEGIN"), setclk("11:05"), run("E1", "END"),
        run("E2", "END")], {"QUILLOG": "{DIR}\\" + LOG})
    add("appended to what the log held", {"start": b"10\r\n50\r\n", "extra": {LOG: b"kept\r\n"}},
        [setdate(bbs.DAY), setclk("11:05"), run("E1", "end")], {"QUILLOG": "{DIR}\\" + LOG})
    for name, value, _, options, readonly in UNWRITABLE:
        add("unwritable " + name, dict(options, start=b"10\r\n50\r\n"),
            [setdate(bbs.DAY), setclk("11:05"), run("E1", "END")], {"QUILLOG": value}, readonly)
    add("without QUILLOG", {"start": b"10\r\n50\r\n"}, [setdate(bbs.DAY), setclk("11:05"), run("E1", "END")], {})
    for value in NO_LOG:
        add("no log " + value, {"start": b"10\r\n50\r\n"}, [setdate(bbs.DAY), setclk("11:05"), run("E1", "END")],
            {"QUILLOG": value})
    # Five BEGINs on an unwritable log, then an END on a log that takes
    # its line: the time it shows is the time the five took (END then
    # grants the 0 minutes since the last BEGIN).
    for name, value, _, options, readonly in UNWRITABLE:
        if name not in TIMED:
            continue
        steps = [setdate(bbs.DAY), setclk("11:05:00")] + [run("E%d" % i, "BEGIN") for i in range(1, 6)]
        steps += [raw("SET QUILLOG={DIR}\\TIMED.LOG"), run("E6", "END")]
        add("timed " + name, dict(options, start=b"10\r\n50\r\n"), steps, {"QUILLOG": value}, readonly)
    # The log is the file the shell holds open as the door's standard
    # output (RUNDOOR ... > C:\LOG\Snn\E1.OUT): another program's handle.
    held = "C:\\LOG\\%s\\E1.OUT" % h.dos_dir(len(out) + 1).split("\\")[-1]
    add("held by another program", {"start": b"10\r\n50\r\n"}, [setdate(bbs.DAY), setclk("11:05"), run("E1", "END")],
        {"QUILLOG": held})
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


class Lines(unittest.TestCase):
    maxDiff = None

    def test_each_begin_and_end_leaves_its_line(self):
        res = h.checked_result(self, BATCH, "begin, end, a refusal")
        lines = log_lines(res)
        self.assertEqual(len(lines), 4, lines)
        self.assertRegex(lines[0], "^" + DATE + r"10:50:\d\d node 3 BEGIN done$")
        self.assertRegex(lines[1], "^" + DATE + r"11:05:\d\d node 3 END granted 15 record 2 "
                         r"config 60>75 user 220>235$")
        self.assertRegex(lines[2], "^" + DATE + r"11:05:\d\d node 3 END exit 0: "
                         + re.escape(TEXT["kBeginFirstText"]) + "$")
        self.assertEqual(lines[3], "")
        # The door did as without the log: the banner alone, the grant.
        for tag in ("B1", "E1"):
            self.assertEqual([t for t, _ in res.run(tag).text_and_attrs()], [res.run(tag).lines()[0]])
            self.assertEqual(res.run(tag).exit_code, 0)
        self.assertEqual(bbs.parse_config(res.files["CONFIG.SL2"])["time_word"], 75)

    def test_lines_are_appended(self):
        res = h.checked_result(self, BATCH, "appended to what the log held")
        lines = log_lines(res)
        self.assertEqual(lines[0], "kept")
        self.assertRegex(lines[1], "^" + DATE + r"11:05:\d\d node 3 END granted 15 ")
        self.assertEqual(lines[2:], [""])


def credited(res, minutes, log=-1):
    """The scenario's files after END gave the caller the minutes; log: the
    size of the log when the grant was made durable, -1 for none."""
    return bbs.after_grant(res.scenario.entries(), minutes, (bbs.DAY, "11:05"), log=log)


GRANT_WRITES = ["CONFIG.SL2", "DATA\\USER.SL2", "QUIL3.DAT"]


class Unwritable(unittest.TestCase):
    maxDiff = None

    def test_the_door_does_and_ends_as_without_the_log(self):
        plain = h.checked_result(self, BATCH, "without QUILLOG")
        h.assert_files(self, plain, credited(plain, 15), GRANT_WRITES)
        for name, value, error, options, _ in UNWRITABLE:
            with self.subTest(name):
                res = h.checked_result(self, BATCH, "unwritable " + name)
                r = res.run("E1")
                if value == "PRN" and "PRN" in res.files:
                    # No printer on this machine: PRN is a file's name here.
                    self.assertRegex(res.files["PRN"].decode("cp437"), r"node 3 END granted 15 .*\r\n$")
                    continue
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(r.stdout_bytes, b"")
                shown = r.text_and_attrs()
                self.assertTrue(shown[0][0].startswith(BANNER), shown)
                # One line, which a long name wraps onto the rows below.
                self.assertTrue(all(attr == NORMAL for _, attr in shown[1:]), shown)
                m = NOT_WRITTEN.match("".join(text for text, _ in shown[1:]))
                self.assertIsNotNone(m, shown)
                # The warning names the log as QUILLOG gave it.
                self.assertEqual(m.group(1), value.replace("{DIR}", res.dos_dir)[:80])
                if error is not None:
                    self.assertEqual(int(m.group(2)), error)
                # The grant as without the log, and no other file; the
                # grant records the size the log's name had as a file then.
                held = res.scenario.entries().get(value.replace("{DIR}\\", ""))
                logged = len(held) if isinstance(held, bytes) else 0
                h.assert_files(self, res, credited(res, 15, log=logged), GRANT_WRITES)


class NoLog(unittest.TestCase):
    def test_nul_is_no_log_and_nothing_is_said(self):
        for value in NO_LOG:
            with self.subTest(value):
                res = h.checked_result(self, BATCH, "no log " + value)
                r = res.run("E1")
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(len(r.text_and_attrs()), 1, r.text_and_attrs())
                self.assertEqual(r.stdout_bytes, b"")
                h.assert_files(self, res, credited(res, 15), GRANT_WRITES)


class GivenUpAtOnce(unittest.TestCase):
    """A log no wait can cure is given up at once: five runs on it, then a
    run whose log line tells the time on the DOS clock."""

    def test_five_runs_take_a_few_ticks(self):
        for name in TIMED:
            with self.subTest(name):
                res = h.checked_result(self, BATCH, "timed " + name)
                for i in range(1, 6):
                    self.assertEqual(res.run("E%d" % i).exit_code, 0)
                    self.assertIsNotNone(NOT_WRITTEN.match(res.run("E%d" % i).text_and_attrs()[1][0]))
                line = res.files["TIMED.LOG"].decode("cp437")
                m = re.match(DATE + r"11:05:(\d\d) node 3 END granted ", line)
                self.assertIsNotNone(m, line)
                # A second of the DOS clock is 18.2 ticks.
                self.assertLessEqual(int(m.group(1)) * 182 // 10, FIVE_RUNS_MOST_TICKS, line)


class HeldByAnotherProgram(unittest.TestCase):
    """Where DOS enforces sharing (SHARE), the log another program holds
    open is waited out for about two seconds and then left alone: the
    door ends as without the log.  Where nothing is enforced the line
    lands in the file as in any other."""

    def test_the_hold_is_waited_out_and_the_door_ends_as_without_the_log(self):
        res = h.checked_result(self, BATCH, "held by another program")
        r = res.run("E1")
        self.assertEqual(r.exit_code, 0)
        # The log is there, empty, when the grant is made durable.
        h.assert_files(self, res, credited(res, 15, log=0), GRANT_WRITES)
        shown = r.text_and_attrs()
        if machines.machine(h.module_machine(OPTIONS)).sharing_enforced:
            self.assertEqual(len(shown), 2, shown)
            self.assertEqual(NOT_WRITTEN.match(shown[1][0]).group(2), "5", shown)
            self.assertEqual(r.stdout_bytes, b"")
        else:
            self.assertEqual(len(shown), 1, shown)
            self.assertRegex(r.stdout_bytes.decode("cp437"), r"^" + DATE + r"11:05:\d\d node 3 END granted 15 .*\r\n$")


class Batch(unittest.TestCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


# ---------------------------------------------------------------- eight nodes

NODES = 8
ROUNDS = 6


def log_node(n):
    """Node n in C:\\Snn: its CONFIG.SL2 (its caller on record n of the
    shared USER.SL2), its own log, ROUNDS of BEGIN at 10:(10 i) and END n
    minutes later."""
    config = bbs.make_config(node=n, user_record=n, time_word=0, data_path="C:\\DATA\\")
    steps = []
    for i in range(ROUNDS):
        steps += [setclk("10:%02d" % (10 * i)), run("B%d" % i, "BEGIN"),
                  setclk("10:%02d" % (10 * i + n)), run("E%d" % i, "END")]
    return Scenario("node %d" % n, files={"CONFIG.SL2": config}, steps=steps,
                    env={"QUILLOG": "{DIR}\\" + LOG})


class EightNodesAtOnce(unittest.TestCase):
    """Eight DOSBoxes on one BBS tree, each node its own directory, caller
    record and log: every BEGIN and END line of every node is there."""

    def test_no_line_is_lost(self):
        machine = machines.machine(h.module_machine(OPTIONS))
        if not machine.shares_drive:
            self.skipTest("%s cannot run several starts on one drive: the eight nodes run on "
                          "DOSBox" % machine.name)
        com, tools = h.built_door(OPTIONS)
        words = [100 * n for n in range(1, NODES + 1)]
        result = h.Nodes([log_node(n) for n in range(1, NODES + 1)],
                         {"DATA\\USER.SL2": bbs.make_record_file(words), "DATA\\ALIAS.SL2": bbs.ALIASES},
                         com=com, tools=tools, machine=machine.name, timeout=240,
                         keep=h.keep_drive(OPTIONS), label="test_log eight nodes").run()
        for n, res in enumerate(result.results, start=1):
            with self.subTest(node=n):
                self.assertEqual((res.failed_steps, res.missing), ([], []))
                self.assertTrue(res.completed)
                lines = log_lines(res)
                self.assertEqual(lines[-1], "")
                lines = lines[:-1]
                self.assertEqual(len(lines), 2 * ROUNDS, lines)
                for i in range(ROUNDS):
                    self.assertRegex(lines[2 * i], "^%s10:%02d:\\d\\d node %d BEGIN done$" % (DATE, 10 * i, n))
                    self.assertRegex(lines[2 * i + 1], "^%s10:%02d:\\d\\d node %d END granted %d record %d "
                                     "config %d>%d user %d>%d$" % (
                                         DATE, 10 * i + n, n, n, n, i * n, (i + 1) * n,
                                         100 * n + i * n, 100 * n + (i + 1) * n))
                self.assertEqual(bbs.parse_config(res.files["CONFIG.SL2"])["time_word"], ROUNDS * n)
        records = bbs.parse_record_file(result.shared["DATA\\USER.SL2"])[2]
        self.assertEqual([bbs.user_time_word(r) for r in records],
                         [w + ROUNDS * n for n, w in enumerate(words, 1)])


if __name__ == "__main__":
    h.run_unittest_module(__name__)
