"""End-to-end: QUILMARK.COM on a DOS machine, END on damaged or unusual BBS record
files (USER.SL2, ALIAS.SL2).

The node of test_end (bbsfiles.node_files): data in C:\\Snn\\DATA\\, the
caller on record 2, a start time of 10:50 and END at 11:05.  A record
transfer that cannot be made ends the door with the READ report naming the
file, the I/O error explained at exit and exit code 2, and leaves every
file unwritten; a USER.SL2 that cannot be opened is the blinking message
and its DOS error number; headers the door can live with give the grant.

    python3 tests/e2e/test_record_files.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import TEXT, file_report, io_error_line, screen_lines  # noqa: E402
from harness import (  # noqa: E402
    BANNER, BLINKING_LIGHT_RED, LIGHT_MAGENTA, NORMAL, Scenario, raw, run, setclk, setdate)

OPTIONS = None
BATCH = None

USER_FILE = "DATA\\USER.SL2"
ALIAS_FILE = "DATA\\ALIAS.SL2"
USER_NOT_OPENED = TEXT["kUserMissingText"]
# The advice's written lines (the empty line after them leaves no text).
ADVICE_100 = screen_lines("kAdviceForCorruptFile")[:-1]
START = b"10\r\n50\r\n"
MINUTES = 15

DIRTY = raw("CLS", "ECHO Left over from the BBS menu")
STEPS = [DIRTY, setdate(bbs.DAY), setclk("11:05"), run("E1", "END")]

USERS = bbs.USERS                       # 12 + 3 x 256 bytes
RECORD_2_END = bbs.HEADER_SIZE + 2 * bbs.USER_RECORD_SIZE
BOTH = ["CONFIG.SL2", USER_FILE]
# The explanation at exit pauses about a quarter of a second; delay method 3
# (no pause) saves that in all but the first case of each table.
NO_PAUSE = 3


# ---------------------------------------------------------------- tables

# A transfer the door cannot make: (name, node_files options, the file the
# report names (under DATA\), its error number).
FATAL = [
    ("caller's record past the end", {"user_record": 4, "delay_method": 1}, "USER.SL2", 100),
    ("caller's record cut short", {"users": USERS[:RECORD_2_END - 1]}, "USER.SL2", 100),
    ("record 100000", {"user_record": 100000}, "USER.SL2", 100),
    ("USER.SL2 of 11 bytes", {"users": USERS[:11]}, "USER.SL2", 100),
    ("empty USER.SL2", {"users": b""}, "USER.SL2", 100),
    ("ALIAS.SL2 of 267 bytes", {"aliases": bbs.ALIASES[:267]}, "ALIAS.SL2", 100),
    ("ALIAS.SL2 with its header only", {"aliases": bbs.ALIASES[:12]}, "ALIAS.SL2", 100),
    ("ALIAS.SL2 of 11 bytes", {"aliases": bbs.ALIASES[:11]}, "ALIAS.SL2", 100),
    # Records that no DOS position reaches, or that would lie over the
    # header: refused before any transfer.
    ("record number 0", {"user_record": 0}, "USER.SL2", 25),
    ("record number -1", {"user_record": -1}, "USER.SL2", 25),
    ("record number -2147483648", {"user_record": -2147483648}, "USER.SL2", 25),
    ("record number 2147483647", {"user_record": 2147483647}, "USER.SL2", 25),
    ("header data offset 0", {"users": bbs.with_header(USERS, data_offset=0)}, "USER.SL2", 25),
    ("header data offset 11", {"users": bbs.with_header(USERS, data_offset=11)}, "USER.SL2", 25),
    ("header data offset -256", {"users": bbs.with_header(USERS, data_offset=-256)}, "USER.SL2",
     25),
]

# USER.SL2 not opened: (name, node_files options, read-only files, DOS
# error number of the open).
NOT_OPENED = [
    # Opened for reading and writing: DOS refuses a read-only file with 5.
    ("USER.SL2 read-only", {"delay_method": 1}, [USER_FILE], 5),
    ("data directory missing", {"data_path": "{DIR}\\NODATA\\"}, [], 3),
    ("data path empty, no USER.SL2 in the node directory", {"data_path": ""}, [], 2),
]

# Headers and files the door lives with: (name, node_files options,
# read-only files, the record that gets the minutes (None: none does), the
# files END writes).
GRANTED = [
    ("ALIAS.SL2 of exactly 268 bytes", {"aliases": bbs.ALIASES[:268], "delay_method": 1}, [], 2,
     BOTH),
    ("ALIAS.SL2 read-only", {}, [ALIAS_FILE], 2, BOTH),
    ("records after a gap of 88 bytes",
     {"users": bbs.make_record_file([110, 220, 330], data_offset=100)}, [], 2, BOTH),
    ("header data offset 12", {"users": bbs.with_header(USERS, data_offset=12)}, [], 2, BOTH),
    ("220-byte records hold the time word",
     {"users": bbs.make_record_file([110, 220, 330], record_size=220)}, [], 2, BOTH),
    # No whole time word in the record: only CONFIG.SL2's word is written.
    ("219-byte records end inside it",
     {"users": bbs.make_record_file([b"\x01" * 219] * 3, record_size=219)}, [], None,
     ["CONFIG.SL2"]),
    # No time word either: a write of no bytes is never made (DOS would
    # cut the file there).
    ("record size 0", {"users": bbs.with_header(USERS, record_size=0)}, [], None,
     ["CONFIG.SL2"]),
    ("data path relative to the node directory", {"data_path": "DATA\\"}, [], 2, BOTH),
    ("caller's record the last bytes of the file", {"users": USERS[:RECORD_2_END]}, [], 2, BOTH),
]


def build_scenarios():
    out = []

    def add(name, options, readonly=()):
        options = dict(dict(delay_method=NO_PAUSE), **options)
        files = bbs.node_files(h.dos_dir(len(out) + 1), start=START, **options)
        out.append(Scenario(name, files=files, steps=STEPS, readonly=readonly))

    for name, options, _, _ in FATAL:
        add("fatal " + name, options)
    for name, options, readonly, _ in NOT_OPENED:
        add("not opened " + name, options, readonly)
    for name, options, readonly, _, _ in GRANTED:
        add("granted " + name, options, readonly)
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


# ---------------------------------------------------------------- checks

class RecordFileCase(unittest.TestCase):
    maxDiff = None

    def result(self, name):
        return h.checked_result(self, BATCH, name)

    def dos_name(self, res, name):
        """The full DOS name of a file of the scenario's data directory."""
        return "%s\\DATA\\%s" % (res.dos_dir, name)


class FatalTransfers(RecordFileCase):
    def test_read_report_explanation_and_exit_code_2(self):
        for name, _, file_name, code in FATAL:
            with self.subTest(name):
                res = self.result("fatal " + name)
                r = res.run("E1")
                shown = r.text_and_attrs()
                self.assertTrue(shown and shown[0][0].startswith(BANNER), shown)
                want = [shown[0][0],
                        file_report(True, code, self.dos_name(res, file_name)),
                        io_error_line(code)]
                if code == 100:
                    want += ADVICE_100
                # Neither the report nor the explanation sets a colour: all
                # in the banner's, one line after the other.
                self.assertEqual(shown, [(line, LIGHT_MAGENTA) for line in want])
                self.assertEqual(r.rows(), list(range(len(want))))
                # The advice for 100 ends with an empty line.
                self.assertEqual(r.cursor, (len(want) + (1 if code == 100 else 0), 0))
                self.assertEqual(r.exit_code, 2)
                self.assertEqual(r.stdout_bytes, b"")
                self.assertEqual(r.term_type, 0)
                h.assert_unwritten(self, res)


class UserFileNotOpened(RecordFileCase):
    def test_blinking_message_then_the_dos_error_number(self):
        for name, _, readonly, code in NOT_OPENED:
            with self.subTest(name):
                res = self.result("not opened " + name)
                r = res.run("E1")
                self.assertEqual(r.text_and_attrs(),
                                 [(USER_NOT_OPENED, BLINKING_LIGHT_RED),
                                  (io_error_line(code), NORMAL)])
                self.assertEqual(r.rows(), [0, 1])
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(r.stdout_bytes, b"")
                h.assert_unwritten(self, res)


class HeadersTheDoorLivesWith(RecordFileCase):
    def test_the_grant_goes_through(self):
        for name, _, _, record, written in GRANTED:
            with self.subTest(name):
                res = self.result("granted " + name)
                r = res.run("E1")
                shown = r.text_and_attrs()
                self.assertEqual(len(shown), 1, shown)
                self.assertTrue(shown[0][0].startswith(BANNER))
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(r.stdout_bytes, b"")

                want = bbs.after_grant(res.scenario.entries(), MINUTES, (bbs.DAY, "11:05"),
                                       record=record or bbs.CALLER)
                # The start time used up in its file, beside the records.
                h.assert_files(self, res, want, sorted(written + ["QUIL3.DAT"]))

    def test_the_record_after_the_gap_is_the_one_credited(self):
        res = self.result("granted records after a gap of 88 bytes")
        after = res.files[USER_FILE]
        words = [bbs.user_time_word(after[100 + i * 256:100 + (i + 1) * 256]) for i in range(3)]
        self.assertEqual(words, [110, 220 + MINUTES, 330])


class Batch(RecordFileCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
