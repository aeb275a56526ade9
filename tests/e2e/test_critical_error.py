"""End-to-end: QUILMARK.COM on a disk that lets it only abort.

CRITERR (tests/dos) raises INT 24h with only Abort and Retry allowed (drive
not ready, DOS error 2) before each close and each write to standard
output of a program that has a critical-error handler of its own, as the
door has while it runs.  The door's handler answers neither: it ends the
door with runtime error 152.  Its ending closes files and writes the
runtime-error line, each of which raises another such error: that one
exits at once with 152, so the ending never starts over and the node does
not hang.  END's first close is the start-time file's, before anything is
written: every file stays as it was.

The node is that of test_end (bbsfiles.node_files).

    python3 tests/e2e/test_critical_error.py --machine freedos \\
        --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from harness import BANNER, Scenario, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None

DRIVE_NOT_READY = 152   # 150 + DOS error 2
START = b"10\r\n50\r\n"


def criterr(arg):
    return h._Tool("CRITERR", arg)


def build_scenarios():
    return [
        Scenario("END, only Abort allowed", files=bbs.node_files(h.dos_dir(1), start=START),
                 steps=[setdate(bbs.DAY), setclk("11:05"), criterr(""), run("E1", "END"), criterr("/END")]),
        # The same node without CRITERR: the first scenario's CRITERR stood
        # down, and END grants as ever.
        Scenario("END after CRITERR /END", files=bbs.node_files(h.dos_dir(2), start=START),
                 steps=[setdate(bbs.DAY), setclk("11:05"), run("E2", "END")]),
    ]


setUpModule = h.door_batch_setup(__name__, build_scenarios, helpers=["CRITERR"])


class CriticalError(unittest.TestCase):
    maxDiff = None

    def test_the_door_ends_once_with_the_first_errors_number(self):
        res = h.checked_result(self, BATCH, "END, only Abort allowed")
        r = res.run("E1")
        shown = r.lines()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0].startswith(BANNER), shown)
        self.assertEqual((r.exit_code, r.term_type), (DRIVE_NOT_READY, 0))
        # The runtime-error line's own write raised the second error.
        self.assertEqual(r.stdout_bytes, b"")
        # The first close is the start-time file's, after the grant: the
        # grant is whole.
        h.assert_files(self, res, bbs.after_grant(res.scenario.entries(), 15, (bbs.DAY, "11:05")))

    def test_without_criterr_end_grants(self):
        res = h.checked_result(self, BATCH, "END after CRITERR /END")
        r = res.run("E2")
        self.assertEqual((r.exit_code, r.term_type), (0, 0))
        h.assert_files(self, res, bbs.after_grant(res.scenario.entries(), 15, (bbs.DAY, "11:05")))
        self.assertEqual(res.written_files(), ["CONFIG.SL2", "DATA\\USER.SL2", "QUIL3.DAT"])

    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
