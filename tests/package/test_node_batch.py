"""The sample node batch file of the package, run on a DOS machine as a
sysop would install it: NODE.BAT and QUILMARK.COM as they come out of the
archive, the BBS in C:\\Snn\\SLBBS (node 1 in SLBBS\\NODE1, the data files
in SLBBS\\DATA), and a stand-in featured door (tests/dos/FEATURED.S) in
DOORS\\FEATURED that keeps the caller 15 minutes and leaves the current
directory changed. Only the drive paths of NODE.BAT are changed, from C:\\
to C:\\Snn\\, as a sysop changes them to suit the system.

    python3 tests/package/test_node_batch.py [--machine dosbox] [--com build/QUILMARK.COM]
                                                  [--tools build/dostools] [--keep]
"""

import ntpath
import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import package_support as ps  # noqa: E402
import harness as h  # noqa: E402
import bbsfiles as bbs  # noqa: E402

OPTIONS = None
BATCH = None
SCRATCH = None

CONFIG = "SLBBS\\NODE1\\CONFIG.SL2"
START_TIME = "SLBBS\\NODE1\\QUIL1.DAT"
USERS = "SLBBS\\DATA\\USER.SL2"
ALIASES = "SLBBS\\DATA\\ALIAS.SL2"
LOG = "SLBBS\\QUIL1.LOG"
TROUBLE_LOG = "SLBBS\\NODE1\\TROUBLE.LOG"
PLAYED = "DOORS\\FEATURED\\PLAYED.TXT"

CALLER = 2              # the caller's record in USER.SL2
USER_TIMES = [100, 200, 300]
CONFIG_TIME = 60
PLAY_MINUTES = 15       # what FEATURED.S keeps the caller


def placed_batch(text, dos_dir):
    """NODE.BAT with its drive paths moved below dos_dir (C:\\Snn)."""
    dir_name = ntpath.basename(dos_dir)
    out = re.sub(r"(?i)(C:|\bCD +)\\(?=\w)", lambda m: "%s\\%s\\" % (m.group(1), dir_name), text)
    for line in out.split("\r\n"):
        for m in re.finditer(r"(?i)(?:C:|\bCD +)\\(\w+)", line):
            if m.group(1).upper() != dir_name:
                raise AssertionError("a path the test did not move: %r" % line)
    return out


class Case:
    """A scenario built around the shipped NODE.BAT."""

    def __init__(self, name, clock="10:50:30", config=None, files=None):
        self.name, self.clock = name, clock
        self.config = dict(node=1, user_record=CALLER, time_word=CONFIG_TIME, delay_method=1)
        self.config.update(config or {})
        self.extra = dict(files or {})


CASES = [
    Case("15 minutes"),
    Case("caller record beyond USER.SL2", config=dict(user_record=9)),
    Case("CONFIG.SL2 of an old version", config=dict(version=199)),
    Case("start-time file cannot be written", files={START_TIME: h.DIRECTORY}),
]


def scenario(case, index, package, featured):
    dos_dir = h.dos_dir(index + 1)
    files = {
        "NODE.BAT": placed_batch(package["NODE.BAT"].decode("ascii"), dos_dir).encode("ascii"),
        "SLBBS\\QUILMARK.COM": package["QUILMARK.COM"],
        CONFIG: bbs.make_config(data_path=dos_dir + "\\SLBBS\\DATA\\", **case.config),
        USERS: bbs.make_record_file(USER_TIMES),
        ALIASES: bbs.make_record_file([bbs.pattern(256, 7), bbs.pattern(256, 8)], seed=200),
        "DOORS\\FEATURED\\FEATURED.EXE": featured,
    }
    files.update(case.extra)
    steps = [h.setdate(bbs.DAY), h.setclk(case.clock),
             h.raw("SET OLDPATH=%PATH%", "SET PATH={DIR}\\SLBBS;%PATH%", "CALL {DIR}\\NODE.BAT 1",
                   "SET PATH=%OLDPATH%", "SET OLDPATH=", "SET SLBBS=")]
    return h.Scenario(case.name, files=files, steps=steps)


def setUpModule():
    global BATCH, SCRATCH
    com, tools = h.built_door(OPTIONS)
    featured_path = os.path.join(tools, "FEATURED.COM")
    if not os.path.isfile(featured_path):
        raise unittest.SkipTest("%s missing: run `make dos-tools`" % featured_path)
    with open(featured_path, "rb") as f:
        featured = f.read()
    SCRATCH = tempfile.mkdtemp(prefix="quillmark-package-")
    archive = ps.Archive(com)
    try:
        if archive.code:
            raise RuntimeError("make_dist failed:\n" + archive.output)
        with archive.zip() as z:
            package = {name: z.read(name) for name in z.namelist()}
    finally:
        archive.close()
    shipped_com = os.path.join(SCRATCH, "QUILMARK.COM")
    with open(shipped_com, "wb") as f:
        f.write(package["QUILMARK.COM"])
    scenarios = [scenario(c, i, package, featured) for i, c in enumerate(CASES)]
    BATCH = h.module_batch(OPTIONS, scenarios, "NODE.BAT", com=shipped_com)


def tearDownModule():
    if SCRATCH:
        shutil.rmtree(SCRATCH, ignore_errors=True)


def before(case_name, name):
    return BATCH[case_name].scenario.files[name]


def after(case_name, name):
    return BATCH[case_name].files.get(name)


def log_lines(case_name, name=LOG):
    data = after(case_name, name)
    return [] if data is None else [l.strip() for l in data.decode("cp437").split("\r\n") if l.strip()]


def played(case_name):
    """((hour, minute) in, (hour, minute) out) of the stand-in door, or None."""
    data = after(case_name, PLAYED)
    if data is None or len(data) != 6:
        return None
    return tuple(data[0:2]), tuple(data[3:5])


def time_words(case_name):
    config = after(case_name, CONFIG)
    users = after(case_name, USERS)
    return (bbs.parse_config(config)["time_word"],
            [bbs.user_time_word(r) for r in bbs.parse_record_file(users)[2]])


class TheBatchFileRuns(unittest.TestCase):
    def test_every_scenario_ran_to_its_end(self):
        for case in CASES:
            with self.subTest(case.name):
                h.checked_result(self, BATCH, case.name)


class TheCallerGetsTheMinutesBack(unittest.TestCase):
    def test_minutes_in_the_featured_door_are_added_to_both_time_words(self):
        # (Across midnight the date moves on too, which FEATURED's moved
        # tick count does not do: test_end covers it.)
        for name, start in (("15 minutes", (10, 50)),):
            with self.subTest(name):
                user = USER_TIMES[CALLER - 1]
                # The log held BEGIN's line when END made its grant durable.
                logged = len(after(name, LOG).split(b"\r\n")[0]) + 2
                self.assertEqual(after(name, START_TIME), bbs.start_file(
                    *start, grant=(PLAY_MINUTES, CALLER, CONFIG_TIME, CONFIG_TIME + PLAY_MINUTES, user,
                                   user + PLAY_MINUTES), used=(bbs.DAY, "11:05"), log=logged))
                came_in, left = played(name)
                self.assertEqual(came_in, start)
                self.assertEqual(left, ((start[0] + (start[1] + PLAY_MINUTES) // 60) % 24,
                                        (start[1] + PLAY_MINUTES) % 60))
                expected_users = list(USER_TIMES)
                expected_users[CALLER - 1] += PLAY_MINUTES
                self.assertEqual(time_words(name), (CONFIG_TIME + PLAY_MINUTES, expected_users))
                # Quillmark's own two lines, and none of the batch file's.
                self.assertIsNone(after(name, TROUBLE_LOG))
                lines = log_lines(name)
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], r"^\S+ %02d:%02d:\d\d node 1 BEGIN done$" % start)
                self.assertRegex(lines[1], r" node 1 END granted %d record %d config %d>%d user %d>%d$" % (
                    PLAY_MINUTES, CALLER, CONFIG_TIME, CONFIG_TIME + PLAY_MINUTES,
                    USER_TIMES[CALLER - 1], USER_TIMES[CALLER - 1] + PLAY_MINUTES))

    def test_nothing_but_the_two_time_words_changes(self):
        name = "15 minutes"
        config = bbs.with_config_field(after(name, CONFIG), "time_word", CONFIG_TIME)
        self.assertEqual(config, before(name, CONFIG))
        users = bytearray(after(name, USERS))
        _, offset, _ = bbs.parse_record_file(bytes(users))
        struct.pack_into("<H", users, offset + (CALLER - 1) * 256 + bbs.USER_TIME_WORD, USER_TIMES[CALLER - 1])
        self.assertEqual(bytes(users), before(name, USERS))
        self.assertEqual(after(name, ALIASES), before(name, ALIASES))


# (scenario, the line NODE.BAT logs, whether END ran, what Quillmark's
# own lines before it say)
TROUBLE = [
    ("caller record beyond USER.SL2", "Node 1: USER.SL2 or ALIAS.SL2 read or write failed", True,
     [r" node 1 BEGIN done$", r" node 1 END exit 2: READ Error \d+ on file \S+USER\.SL2 I/O error \d+$"]),
    ("CONFIG.SL2 of an old version", "Node 1: QUILMARK BEGIN failed, no time given back", False,
     [r" node 1 BEGIN exit 1: Version mismatch -- Please run CONFIG program$"]),
    ("start-time file cannot be written", "Node 1: QUILMARK BEGIN failed, no time given back", False,
     [r" node 1 BEGIN runtime error \d+ on QUIL1\.DAT$"]),
]


class TroubleIsLoggedAndNothingIsWritten(unittest.TestCase):
    def test_each_exit_code_takes_its_branch(self):
        for name, line, _, door_lines in TROUBLE:
            with self.subTest(name):
                # The batch file's line in the node's own file, Quillmark's
                # alone in QUILLOG's.
                self.assertEqual(log_lines(name, TROUBLE_LOG), [line])
                lines = log_lines(name)
                self.assertEqual(len(lines), len(door_lines), lines)
                for got, pattern in zip(lines, door_lines):
                    self.assertRegex(got, pattern)
                self.assertEqual(after(name, CONFIG), before(name, CONFIG))
                self.assertEqual(after(name, USERS), before(name, USERS))

    def test_the_caller_still_plays_the_door(self):
        for name, _, _, _ in TROUBLE:
            with self.subTest(name):
                self.assertIsNotNone(played(name), "the featured door did not run")

    def test_a_failed_begin_leaves_no_start_time(self):
        self.assertNotIn(START_TIME, BATCH["CONFIG.SL2 of an old version"].files)
        self.assertIs(after("start-time file cannot be written", START_TIME), h.DIRECTORY)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
