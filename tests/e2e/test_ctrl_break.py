"""End-to-end: Ctrl-C pressed again and again at the node's keyboard
during END.

CTRLC (tests/dos) leaves a Ctrl-C keystroke waiting before every DOS call
of a program that has a Ctrl-C handler of its own, as the door has while
it runs; with BREAK ON, a DOS that checks for Ctrl-C raises INT 23h at
every call, between the writes of the grant too.  The door's handler
carries on: the grant is whole, exit code 0, and the batch goes on after
it (the keystrokes left are taken back when the door ends).  DOS echoes
"^C" on the screen at each one it finds, over the door's lines.

The node is that of test_end (bbsfiles.node_files).

    python3 tests/e2e/test_ctrl_break.py --machine freedos \\
        --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from harness import BANNER, Scenario, raw, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None

START = b"10\r\n50\r\n"


def ctrlc(arg):
    return h._Tool("CTRLC", arg)


def build_scenarios():
    return [
        Scenario("END, Ctrl-C at every DOS call", files=bbs.node_files(h.dos_dir(1), start=START),
                 steps=[setdate(bbs.DAY), setclk("11:05"), raw("BREAK ON"), ctrlc(""), run("E1", "END"),
                        ctrlc("/END"), raw("BREAK OFF")]),
        Scenario("END again, Ctrl-C at every DOS call", files=bbs.node_files(h.dos_dir(2), start=START),
                 steps=[setdate(bbs.DAY), setclk("11:05"), raw("BREAK ON"), ctrlc(""), run("E2", "END"),
                        run("E3", "END"), ctrlc("/END"), raw("BREAK OFF")]),
    ]


setUpModule = h.door_batch_setup(__name__, build_scenarios, helpers=["CTRLC"])


class CtrlBreak(unittest.TestCase):
    maxDiff = None

    def test_end_grants_whole_while_ctrl_c_is_pressed(self):
        res = h.checked_result(self, BATCH, "END, Ctrl-C at every DOS call")
        r = res.run("E1")
        self.assertEqual((r.exit_code, r.term_type), (0, 0))
        # DOS itself echoes "^C" on the screen at each one it finds (FreeDOS
        # does); the door's lines are its own business.
        self.assertTrue(any(line.startswith(BANNER) for line in r.lines()) or "^C" in r.lines(), r.lines())
        h.assert_files(self, res, bbs.after_grant(res.scenario.entries(), 15, (bbs.DAY, "11:05")))
        self.assertEqual(res.written_files(), ["CONFIG.SL2", "DATA\\USER.SL2", "QUIL3.DAT"])

    def test_a_second_end_refuses_and_the_grant_stays_once(self):
        res = h.checked_result(self, BATCH, "END again, Ctrl-C at every DOS call")
        self.assertEqual((res.run("E2").exit_code, res.run("E2").term_type), (0, 0))
        self.assertEqual((res.run("E3").exit_code, res.run("E3").term_type), (0, 0))
        h.assert_files(self, res, bbs.after_grant(res.scenario.entries(), 15, (bbs.DAY, "11:05")))

    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
