"""Checks of the DOSBox harness and the DOS helpers, with a stand-in door
(DUMMYDOR.COM) instead of QUILMARK.COM, so they run without the product.

    python3 tests/e2e/test_harness.py --tools build/dostools
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_harness as h  # noqa: E402

OPTIONS = None
BATCH = None

# (name, clock steps, expected DOS time (h, m, s) seen by the door, or a
# range of seconds since midnight for WAITCLK)
CLOCKS = [
    ("midnight", [h.setclk("00:00")], (0, 0, 0)),
    ("morning", [h.setclk("09:05")], (9, 5, 0)),
    ("with seconds", [h.setclk("12:34:56")], (12, 34, 56)),
    ("last minute", [h.setclk("23:59")], (23, 59, 0)),
    ("last second", [h.setclk("23:59:59")], (23, 59, 59)),
    ("date", [h.setclk("08:00"), h.setdate("1999-12-31")], (8, 0, 0)),
]

# (name, door arguments as written in the batch, tail the door receives)
TAILS = [
    ("none", "", b""),
    ("one word", "BEGIN", b" BEGIN"),
    ("case and blanks kept", "bEgIn  two   three", b" bEgIn  two   three"),
    ("through an arguments file", "X" * 120, b" " + b"X" * 120),
]


def scenarios():
    out = []
    for name, steps, _ in CLOCKS:
        out.append(h.Scenario("clock " + name, steps=steps + [h.run("R1")]))
    out.append(h.Scenario("wait", steps=[h.setclk("10:00:58"), h.waitclk("10:00:59"),
                                         h.run("R1")]))
    out.append(h.Scenario("bad clock", steps=[h.setclk("24:00"), h.run("R1")]))
    for name, args, _ in TAILS:
        out.append(h.Scenario("tail " + name, steps=[h.run("R1", args)]))
    out.append(h.Scenario("files", files={"A.TXT": b"a", "SUB\\B.TXT": b"b", "EMPTY": h.DIRECTORY},
                          steps=[h.run("R1")]))
    out.append(h.Scenario("read-only", files={"DUMMY.TXT": b"keep"}, readonly=["DUMMY.TXT"],
                          steps=[h.run("R1")]))
    out.append(h.Scenario("env", env={"SLBBS": "{DIR}\\BBS\\"},
                          steps=[h.raw("ECHO %SLBBS%> ENV.TXT")]))
    out.append(h.Scenario("env cleared", steps=[h.raw("ECHO [%SLBBS%]> ENV.TXT")]))
    out.append(h.Scenario("no program", steps=[h.raw("CLS", "ECHO Left on the screen"),
                                               h.run("R1", "x", program="C:\\NOPE.COM")]))
    out.append(h.Scenario("two runs", steps=[h.run("R1", "one"), h.run("R2", "two")]))
    return out


def setUpModule():
    global BATCH
    _, tools = h.module_paths(OPTIONS)
    dummy = os.path.join(tools, "DUMMYDOR.COM")
    if not os.path.isfile(dummy):
        raise unittest.SkipTest("%s missing: run `make dos-tools`" % dummy)
    BATCH = h.Batch(scenarios(), com=dummy, tools=tools, label="harness",
                    keep=h.keep_drive(OPTIONS)).run()


def stamp(res):
    data = res.files["DUMMY.TXT"]
    hour, minute, second, year, month, day = struct.unpack_from("<BBBHBB", data)
    return (hour, minute, second), (year, month, day), data[7:]


class Clock(unittest.TestCase):
    def test_setclk_gives_the_door_that_time(self):
        for name, _, want in CLOCKS:
            with self.subTest(name):
                res = BATCH["clock " + name]
                self.assertEqual(res.failed_steps, [])
                self.assertEqual(stamp(res)[0], want)

    def test_setdate(self):
        self.assertEqual(stamp(BATCH["clock date"])[1], (1999, 12, 31))

    def test_waitclk_returns_once_the_time_is_reached(self):
        res = BATCH["wait"]
        self.assertEqual(res.failed_steps, [])
        self.assertEqual(stamp(res)[0][:2], (10, 0))
        self.assertEqual(stamp(res)[0][2], 59)

    def test_a_bad_time_is_reported_as_a_failed_step(self):
        self.assertEqual(BATCH["bad clock"].failed_steps, ["SETCLK 24:00 failed"])


class Rundoor(unittest.TestCase):
    def test_screen_exit_code_and_stdout(self):
        r = BATCH["clock morning"].run("R1")
        self.assertEqual((r.exit_code, r.term_type, r.exec_failed), (7, 0, False))
        self.assertEqual(r.text_and_attrs(), [("Dummy door", 0x0D)])
        self.assertEqual(r.cursor, (0, 10))
        self.assertEqual(r.stdout_bytes, b"dummy stdout\r\n")
        self.assertEqual(r.attrs[1][0], 0x07)

    def test_the_door_gets_its_command_tail(self):
        for name, _, tail in TAILS:
            with self.subTest(name):
                self.assertEqual(stamp(BATCH["tail " + name])[2], tail)

    def test_a_missing_program_is_an_exec_failure(self):
        r = BATCH["no program"].run("R1")
        self.assertTrue(r.exec_failed)
        self.assertEqual(r.exit_code, 2)          # file not found
        self.assertEqual(r.lines(), ["Left on the screen"])   # the screen as the shell left it
        self.assertEqual(r.cursor, (1, 0))

    def test_runs_keep_their_own_records(self):
        res = BATCH["two runs"]
        self.assertEqual(stamp(res)[2], b" two")
        self.assertEqual(sorted(res.runs), ["R1", "R2"])


class Scenarios(unittest.TestCase):
    def test_every_scenario_completed_in_one_start(self):
        h.assert_every_scenario_ran(self, BATCH)

    def test_files_come_back_with_what_the_door_wrote(self):
        res = BATCH["files"]
        self.assertEqual(res.new_files(), ["DUMMY.TXT"])
        self.assertEqual(res.changed_files(), [])
        self.assertEqual(res.files["SUB\\B.TXT"], b"b")
        self.assertIs(res.files["EMPTY"], h.DIRECTORY)

    def test_a_read_only_file_stops_the_door(self):
        h.needs_read_only_files(self)
        res = BATCH["read-only"]
        self.assertEqual(res.run("R1").exit_code, 9)
        self.assertEqual(res.files["DUMMY.TXT"], b"keep")

    def test_environment_is_set_for_the_scenario_only(self):
        self.assertEqual(BATCH["env"].files["ENV.TXT"], b"C:\\S%02d\\BBS\\\r\n" % (
            [r.scenario.name for r in BATCH.results].index("env") + 1))
        self.assertEqual(BATCH["env cleared"].files["ENV.TXT"], b"[]\r\n")


if __name__ == "__main__":
    h.run_unittest_module(__name__)
