"""End-to-end: DOS names on a DOS machine, the cases of tests/dos_names.table.

Lower-case data paths and QUILLOG values, a drive without a backslash, a
drive the machine does not have, and every reserved device name with and
without an extension and in a directory, each in a node directory of its
own (bbsfiles.node_files): the door's exit code, the BBS files, where the
log line went and the screen, as the table says for this machine.  The
host's unit test (tests/unit/dos_names_test.cpp) expects the same answers
of the simulated PC and the native binary.

    python3 tests/e2e/test_dos_names.py --machine freedos --com build/QUILMARK.COM --tools build/dostools
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from harness import Scenario, run, setclk  # noqa: E402

OPTIONS = None
BATCH = None

TABLE = os.path.join(h.REPO, "tests", "dos_names.table")
NAMES_HEADER = os.path.join(h.REPO, "platform", "host", "host_dos_names.h")
START = b"10\r\n50\r\n"
MINUTES = 15


def dos_devices():
    """The reserved device names, from their one home in the host backends."""
    with open(NAMES_HEADER, encoding="ascii") as f:
        body = re.search(r"kDeviceNames\[\] = \{(.*?)\};", f.read(), re.S)
    return re.findall(r'"([^"]+)"', body.group(1))


class Case:
    """One line of the table (see its head)."""

    def __init__(self, line, number):
        columns = [c.strip() for c in line.split("|")]
        if len(columns) < 5:
            raise ValueError("tests/dos_names.table:%d: fewer than five columns" % number)
        self.setting, self.keyword, exit_code, self.files, log = columns[:5]
        self.exit_code = int(exit_code)
        self.screen = columns[5:]
        self.variable, _, self.value = self.setting.partition("=")
        words = log.split()
        self.device = words[1] if words[0] == "device" else None
        if self.device:
            self.log = words[2] if len(words) > 2 else self.device
        else:
            self.log = None if log == "-" else log
        if self.files not in ("credited", "kept") or self.variable not in ("data", "QUILLOG", "SLBBS"):
            raise ValueError("tests/dos_names.table:%d: %r" % (number, line))

    @property
    def name(self):
        return "%s %s" % (self.setting, self.keyword)


def read_table(path=TABLE):
    """(the cases in order, {machine: the device names it has when fewer})."""
    cases, devices = [], {}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("devices "):
                words = line.split()
                devices[words[1]] = set(words[2:])
            else:
                cases.append(Case(line, number))
    return cases, devices


CASES, FEWER_DEVICES = read_table()


def filled(text, dos_dir):
    return (text.replace("{DIR}", dos_dir).replace("{dir}", dos_dir.lower()).replace("{n}", dos_dir[-2:])
            .replace("{banner}", h.messages.BANNER).replace("{start}", "10 50").replace("{now}", "11:05:00"))


def build_scenarios():
    out = []
    for n, case in enumerate(CASES, 1):
        d = h.dos_dir(n)
        value = filled(case.value, d)
        options = {"start": START}
        if case.variable == "data":
            options["data_path"] = value
        files = bbs.node_files(d, **options)
        env = {}
        if case.variable != "data":
            env[case.variable] = value
        if case.variable == "SLBBS":
            files["HOME\\CONFIG.SL2"] = files.pop("CONFIG.SL2")
        out.append(Scenario(case.name, files=files, steps=[setclk("11:05"), run("R1", case.keyword)], env=env))
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


def expected(case, machine):
    """(screen lines, the file the log line lands in or None) of a case on
    the machine, by the table."""
    devices = FEWER_DEVICES.get(machine, set(dos_devices()))
    if case.device and case.device not in devices:
        return ["{banner}"], case.log
    return case.screen, None if case.device else case.log


# The grant END writes into the start-time file: 15 minutes for the
# caller of record 2, CONFIG.SL2's word 60 and the caller's 220 (then the
# log's size and the check).
GRANT_LINE = "\r\ngrant %d record %d config 60>75 user 220>235 log " % (MINUTES, bbs.CALLER)


def credited(files, config_name):
    want = dict(files)
    config = want[config_name]
    want[config_name] = bbs.with_config_field(config, "time_word", bbs.parse_config(config)["time_word"] + MINUTES)
    users = want["DATA\\USER.SL2"]
    word = bbs.user_time_word(bbs.record_of(users, bbs.CALLER))
    want["DATA\\USER.SL2"] = bbs.with_user_time_word(users, bbs.CALLER, word + MINUTES)
    return want


class DosNames(unittest.TestCase):
    maxDiff = None

    def test_each_name_as_the_table_says(self):
        machine = BATCH.machine.name
        for case in CASES:
            with self.subTest(case.name):
                res = h.checked_result(self, BATCH, case.name)
                r = res.run("R1")
                screen, log = expected(case, machine)
                self.assertEqual(r.exit_code, case.exit_code)
                self.assertEqual(r.lines(), [filled(line, res.dos_dir) for line in screen])
                want = res.scenario.entries()
                if case.files == "credited":
                    want = credited(want, "HOME\\CONFIG.SL2" if case.variable == "SLBBS" else "CONFIG.SL2")
                    # END used the start time up: its grant and the mark in the file.
                    start = res.files.get("QUIL3.DAT", b"").decode("cp437")
                    self.assertIn(GRANT_LINE, start)
                    self.assertRegex(start, r"\r\nused \d+-\d+-\d+ 11:05 check \d+\r\n")
                    want["QUIL3.DAT"] = res.files["QUIL3.DAT"]
                if log:
                    self.assertRegex(res.files.get(log, b"").decode("cp437"), r"\A[^\r\n]* node 3 END [^\r\n]*\r\n\Z")
                    want[log] = res.files[log]
                h.assert_files(self, res, want)

    def test_every_scenario_ran(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
