"""End-to-end: QUILMARK.COM on a DOS machine, the banner and BEGIN.

What the sysop and the caller see: the local screen (text and colours), the
exit code the BBS gets, the node's start-time file, standard output (where
the runtime-error line goes) and the BBS files left as they were.

    python3 tests/e2e/test_begin.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import random
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import TEXT, screen_lines  # noqa: E402
from harness import (  # noqa: E402
    BANNER, BLINKING_LIGHT_RED, DIRECTORY, LIGHT_MAGENTA, NORMAL, RUNTIME_ERROR, Scenario, raw, run,
    setclk, setdate)

OPTIONS = None
BATCH = None

NOT_OPENED = TEXT["kConfigMissingText"]
MISMATCH = TEXT["kVersionMismatchText"]

CONFIG3 = bbs.make_config(node=3)

# Text left on the caller's screen before the door runs: the door must
# clear it.
DIRTY = raw("ECHO Left over from the BBS menu", "ECHO Press a key to go on")


def scenario(name, files=None, steps=(), **kw):
    return Scenario(name, files=files, steps=[DIRTY] + list(steps), **kw)


# ---------------------------------------------------------------- tables

# Only the banner: (name, arguments).  CONFIG.SL2 is there, and must be
# neither needed nor touched.  Any other word is an error
# (test_keywords.py).
BANNER_ONLY = [
    ("no argument", ""),
]

# The keywords and a line each: (name, arguments).
HELP = [
    ("/?", "/?"),
    ("HELP", "HELP"),
    ("lower-case help, more words", "help END"),
]

# BEGIN writes the node's start time: (name, config, clock, arguments,
# start-time file name, its bytes).
START_TIMES = [
    ("begin", CONFIG3, "09:05", "begin", "QUIL3.DAT", bbs.start_file(9, 5)),
    ("Begin", CONFIG3, "09:05", "Begin", "QUIL3.DAT", bbs.start_file(9, 5)),
    ("bEgIn", CONFIG3, "09:05", "bEgIn", "QUIL3.DAT", bbs.start_file(9, 5)),
    ("BEGIN extra args", CONFIG3, "09:05", "BEGIN extra args", "QUIL3.DAT", bbs.start_file(9, 5)),
    ("node 12", bbs.make_config(node=12), "10:50", "BEGIN", "QUIL12.DAT", bbs.start_file(10, 50)),
    ("node -1", bbs.make_config(node=-1), "10:50", "BEGIN", "QUIL-1.DAT", bbs.start_file(10, 50)),
    ("node 0", bbs.make_config(node=0), "12:00", "BEGIN", "QUIL0.DAT", bbs.start_file(12, 0)),
    # QUIL32767 is one character too long for DOS, which cuts it.
    ("node 32767", bbs.make_config(node=32767), "01:09", "BEGIN", "QUIL3276.DAT",
     bbs.start_file(1, 9)),
    ("node -1234", bbs.make_config(node=-1234), "01:09", "BEGIN", "QUIL-123.DAT",
     bbs.start_file(1, 9)),
    ("midnight", CONFIG3, "00:00", "BEGIN", "QUIL3.DAT", bbs.start_file(0, 0)),
    ("last minute", CONFIG3, "23:59", "BEGIN", "QUIL3.DAT", bbs.start_file(23, 59)),
    ("seconds ignored", CONFIG3, "14:07:30", "BEGIN", "QUIL3.DAT", bbs.start_file(14, 7)),
    ("event pending", bbs.make_config(node=3, event_pending=1), "09:05", "BEGIN",
     "QUIL3.DAT", bbs.start_file(9, 5)),
    ("version 200", bbs.make_config(node=3, version=200), "09:05", "BEGIN",
     "QUIL3.DAT", bbs.start_file(9, 5)),
    ("version 32767", bbs.make_config(node=3, version=32767), "09:05", "BEGIN",
     "QUIL3.DAT", bbs.start_file(9, 5)),
]

# Where CONFIG.SL2 is found: (name, files, SLBBS or None, start-time file, bytes).
# The start-time file is always written in the current directory.
FINDING = [
    ("SLBBS without backslash", {"BBS\\CONFIG.SL2": bbs.make_config(node=5)},
     "{DIR}\\BBS", "QUIL5.DAT", bbs.start_file(9, 5)),
    ("SLBBS with backslash", {"BBS\\CONFIG.SL2": bbs.make_config(node=5)},
     "{DIR}\\BBS\\", "QUIL5.DAT", bbs.start_file(9, 5)),
    ("current directory wins", {"CONFIG.SL2": CONFIG3, "BBS\\CONFIG.SL2": bbs.make_config(node=5)},
     "{DIR}\\BBS", "QUIL3.DAT", bbs.start_file(9, 5)),
]

# CONFIG.SL2 not found, or found and not opened: (name, files, SLBBS or
# None, read-only files).
NOT_OPENED_CASES = [
    ("nowhere, SLBBS unset", {}, None, ()),
    ("SLBBS names a directory without it", {"BBS\\USER.SL2": b"x"}, "{DIR}\\BBS", ()),
    ("a directory named CONFIG.SL2", {"CONFIG.SL2": DIRECTORY}, None, ()),
    ("only in a subdirectory, SLBBS unset", {"BBS\\CONFIG.SL2": CONFIG3}, None, ()),
    # Opened for reading and writing, deny none: a read-only file refuses.
    ("read-only CONFIG.SL2", {"CONFIG.SL2": CONFIG3}, None, ("CONFIG.SL2",)),
]

# An unusable CONFIG.SL2: (name, CONFIG.SL2 bytes, SLBBS or None).
MISMATCHES = [
    ("6857 bytes", bbs.make_config(node=3, size=6857), None),
    ("6859 bytes", bbs.make_config(node=3, size=6859), None),
    ("empty", b"", None),
    ("version 199", bbs.make_config(node=3, version=199), None),
    ("version -5", bbs.make_config(node=3, version=-5), None),
    ("version 0", bbs.make_config(node=3, version=0), None),
    ("version -32768", bbs.make_config(node=3, version=-32768), None),
]
MISMATCH_VIA_SLBBS = ("version 199 through SLBBS", bbs.make_config(node=3, version=199))

# The start-time file cannot be created: (name, what stands in its place,
# read-only).
CREATE_FAILS = [
    ("directory QUIL3.DAT", DIRECTORY, False),
    ("read-only QUIL3.DAT", b"7\r\n30\r\n", True),
]


# Random bytes of the right size: some versions pass, some do not.
RANDOM_CONFIGS = [("random CONFIG.SL2 %d" % seed, random.Random(seed).randbytes(bbs.CONFIG_SIZE))
                  for seed in range(1, 9)]


# The display the door finds: (name, mode VIDMODE sets, the state the door
# must leave: None keeps the one it found).  A text mode stays as it is,
# whatever its number; a graphics mode becomes 80-column colour text.
# Mode 55h is the S3 BIOS's 132 by 25 text; a machine without it is skipped.
COLOUR_TEXT_80 = (0x03, 80, 0, 25)
VIDEO_MODES = [
    ("monochrome text", 7, None),
    ("132-column text", 0x55, None),
    ("graphics 13h", 0x13, COLOUR_TEXT_80),
    ("graphics 13h, screen kept", 0x93, COLOUR_TEXT_80),
]


def video_state(data):
    """VIDSTATE's record: (mode, columns, active page, rows)."""
    return tuple(data) if data is not None and len(data) == 4 else None


def start_time_file(node):
    """The name DOS gives QUIL<node>.DAT: it cuts a name to 8 characters."""
    return ("QUIL%d" % node)[:8] + ".DAT"


def build_scenarios():
    out = []
    for name, args in BANNER_ONLY:
        out.append(scenario("banner " + name, {"CONFIG.SL2": CONFIG3}, [run("R1", args)]))
    for name, args in HELP:
        out.append(scenario("help " + name, {"CONFIG.SL2": CONFIG3}, [run("R1", args)]))
    # A text mode the BIOS reports with bit 7 set ("screen not cleared"):
    # 40 columns set by VIDMODE 129, put back to 80 after the run.
    out.append(scenario("banner in 40 columns", {"CONFIG.SL2": CONFIG3},
                        [raw("C:\\BIN\\VIDMODE 129"), run("R1", ""), raw("C:\\BIN\\VIDMODE 3")]))
    for name, mode, _ in VIDEO_MODES:
        out.append(scenario("video " + name, {"CONFIG.SL2": CONFIG3},
                            [raw("C:\\BIN\\VIDMODE %d" % mode, "C:\\BIN\\VIDSTATE BEFORE.BIN"), run("R1", "END"),
                             raw("C:\\BIN\\VIDSTATE AFTER.BIN", "C:\\BIN\\VIDMODE 3")]))
    for name, config, clock, args, _, _ in START_TIMES:
        out.append(scenario("start " + name, {"CONFIG.SL2": config},
                            [setdate(bbs.DAY), setclk(clock), run("R1", args)]))
    out.append(scenario("second BEGIN", {"CONFIG.SL2": CONFIG3},
                        [setdate(bbs.DAY), setclk("10:50"), run("R1", "BEGIN"), setclk("11:05"), run("R2", "BEGIN")]))
    out.append(scenario("older and longer file replaced",
                        {"CONFIG.SL2": CONFIG3, "QUIL3.DAT": b"12\r\n34\r\nold tail\r\n\x1a"},
                        [setdate(bbs.DAY), setclk("09:05"), run("R1", "BEGIN")]))
    for name, files, slbbs, _, _ in FINDING:
        out.append(scenario("find " + name, files, [setdate(bbs.DAY), setclk("09:05"), run("R1", "BEGIN")],
                            env={"SLBBS": slbbs} if slbbs else None))
    for name, files, slbbs, readonly in NOT_OPENED_CASES:
        out.append(scenario("missing " + name, files, [setdate(bbs.DAY), setclk("09:05"), run("R1", "BEGIN")],
                            env={"SLBBS": slbbs} if slbbs else None, readonly=readonly))
    for name, config, _ in MISMATCHES:
        out.append(scenario("mismatch " + name, {"CONFIG.SL2": config}, [run("R1", "BEGIN")]))
    out.append(scenario("mismatch " + MISMATCH_VIA_SLBBS[0],
                        {"BBS\\CONFIG.SL2": MISMATCH_VIA_SLBBS[1]}, [run("R1", "BEGIN")],
                        env={"SLBBS": "{DIR}\\BBS"}))
    for name, thing, readonly in CREATE_FAILS:
        out.append(scenario("create " + name, {"CONFIG.SL2": CONFIG3, "QUIL3.DAT": thing},
                            [setdate(bbs.DAY), setclk("09:05"), run("R1", "BEGIN")],
                            readonly=["QUIL3.DAT"] if readonly else ()))
    for name, config in RANDOM_CONFIGS:
        out.append(scenario(name, {"CONFIG.SL2": config}, [setdate(bbs.DAY), setclk("09:05"), run("R1", "BEGIN")]))
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios, helpers=("VIDMODE", "VIDSTATE"))


# ---------------------------------------------------------------- checks

class DoorCase(unittest.TestCase):
    maxDiff = None

    def result(self, name):
        return h.checked_result(self, BATCH, name, completed=False)

    def assert_banner_line(self, r, text_and_attr):
        text, attr = text_and_attr
        self.assertTrue(text.startswith(BANNER), text)
        self.assertEqual(attr, LIGHT_MAGENTA)

    def assert_banner_only(self, r):
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assert_banner_line(r, shown[0])

    def assert_quiet(self, r):
        """Nothing on standard output, and a normal end."""
        self.assertEqual(r.stdout_bytes, b"")
        self.assertEqual(r.term_type, 0)

    def assert_files(self, res, new=None):
        """The directory holds what it held, plus `new` ({name: bytes})."""
        h.assert_files(self, res, dict(res.scenario.entries(), **(new or {})))


class BannerOnly(DoorCase):
    def test_other_keywords_show_the_banner_and_do_nothing(self):
        for name, _ in BANNER_ONLY:
            with self.subTest(name):
                res = self.result("banner " + name)
                r = res.run("R1")
                self.assert_banner_only(r)
                self.assertEqual(r.exit_code, 0)
                self.assert_quiet(r)
                self.assert_files(res)

    def test_help_shows_every_keyword_in_the_normal_colour(self):
        # The help's lines, the empty one that ends the text left out.
        lines = screen_lines("kHelpText")[:-1]
        for name, _ in HELP:
            with self.subTest(name):
                res = self.result("help " + name)
                r = res.run("R1")
                shown = r.text_and_attrs()
                self.assert_banner_line(r, shown[0])
                self.assertEqual(shown[1:], [(line, NORMAL) for line in lines])
                self.assertEqual(r.exit_code, 0)
                self.assert_quiet(r)
                self.assert_files(res)
        self.assertEqual([line.split()[0] for line in lines],
                         ["BEGIN", "END", "CHECK", "REPORT", "HELP", "SLBBS=", "QUILLOG=", "QUILMAX="])

    def test_a_text_mode_with_the_do_not_clear_bit_is_kept(self):
        # In 40 columns the 62-character banner takes two rows, so the door
        # ends with the cursor on the third; a door that took 129 for a
        # graphics mode would have set 80-column mode 3 (cursor on the second).
        r = self.result("banner in 40 columns").run("R1")
        self.assertEqual(r.exit_code, 0)
        self.assertEqual(r.cursor[0], 2, r)
        self.assert_quiet(r)

    def test_a_text_mode_is_kept_and_a_graphics_mode_becomes_colour_text(self):
        for name, mode, want in VIDEO_MODES:
            with self.subTest(name):
                res = self.result("video " + name)
                before = video_state(res.files.get("BEFORE.BIN"))
                if before is None or before[0] != mode:
                    self.skipTest("%s cannot set mode %02Xh" % (BATCH.machine.name, mode))
                r = res.run("R1")
                self.assertEqual(r.exit_code, 0)
                self.assertEqual(video_state(res.files.get("AFTER.BIN")), want or before)

    def test_the_cleared_screen_keeps_the_colour_of_the_shell(self):
        r = self.result("banner no argument").run("R1")
        self.assertEqual(r.attrs[24][79], 0x07)
        self.assertEqual(r.attrs[3][0], 0x07)


class Begin(DoorCase):
    def test_start_time_file(self):
        for name, _, _, _, file_name, content in START_TIMES:
            with self.subTest(name):
                res = self.result("start " + name)
                r = res.run("R1")
                self.assertEqual(r.exit_code, 0)
                self.assert_banner_only(r)
                self.assert_quiet(r)
                self.assert_files(res, {file_name: content})

    def test_a_second_begin_replaces_the_first(self):
        res = self.result("second BEGIN")
        for tag in ("R1", "R2"):
            self.assertEqual(res.run(tag).exit_code, 0)
            self.assert_quiet(res.run(tag))
        self.assert_files(res, {"QUIL3.DAT": bbs.start_file(11, 5)})

    def test_an_older_longer_file_is_emptied_and_rewritten(self):
        res = self.result("older and longer file replaced")
        self.assertEqual(res.run("R1").exit_code, 0)
        self.assert_files(res, {"QUIL3.DAT": bbs.start_file(9, 5)})

    def test_config_found_through_slbbs(self):
        for name, _, _, file_name, content in FINDING:
            with self.subTest(name):
                res = self.result("find " + name)
                r = res.run("R1")
                self.assertEqual(r.exit_code, 0)
                self.assert_banner_only(r)
                self.assert_quiet(r)
                self.assert_files(res, {file_name: content})


class ConfigProblems(DoorCase):
    def test_config_not_found_or_not_opened(self):
        for name, _, _, readonly in NOT_OPENED_CASES:
            with self.subTest(name):
                res = self.result("missing " + name)
                r = res.run("R1")
                self.assertEqual(r.text_and_attrs(), [(NOT_OPENED, BLINKING_LIGHT_RED)])
                self.assertEqual(r.exit_code, 0)
                self.assert_quiet(r)
                self.assert_files(res)

    def test_version_mismatch(self):
        names = [m[0] for m in MISMATCHES] + [MISMATCH_VIA_SLBBS[0]]
        for name in names:
            with self.subTest(name):
                res = self.result("mismatch " + name)
                r = res.run("R1")
                shown = r.text_and_attrs()
                self.assertEqual(len(shown), 2, shown)
                self.assert_banner_line(r, shown[0])
                self.assertEqual(shown[1], (MISMATCH, LIGHT_MAGENTA))
                self.assertEqual(r.rows(), [0, 1])
                self.assertEqual(r.exit_code, 1)
                self.assert_quiet(r)
                self.assert_files(res)


class StartTimeFileProblems(DoorCase):
    def test_runtime_error_when_the_file_cannot_be_created(self):
        # The error number is what the machine's DOS answers a refused
        # create (MS-DOS: 5, access denied).
        refused = BATCH.machine.refused_create_error
        for name, thing, _ in CREATE_FAILS:
            with self.subTest(name):
                res = self.result("create " + name)
                r = res.run("R1")
                m = RUNTIME_ERROR.match(r.stdout)
                self.assertIsNotNone(m, "standard output: %r" % r.stdout)
                # A directory in the way may be opened first, to be written
                # in place: then DOS's access denied answers.
                allowed = {refused, 5} if thing is DIRECTORY else {refused}
                self.assertIn(int(m.group(1)), allowed)
                self.assertEqual(r.exit_code, int(m.group(1)))
                self.assertEqual(r.term_type, 0)
                self.assert_banner_only(r)
                self.assert_files(res)


class Robustness(DoorCase):
    def test_random_config_of_the_right_size(self):
        for name, config in RANDOM_CONFIGS:
            with self.subTest(name):
                res = self.result(name)
                r = res.run("R1")
                version, = struct.unpack_from("<h", config, 61)
                node, = struct.unpack_from("<h", config, 57)
                self.assert_quiet(r)
                if version >= 200:
                    self.assertEqual(r.exit_code, 0)
                    self.assert_banner_only(r)
                    self.assert_files(res, {start_time_file(node): bbs.start_file(9, 5)})
                else:
                    self.assertEqual(r.exit_code, 1)
                    self.assertEqual(r.lines()[1:], [MISMATCH])
                    self.assert_files(res)

    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
