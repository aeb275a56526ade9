"""End-to-end: QUILMARK.COM on a DOS machine, END, the time grant.

A node of a small BBS (bbsfiles.node_files): CONFIG.SL2 of node 3 in the
node's directory C:\\Snn, USER.SL2 and ALIAS.SL2 in C:\\Snn\\DATA\\, the
caller on record 2.  What the sysop and the caller see: the minutes added
to the time word of CONFIG.SL2 and of the caller's USER.SL2 record, every
other byte of both files as it was, the files END left alone unwritten
(their modification time), the local screen, the exit code and standard
output.

    python3 tests/e2e/test_end.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import TEXT, io_error_line  # noqa: E402
from harness import (  # noqa: E402
    BANNER, BLINKING_LIGHT_RED, DIRECTORY, LIGHT_BLUE, LIGHT_MAGENTA, LIGHT_RED, NORMAL,
    RUNTIME_ERROR, Scenario, raw, run, setclk, setdate, waitclk)

OPTIONS = None
BATCH = None

START_FILE = "QUIL3.DAT"
USER_FILE = "DATA\\USER.SL2"

BEGIN_FIRST = [(TEXT["kBeginFirstText"], LIGHT_RED), (TEXT["kBeginFirstText2"], LIGHT_RED)]
EVENT = [(TEXT["kEventPendingText"], LIGHT_BLUE)]
CLOCK_BEHIND = [(TEXT["kClockBehindText"], LIGHT_BLUE)]
CONFIG_NOT_OPENED = [(TEXT["kConfigMissingText"], BLINKING_LIGHT_RED)]
USER_NOT_OPENED = [(TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (io_error_line(2), NORMAL)]

# Text left on the caller's screen before the door runs, on a screen
# reset first: the shell's ECHO keeps the colours a refusal before it
# cleared the screen in, and the door takes its normal colour from there.
DIRTY = raw("CLS", "ECHO Left over from the BBS menu", "ECHO Press a key to go on")


def begin_end(start, end, end_day=bbs.DAY):
    return [setdate(bbs.DAY), setclk(start), run("B1", "BEGIN"), setdate(end_day), setclk(end),
            run("E1", "END")]


def end_at(clock):
    return [setdate(bbs.DAY), setclk(clock), run("E1", "END")]


def users_with_caller_word(word):
    return bbs.with_user_time_word(bbs.USERS, bbs.CALLER, word)


# ---------------------------------------------------------------- tables

# END grants: (name, options, steps, minutes granted, the start-time file
# afterwards as (hour, minute, start date, the date and the time of day
# END used it up on)).  The options are node_files', and these read here:
# "user_file", the USER.SL2 that gets the minutes (DATA\USER.SL2 when not
# given); "config_dir", where CONFIG.SL2 lies; "env"; "readonly";
# "no_config".
def grant(name, options, start, end, minutes, end_day=bbs.DAY):
    """BEGIN at start on bbs.DAY, END at end on end_day."""
    hour, minute = (int(x) for x in start.split(":")[:2])
    return (name, options, begin_end(start, end, end_day), minutes,
            (hour, minute, bbs.DAY, end_day, end[:5]))


GRANTS = [
    grant("10:50 to 11:05", {}, "10:50", "11:05", 15),
    grant("00:00 to 23:59", {}, "00:00", "23:59", 1439),
    grant("within one minute", {}, "14:07:05", "14:07:55", 0),
    grant("10:00:59 to 10:01:00", {}, "10:00:59", "10:01:00", 1),
    # A start dated the day before at a later time of day: across midnight.
    grant("23:50 to 00:10, across midnight", {}, "23:50", "00:10", 20, bbs.NEXT_DAY),
    # The machine's own clock runs across midnight between BEGIN and END,
    # carrying the day over as it does: DOSBox's hour reads 24 with the
    # date left as it was, FreeDOS and MS-DOS move the date on at the BIOS
    # midnight flag, DOSBox-X at the next get-time call.
    ("23:59:58 to 00:00:01, the clock running across midnight", {},
     [setdate(bbs.DAY), setclk("23:59:58"), run("B1", "BEGIN"), waitclk("+3"), run("E1", "END")],
     1, (23, 59, bbs.DAY, bbs.NEXT_DAY, "00:00")),
    grant("20:00 to 07:59 next morning", {}, "20:00", "07:59", 719, bbs.NEXT_DAY),
    grant("20:00 to 09:00 next morning", {}, "20:00", "09:00", 780, bbs.NEXT_DAY),
    # A file of two lines without a date (an older Quillmark's): END
    # rewrites it in place, its date line empty.
    ("start time written by hand", {"start": b" 8 o'clock\r\n\r\n\t5\r\n\x1a"}, end_at("09:00"),
     55, (8, 5, "", bbs.DAY, "09:00")),
    grant("node 12", {"node": 12}, "10:50", "11:05", 15),
    # The BBS home named by SLBBS holds CONFIG.SL2; the start time stays
    # in the node's directory.
    grant("CONFIG.SL2 through SLBBS", {"config_dir": "BBS\\", "env": {"SLBBS": "{DIR}\\BBS"}},
          "10:50", "11:05", 15),
    grant("caller on the first record", {"user_record": 1}, "10:50", "11:05", 15),
    grant("caller on the last record", {"user_record": 3}, "10:50", "11:05", 15),
    grant("ALIAS.SL2 missing", {"aliases": None}, "10:50", "11:05", 15),
    # The data path is used as stored: C:\Snn\DATA names C:\Snn\DATAUSER.SL2;
    # the USER.SL2 in C:\Snn\DATA\ is not the one.
    grant("data path without a backslash",
          {"data_path": "{DIR}\\DATA", "data_dir": "DATA", "aliases": None,
           "extra": {USER_FILE: bbs.USERS}, "user_file": "DATAUSER.SL2"},
          "10:50", "11:05", 15),
    # 200-byte records end before the time word at 218: only CONFIG.SL2's
    # word is written.
    grant("200-byte user records", {"users": bbs.make_record_file([1, 2, 3], record_size=200)},
          "10:50", "11:05", 15),
    # 300-byte records: only the time word moves, the rest of the record
    # and the next record stay put.
    grant("300-byte user records", {"users": bbs.make_record_file([110, 220, 330], record_size=300)},
          "10:50", "11:05", 15),
    grant("time words stop at 65535", {"time_word": 65530, "users": users_with_caller_word(65530)},
          "10:50", "11:05", 15),
    grant("a full user time word stays full", {"time_word": 100, "users": users_with_caller_word(65535)},
          "10:50", "11:05", 15),
    grant("a full configuration time word stays full",
          {"time_word": 65535, "users": users_with_caller_word(65521)}, "10:50", "11:05", 15),
]

# A second END with no BEGIN in between: the start time was used up by the
# first, the second asks for BEGIN and writes nothing.
SECOND_END = [setdate(bbs.DAY), setclk("10:00"), run("B1", "BEGIN"), setclk("10:20"), run("E1", "END"),
              setclk("10:45"), run("E2", "end")]

# END refuses and writes nothing: (name, options as above, steps, screen
# lines with their colours).  All exit with 0.
REFUSALS = [
    ("no start-time file", {}, end_at("11:05"), BEGIN_FIRST),
    ("no start-time file, event pending", {"event_pending": 1}, end_at("11:05"), BEGIN_FIRST),
    # BEGIN never writes these: the file is damaged.
    ("start hour 24", {"start": b"24\r\n0\r\n"}, end_at("11:05"), BEGIN_FIRST),
    ("start minute 60", {"start": b"10\r\n60\r\n"}, end_at("11:05"), BEGIN_FIRST),
    ("start hour -1", {"start": b"-1\r\n5\r\n"}, end_at("11:05"), BEGIN_FIRST),
    # A BEGIN cut off between its create and its close leaves these.
    ("empty start-time file", {"start": b""}, end_at("09:30"), BEGIN_FIRST),
    ("start-time file with the hour only", {"start": b"9\r\n"}, end_at("09:45"), BEGIN_FIRST),
    # Earlier in the day by less than 12 hours: a start time from an
    # earlier call.
    ("start time later than the clock", {"start": b"11\r\n30\r\n"}, end_at("11:05"), CLOCK_BEHIND),
    ("a directory named QUIL3.DAT", {"extra": {START_FILE: DIRECTORY}}, end_at("11:05"),
     BEGIN_FIRST),
    ("event pending", {"start": b"10\r\n50\r\n", "event_pending": 1}, end_at("11:05"), EVENT),
    ("event byte 255", {"start": b"10\r\n50\r\n", "event_pending": 255}, end_at("11:05"), EVENT),
    ("event pending, start-time file not a number", {"start": b"abc\r\n", "event_pending": 1},
     end_at("11:05"), EVENT),
    ("USER.SL2 missing", {"start": b"10\r\n50\r\n", "users": None, "aliases": None,
                          "extra": {"DATA": DIRECTORY}}, end_at("11:05"), USER_NOT_OPENED),
    ("USER.SL2 missing, ALIAS.SL2 there", {"start": b"10\r\n50\r\n", "users": None},
     end_at("11:05"), USER_NOT_OPENED),
    # Opened for reading and writing: a read-only file refuses.
    ("CONFIG.SL2 read-only", {"start": b"10\r\n50\r\n", "readonly": ["CONFIG.SL2"]},
     end_at("11:05"), CONFIG_NOT_OPENED),
    ("no CONFIG.SL2", {"start": b"10\r\n50\r\n", "no_config": True}, end_at("11:05"),
     CONFIG_NOT_OPENED),
]

# The clock set back inside the featured door: BEGIN wrote the start time,
# END grants nothing.  (name, steps).
SET_BACK = [
    ("10 minutes", begin_end("10:50", "10:40")),
    ("90 seconds", begin_end("10:50:30", "10:49:00")),
]

# A start-time file that is not numbers: runtime error 106 after the
# banner, nothing written.  (name, start-time file).
NOT_NUMBERS = [
    ("abc", b"abc\r\n"),
    ("minute not a number", b"10\r\nxyz\r\n"),
    ("hour with letters", b"1O\r\n50\r\n"),
]


# ---------------------------------------------------------------- scenarios

def _options(options):
    """node_files options, without the keys this module reads itself."""
    return {k: v for k, v in options.items()
            if k not in ("user_file", "readonly", "no_config", "config_dir", "env")}


def config_file(options):
    return options.get("config_dir", "") + "CONFIG.SL2"


def start_file(options):
    return "QUIL%d.DAT" % options.get("node", bbs.NODE)


def build_scenarios():
    out = []

    def add(name, options, steps):
        d = h.dos_dir(len(out) + 1)
        files = bbs.node_files(d, **_options(options))
        config = files.pop("CONFIG.SL2")
        if not options.get("no_config"):
            files[config_file(options)] = config
        out.append(Scenario(name, files=files, steps=[DIRTY] + list(steps),
                            env=options.get("env"), readonly=options.get("readonly", ())))

    for name, options, steps, _, _ in GRANTS:
        add("grant " + name, options, steps)
    add("second END from the same start", {}, SECOND_END)
    for name, options, steps, _ in REFUSALS:
        add("refuse " + name, options, steps)
    for name, steps in SET_BACK:
        add("set back " + name, {}, steps)
    for name, start in NOT_NUMBERS:
        add("numbers " + name, {"start": start}, end_at("11:05"))
    return out


setUpModule = h.door_batch_setup(__name__, build_scenarios)


# ---------------------------------------------------------------- checks

def credited(word, minutes):
    return min(word + minutes, 0xFFFF)


class DoorCase(unittest.TestCase):
    maxDiff = None

    def result(self, name):
        return h.checked_result(self, BATCH, name)

    def assert_banner_only(self, r):
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0][0].startswith(BANNER), shown)
        self.assertEqual(shown[0][1], LIGHT_MAGENTA)
        self.assertEqual(r.rows(), [0])

    def assert_quiet(self, r):
        self.assertEqual(r.stdout_bytes, b"")
        self.assertEqual(r.term_type, 0)


class Grant(DoorCase):
    def test_minutes_added_to_both_time_words_and_nothing_else(self):
        for name, options, steps, minutes, start_after in GRANTS:
            with self.subTest(name):
                res = self.result("grant " + name)
                for tag in [s.tag for s in steps if isinstance(s, run)]:
                    r = res.run(tag)
                    self.assertEqual(r.exit_code, 0, tag)
                    self.assert_quiet(r)
                    self.assert_banner_only(r)

                before = res.scenario.entries()
                want = dict(before)
                config_name = config_file(options)
                config = before[config_name]
                config_word = bbs.parse_config(config)["time_word"]
                want[config_name] = bbs.with_config_field(config, "time_word",
                                                          credited(config_word, minutes))
                user_file = options.get("user_file", USER_FILE)
                users = before[user_file]
                record = options.get("user_record", bbs.CALLER)
                record_size = bbs.parse_record_file(users)[0]
                user_word = credited_user = 0  # a record without the word: none in the grant
                if record_size >= bbs.USER_TIME_WORD + 2:
                    user_word = bbs.user_time_word(bbs.record_of(users, record))
                    credited_user = credited(user_word, minutes)
                    want[user_file] = bbs.with_user_time_word(users, record, credited_user)
                hour, minute, start_day, end_day, end_time = start_after
                want[start_file(options)] = bbs.start_file(
                    hour, minute, start_day,
                    grant=(minutes, record, config_word, credited(config_word, minutes),
                           user_word, credited_user),
                    used=(end_day, end_time))
                h.assert_files(self, res, want)
                self.assertEqual(len(res.files[config_name]), bbs.CONFIG_SIZE)
                # Both time words are written, even when the minutes are none;
                # a record without the word is not written at all.
                written = [config_name]
                if record_size >= bbs.USER_TIME_WORD + 2:
                    written.append(user_file)
                if "start" in options:
                    written.append(start_file(options))
                self.assertEqual(res.written_files(), sorted(written))

    def test_the_figures_of_the_first_grant(self):
        # 10:50 to 11:05 spelled out: 60 + 15 in CONFIG.SL2, 220 + 15 for
        # the caller, the other callers' 110 and 330 as they were.
        res = self.result("grant 10:50 to 11:05")
        self.assertEqual(bbs.parse_config(res.files["CONFIG.SL2"])["time_word"], 75)
        _, _, records = bbs.parse_record_file(res.files[USER_FILE])
        self.assertEqual([bbs.user_time_word(r) for r in records], [110, 235, 330])
        self.assertEqual(res.files[START_FILE].split(b"\r\n")[:5],
                         [b"10", b"50", bbs.DAY.encode(),
                          b"grant 15 record 2 config 60>75 user 220>235 log -1 check 56986",
                          b"used 2026-12-22 11:05 check 58675"])

    def test_a_second_end_asks_for_begin_and_writes_nothing(self):
        res = self.result("second END from the same start")
        self.assertEqual(res.run("E1").exit_code, 0)
        r = res.run("E2")
        self.assertEqual(r.text_and_attrs(), BEGIN_FIRST)
        self.assertEqual(r.exit_code, 0)
        self.assert_quiet(r)
        # The first END's 20 minutes only, and its file as it left it.
        self.assertEqual(bbs.parse_config(res.files["CONFIG.SL2"])["time_word"], 60 + 20)
        self.assertEqual(bbs.user_time_word(bbs.record_of(res.files[USER_FILE], 2)), 220 + 20)
        self.assertEqual(res.files[START_FILE], bbs.start_file(
            10, 0, grant=(20, 2, 60, 80, 220, 240), used=(bbs.DAY, "10:20")))

    def test_the_300_byte_record_keeps_its_tail(self):
        res = self.result("grant 300-byte user records")
        before = res.scenario.files[USER_FILE]
        after = res.files[USER_FILE]
        start = bbs.HEADER_SIZE + 300
        self.assertEqual(after[start + 256:start + 300], before[start + 256:start + 300])
        self.assertEqual(bbs.user_time_word(after[start:start + 300]), 235)


class Refusals(DoorCase):
    def test_refusals_write_nothing(self):
        for name, options, _, lines in REFUSALS:
            with self.subTest(name):
                res = self.result("refuse " + name)
                r = res.run("E1")
                self.assertEqual(r.text_and_attrs(), lines)
                # The screen was cleared first: the banner and the shell's
                # text are gone.
                self.assertEqual(r.rows(), list(range(len(lines))))
                self.assertEqual(r.cursor, (len(lines), 0))
                self.assertEqual(r.exit_code, 0)
                self.assert_quiet(r)
                h.assert_unwritten(self, res)

    def test_a_clock_set_back_inside_the_door_grants_nothing(self):
        for name, steps in SET_BACK:
            with self.subTest(name):
                res = self.result("set back " + name)
                self.assertEqual(res.run("B1").exit_code, 0)
                r = res.run("E1")
                self.assertEqual(r.text_and_attrs(), CLOCK_BEHIND)
                self.assertEqual(r.rows(), [0])
                self.assertEqual(r.exit_code, 0)
                self.assert_quiet(r)
                want = dict(res.scenario.entries())
                want[START_FILE] = bbs.start_file(10, 50)
                h.assert_files(self, res, want)
                # Only the start time BEGIN created: no file of the BBS was written.
                self.assertEqual(res.written_files(), [])

    def test_a_start_time_file_that_is_not_numbers_is_runtime_error_106(self):
        for name, _ in NOT_NUMBERS:
            with self.subTest(name):
                res = self.result("numbers " + name)
                r = res.run("E1")
                m = RUNTIME_ERROR.match(r.stdout)
                self.assertIsNotNone(m, "standard output: %r" % r.stdout)
                self.assertEqual(int(m.group(1)), 106)
                self.assertEqual(r.exit_code, 106)
                self.assertEqual(r.term_type, 0)
                self.assert_banner_only(r)
                h.assert_unwritten(self, res)


class Batch(DoorCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
