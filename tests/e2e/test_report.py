"""End-to-end: QUILMARK REPORT on a DOS machine.

The log QUILLOG names holds a first day written by hand (two callers, a
refusal, a line of NUL bytes as a power cut can leave) and a second day
written by the door itself: two callers' grants (CONFIG.SL2 copied in for
each), an END without BEGIN and a start-time file that holds no number.
REPORT shows a block a day: each caller record with its grants and
minutes, then each kind of refusal and error with its count, then the
lines it could not read; it writes nothing.

    python3 tests/e2e/test_report.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from harness import BANNER, LIGHT_MAGENTA, NORMAL, Scenario, raw, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None

LOG = "QUIL.LOG"
FIRST_DAY = (
    b"2026-12-21 10:50:02 node 3 BEGIN done\r\n"
    b"2026-12-21 11:05:30 node 3 END granted 15 record 2 config 100>115 user 22>37\r\n"
    b"2026-12-21 11:20:00 node 1 END granted 60 of 95 record 7 config 0>60 user 5>65\r\n"
    b"2026-12-21 12:10:00 node 3 END exit 0: Sorry, time not granted due to an upcoming event.\r\n"
    + b"\0" * 60 + b"\r\n")

REPORT = [
    "2026-12-21 record 2 grants 1 minutes 15",
    "2026-12-21 record 7 grants 1 minutes 60",
    "2026-12-21 times 1 exit 0: Sorry, time not granted due to a",
    "2026-12-22 record 2 grants 2 minutes 45",
    "2026-12-22 record 1 grants 1 minutes 5",
    "2026-12-22 times 1 exit 0: You must call Quillmark with the",
    "2026-12-22 times 1 runtime error 106 on QUIL3.DAT",
    "Lines not read: 1",
]


def build_scenarios():
    d = h.dos_dir(1)
    files = bbs.node_files(d, extra={LOG: FIRST_DAY})
    files["CALLER1.SL2"] = bbs.node_files(d, user_record=1)["CONFIG.SL2"]
    files["CALLER2.SL2"] = files["CONFIG.SL2"]
    steps = [setdate("2026-12-22"),
             setclk("10:50"), run("B1", "BEGIN"), setclk("11:05"), run("E1", "END"),
             setclk("11:10"), run("B2", "BEGIN"), setclk("11:40"), run("E2", "END"),
             raw("COPY CALLER1.SL2 CONFIG.SL2 > NUL"),
             setclk("12:00"), run("B3", "BEGIN"), setclk("12:05"), run("E3", "END"),
             raw("DEL QUIL3.DAT"), run("E4", "END"),
             raw("ECHO ten> QUIL3.DAT"), run("E5", "END"),
             raw("DEL QUIL3.DAT"),
             run("R1", "REPORT")]
    return [Scenario("two days", files=files, steps=steps, env={"QUILLOG": "{DIR}\\" + LOG})]


setUpModule = h.door_batch_setup(__name__, build_scenarios)


class Report(unittest.TestCase):
    maxDiff = None

    def test_each_day_per_caller_then_the_refusals_and_errors(self):
        res = h.checked_result(self, BATCH, "two days")
        self.assertEqual([res.run(t).exit_code for t in ("E1", "E2", "E3", "E4", "E5")], [0, 0, 0, 0, 106])
        r = res.run("R1")
        self.assertEqual(r.exit_code, 0)
        shown = r.text_and_attrs()
        self.assertTrue(shown[0][0].startswith(BANNER), shown)
        self.assertEqual(shown[0][1], LIGHT_MAGENTA)
        self.assertEqual(shown[1:], [(line, NORMAL) for line in REPORT])
        self.assertEqual(r.stdout_bytes, b"")

    def test_report_writes_nothing(self):
        res = h.checked_result(self, BATCH, "two days")
        # The log as the last END left it: REPORT's run added no line.
        log = res.files[LOG]
        self.assertTrue(log.startswith(FIRST_DAY))
        self.assertEqual(log.count(b"\r\n"), FIRST_DAY.count(b"\r\n") + 8, log)
        self.assertTrue(log.endswith(b"runtime error 106 on QUIL3.DAT\r\n"), log)


class Batch(unittest.TestCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
