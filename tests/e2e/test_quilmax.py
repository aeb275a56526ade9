"""End-to-end: QUILMAX, the most minutes one END grants, on a DOS machine.

A node of a small BBS (bbsfiles.node_files), the caller in since 00:00
and END at 11:05: a stay of 665 minutes.  For each value of QUILMAX, CHECK
and then END: END grants up to the cap and CHECK and the log give both
figures ("granted 60 of 665"); a value that is no whole number from 1 to
1440 caps nothing, and CHECK and the log say it was ignored.

    python3 tests/e2e/test_quilmax.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from harness import NORMAL, Scenario, run, setclk  # noqa: E402

OPTIONS = None
BATCH = None

STAY = 665
LOG = "QUIL.LOG"

# (QUILMAX as set, minutes END grants, what the log and CHECK add).
VALUES = [
    ("1", 1, "capped"),
    ("60", 60, "capped"),
    ("1440", STAY, ""),
    ("0", STAY, "ignored"),
    ("1441", STAY, "ignored"),
    ("-5", STAY, "ignored"),
    ("60X", STAY, "ignored"),
    ("", STAY, ""),  # SET QUILMAX= : not set
]


def build_scenarios():
    out = []
    for value, _, _ in VALUES:
        d = h.dos_dir(len(out) + 1)
        out.append(Scenario("QUILMAX=" + value, files=bbs.node_files(d, start=b"0\r\n0\r\n"),
                            steps=[setclk("11:05"), run("C1", "CHECK"), run("E1", "END")],
                            env={"QUILMAX": value, "QUILLOG": "{DIR}\\" + LOG}))
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


class Cap(unittest.TestCase):
    maxDiff = None

    def test_end_grants_up_to_the_cap_and_says_so(self):
        for value, granted, note in VALUES:
            with self.subTest(QUILMAX=value):
                res = h.checked_result(self, BATCH, "QUILMAX=" + value)
                figures = "%d of %d" % (granted, STAY) if note == "capped" else "%d" % granted
                ignored = "; QUILMAX %s ignored" % value if note == "ignored" else ""
                check = res.run("C1")
                self.assertEqual(check.exit_code, 0)
                self.assertEqual(check.text_and_attrs()[-1],
                                 ("END now: grants %s minutes%s" % (figures, ignored), NORMAL))
                end = res.run("E1")
                self.assertEqual(end.exit_code, 0)
                self.assertEqual(len(end.text_and_attrs()), 1, end.text_and_attrs())
                config = bbs.parse_config(res.files["CONFIG.SL2"])
                self.assertEqual(config["time_word"], bbs.CONFIG_TIME_WORD + granted)
                user = bbs.user_time_word(bbs.record_of(res.files["DATA\\USER.SL2"], bbs.CALLER))
                self.assertEqual(user, bbs.USER_TIME_WORDS[bbs.CALLER - 1] + granted)
                log = res.files[LOG].decode("cp437")
                self.assertRegex(log, r"^\d{4}-\d\d-\d\d 11:05:\d\d node 3 END granted %s record 2 "
                                 r"config \d+>\d+ user \d+>\d+%s\r\n$" % (figures, re.escape(ignored)))


class Batch(unittest.TestCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
