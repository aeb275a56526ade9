"""End-to-end: the first argument on a DOS machine.

A keyword in any case does its work; no argument shows the banner alone
with exit code 0; any other word is an error of its own: the banner, one
line in light red naming the word (cut to the length shown) and pointing
to QUILMARK HELP, exit code 11, no file touched, and a log line where
QUILLOG names a log.  After a refusal the screen is left in the normal
colour, so that what DOS and the batch file write next comes out in it.

    python3 tests/e2e/test_keywords.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import EXIT_CODES, TEXT  # noqa: E402
from harness import BANNER, LIGHT_MAGENTA, LIGHT_RED, NORMAL, Scenario, run, setclk  # noqa: E402

OPTIONS = None
BATCH = None

UNKNOWN = EXIT_CODES["kExitUnknownKeyword"]
SHOWN = 20  # door/door.h: kShownWordCapacity


def unknown_line(word):
    return h.messages.fill("kUnknownKeywordText", word[:SHOWN])


# (name, arguments, exit code, the lines after the banner).
KEYWORDS = [
    ("BEGN", "BEGN", UNKNOWN, [(unknown_line("BEGN"), LIGHT_RED)]),
    ("ENDE", "ENDE", UNKNOWN, [(unknown_line("ENDE"), LIGHT_RED)]),
    ("no argument", "", 0, []),
    ("/?X", "/?X", UNKNOWN, [(unknown_line("/?X"), LIGHT_RED)]),
    ("BEGINX", "BEGINX", UNKNOWN, [(unknown_line("BEGINX"), LIGHT_RED)]),
    ("lower-case begn before END", "begn END", UNKNOWN, [(unknown_line("begn"), LIGHT_RED)]),
    ("a 200-character word", "W" * 200, UNKNOWN, [(unknown_line("W" * 200), LIGHT_RED)]),
]


def build_scenarios():
    out = []

    def add(name, steps, env=None, **options):
        d = h.dos_dir(len(out) + 1)
        out.append(Scenario(name, files=bbs.node_files(d, **options), steps=steps, env=env))

    for name, args, _, _ in KEYWORDS:
        add("word " + name, [setclk("11:05"), run("R1", args)], start=b"10\r\n50\r\n")
    add("lower-case begin", [setclk("10:50"), run("R1", "begin"), setclk("11:05"), run("R2", "end")])
    add("logged", [setclk("11:05"), run("R1", "ENDE")], env={"QUILLOG": "{DIR}\\QUIL.LOG"},
        start=b"10\r\n50\r\n")
    add("refusal", [setclk("11:05"), run("R1", "END")])
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


class Keywords(unittest.TestCase):
    maxDiff = None

    def test_each_word_shows_its_screen_and_exit_code(self):
        for name, _, exit_code, lines in KEYWORDS:
            with self.subTest(name):
                res = h.checked_result(self, BATCH, "word " + name)
                r = res.run("R1")
                shown = r.text_and_attrs()
                self.assertTrue(shown[0][0].startswith(BANNER), shown)
                self.assertEqual(shown[0][1], LIGHT_MAGENTA)
                self.assertEqual(shown[1:], lines)
                self.assertEqual(r.exit_code, exit_code)
                self.assertEqual(r.stdout_bytes, b"")
                # No file touched: every byte and date as before.
                h.assert_files(self, res, res.scenario.entries(), [])

    def test_a_keyword_in_lower_case_does_its_work(self):
        res = h.checked_result(self, BATCH, "lower-case begin")
        self.assertEqual(res.run("R1").exit_code, 0)
        self.assertEqual(res.run("R2").exit_code, 0)
        # The start time lower-case begin wrote, used up by lower-case end.
        self.assertTrue(res.files["QUIL3.DAT"].startswith(b"10\r\n50\r\n"), res.files["QUIL3.DAT"])
        self.assertIn(b"\r\nused ", res.files["QUIL3.DAT"])
        self.assertEqual(bbs.parse_config(res.files["CONFIG.SL2"])["time_word"], bbs.CONFIG_TIME_WORD + 15)

    def test_the_error_is_logged(self):
        res = h.checked_result(self, BATCH, "logged")
        self.assertEqual(res.run("R1").exit_code, UNKNOWN)
        log = res.files["QUIL.LOG"].decode("cp437")
        self.assertRegex(log, r"^\d{4}-\d\d-\d\d 11:05:\d\d node 0 ENDE exit 11: "
                         + re.escape(unknown_line("ENDE")) + "\r\n$")
        self.assertEqual(res.new_files(), ["QUIL.LOG"])
        self.assertEqual(res.changed_files(), [])


class NormalColourAfterARefusal(unittest.TestCase):
    def test_the_cleared_screen_is_in_the_normal_colour(self):
        r = h.checked_result(self, BATCH, "refusal").run("R1")
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.text_and_attrs()[0], (TEXT["kBeginFirstText"], LIGHT_RED))
        # The cells the refusal left blank, where DOS writes next.
        for row, column in ((0, 79), (2, 0), (3, 0), (24, 79)):
            self.assertEqual(r.attrs[row][column], NORMAL, (row, column))


class Batch(unittest.TestCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
