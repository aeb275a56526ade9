"""End-to-end: QUILMARK.COM under the DOS versions it is given.

DOSVER (tests/dos) answers the version call with the version of a case
while the door runs and stands down right after it, so the shell between
the runs and every later scenario see the machine's own DOS.  Before 3.10
the door refuses at start-up: its message under what the screen showed,
exit code 10, nothing on standard output, no file read or written, for
BEGIN and END alike.  From 3.10 on, and in OS/2's DOS boxes (10.xx and
20.xx), BEGIN writes the start time and END grants the minutes.

The node is that of test_end (bbsfiles.node_files): the caller on record
2, CONFIG.SL2's time word 60, the caller's 220.

    python3 tests/e2e/test_dos_version.py --machine freedos \\
        --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import TEXT  # noqa: E402
from harness import BANNER, LIGHT_MAGENTA, NORMAL, Scenario, raw, run, setclk, setdate  # noqa: E402

OPTIONS = None
BATCH = None

START_FILE = "QUIL3.DAT"
USER_FILE = "DATA\\USER.SL2"
# An older start time: a door that went on would credit from it, or
# write over it.
OLD_START = b"9\r\n30\r\n"

# The shell's text on a screen reset first; the refusal comes before the
# door clears the screen, so it stays, and the message follows it in the
# colour the door found at the cursor.
LEFT_OVER = ["Left over from the BBS menu", "Press a key to go on"]
DIRTY = raw("CLS", *["ECHO " + line for line in LEFT_OVER])
REFUSAL = [(line, NORMAL) for line in LEFT_OVER] + [(TEXT["kOldDosText"], NORMAL)]
REFUSED_EXIT = 10

# (version as DOSVER takes it, refused).  The refused ones come first: a
# DOSVER that did not stand down makes the next install fail.
VERSIONS = [
    ("2.11", True),
    ("3.00", True),
    ("3.10", False),
    ("3.30", False),
    ("5.00", False),
    ("10.10", False),   # OS/2 1.x
    ("20.30", False),   # OS/2 2 and later
]


def dosver(arg):
    """DOSVER with its arguments, as a helper step (a failure is noted)."""
    return h._Tool("DOSVER", arg)


def under(version, door_run):
    """The door's run with DOSVER resident around it."""
    return [dosver(version), door_run, dosver("/END")]


def build_scenarios():
    out = []
    for version, refused in VERSIONS:
        if refused:
            files = bbs.node_files(h.dos_dir(len(out) + 1), start=OLD_START)
            steps = ([DIRTY, setclk("11:05")] + under(version, run("B1", "BEGIN"))
                     + [DIRTY] + under(version, run("E1", "END")))
        else:
            files = bbs.node_files(h.dos_dir(len(out) + 1))
            steps = ([DIRTY, setdate(bbs.DAY), setclk("10:50")] + under(version, run("B1", "BEGIN"))
                     + [setclk("11:05")] + under(version, run("E1", "END")))
        out.append(Scenario("DOS " + version, files=files, steps=steps))
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios, helpers=["DOSVER"])


class DoorCase(unittest.TestCase):
    maxDiff = None

    def result(self, version):
        return h.checked_result(self, BATCH, "DOS " + version)


class Versions(DoorCase):
    def test_before_3_10_the_door_refuses_and_touches_nothing(self):
        for version, refused in VERSIONS:
            if not refused:
                continue
            for tag in ("B1", "E1"):
                with self.subTest(version=version, run=tag):
                    res = self.result(version)
                    r = res.run(tag)
                    self.assertEqual(r.text_and_attrs(), REFUSAL)
                    self.assertEqual(r.rows(), [0, 1, 2])
                    self.assertEqual(r.cursor, (3, 0))
                    self.assertEqual(r.exit_code, REFUSED_EXIT)
                    self.assertEqual(r.term_type, 0)
                    self.assertEqual(r.stdout_bytes, b"")
                    h.assert_unwritten(self, res)

    def test_from_3_10_and_under_os2_begin_and_end_run(self):
        for version, refused in VERSIONS:
            if refused:
                continue
            with self.subTest(version=version):
                res = self.result(version)
                for tag in ("B1", "E1"):
                    r = res.run(tag)
                    shown = r.text_and_attrs()
                    self.assertEqual(len(shown), 1, (tag, shown))
                    self.assertTrue(shown[0][0].startswith(BANNER), (tag, shown))
                    self.assertEqual(shown[0][1], LIGHT_MAGENTA, tag)
                    self.assertEqual(r.rows(), [0], tag)
                    self.assertEqual((r.exit_code, r.term_type), (0, 0), tag)
                    self.assertEqual(r.stdout_bytes, b"", tag)
                # 10:50 to 11:05: 15 minutes to both time words.
                want = bbs.after_grant(res.scenario.entries(), 15, (bbs.DAY, "11:05"), start=(10, 50))
                h.assert_files(self, res, want)

    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
