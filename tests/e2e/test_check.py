"""End-to-end: QUILMARK CHECK on a DOS machine, the sysop's dry run of END.

A node of a small BBS (bbsfiles.node_files): CONFIG.SL2 of node 3 in the
node's directory C:\\Snn, USER.SL2 and ALIAS.SL2 in C:\\Snn\\DATA\\, the
caller on record 2.  What the sysop sees: END's facts on the screen, what
END would do now, and an exit code that tells a batch file whether END
would grant; and every byte and every file date of the node as it was.

    python3 tests/e2e/test_check.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
from messages import TEXT  # noqa: E402
from harness import (  # noqa: E402
    BANNER, BLINKING_LIGHT_RED, LIGHT_BLUE, LIGHT_MAGENTA, LIGHT_RED, NORMAL, Scenario, run, setclk, setdate)

OPTIONS = None
BATCH = None

# The exit codes a batch file reads after CHECK.
GRANTS = 0
WOULD_REFUSE = 7
FILE_REPORT = 2

END_NOW = "END now:"


LOOKED = ("CONFIG.SL2 looked for as CONFIG.SL2", NORMAL)


def files_line(start, data):
    """Every name END opens after CONFIG.SL2, as it builds them."""
    return ("Files .\\%s, %sUSER.SL2, %sALIAS.SL2" % (start, data, data), NORMAL)


def head(d, event=0, delay=1):
    """CHECK's first lines: where CONFIG.SL2 was looked for, its facts, the
    caller's, and the names of the files END goes on to open."""
    return [LOOKED, ("CONFIG.SL2 read: node 3, data %s\\DATA\\" % d, NORMAL),
            ("Caller's record 2, time %d, event flag %d, multitasker 0, delay method %d"
             % (bbs.CONFIG_TIME_WORD, event, delay), NORMAL),
            files_line("QUIL3.DAT", d + "\\DATA\\")]


USER_LINE = "USER.SL2 record size 256, records 3, caller's time 220, ALIAS.SL2 read"
UNDATED = (TEXT["kCheckUndatedText"], NORMAL)
DATED = ("Start date %s" % bbs.DAY, NORMAL)
GRANT = (15, 2, 60, 75, 220, 235)
BEGIN_FIRST = [(TEXT["kBeginFirstText"], LIGHT_RED), (TEXT["kBeginFirstText2"], LIGHT_RED)]

# (name, node_files options, steps before CHECK, exit code, the lines
# after the banner as a function of the scenario's directory; and the
# files made read-only, when given).
CASES = [
    ("END would grant 15", {"start": b"10\r\n50\r\n"}, [setclk("11:05:20")], GRANTS,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED, (USER_LINE, NORMAL),
                ("END now: grants 15 minutes", NORMAL)]),
    ("after a real BEGIN", {}, [setdate(bbs.DAY), setclk("10:50"), run("B1", "BEGIN"), setclk("11:05:20")],
     GRANTS,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), DATED, (USER_LINE, NORMAL),
                ("END now: grants 15 minutes", NORMAL)]),
    ("across midnight, delay method 2", {"start": b"23\r\n50\r\n", "delay_method": 2},
     [setclk("00:10:00")], GRANTS,
     lambda d: head(d, delay=2) + [
                ("QUIL3.DAT holds 23 50, time now 00:10:00", NORMAL), UNDATED, (USER_LINE, NORMAL),
                ("END now: grants 20 minutes", NORMAL)]),
    ("no ALIAS.SL2", {"start": b"10\r\n50\r\n", "aliases": None}, [setclk("11:05:20")], GRANTS,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED,
                ("USER.SL2 record size 256, records 3, caller's time 220, no ALIAS.SL2", NORMAL),
                ("END now: grants 15 minutes", NORMAL)]),
    # Used up by its END: a second END would ask for BEGIN.
    ("a start time used up", {"start": bbs.start_file(10, 50, grant=GRANT, used=(bbs.DAY, "11:05"))},
     [setdate(bbs.DAY), setclk("11:20:00")], WOULD_REFUSE,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:20:00", NORMAL), DATED,
                ("Start time used up by END on %s at 11:05" % bbs.DAY, NORMAL), (END_NOW, NORMAL)]
     + BEGIN_FIRST),
    # A grant a power cut left unfinished: END would finish it, then ask
    # for BEGIN; CHECK only shows it.
    ("an unfinished grant", {"start": bbs.start_file(10, 50, grant=GRANT)},
     [setdate(bbs.DAY), setclk("11:20:00")], WOULD_REFUSE,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:20:00", NORMAL), DATED,
                ("Unfinished grant 15, record 2, config 60>75, user 220>235: END finishes it", NORMAL), (END_NOW, NORMAL)] + BEGIN_FIRST),
    ("a start two days old", {"start": bbs.start_file(10, 50)},
     [setdate("2026-12-24"), setclk("11:05:00")], WOULD_REFUSE,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:00", NORMAL), DATED, (END_NOW, NORMAL),
                (TEXT["kStaleStartText"], LIGHT_BLUE)]),
    ("no BEGIN", {}, [setclk("11:05")], WOULD_REFUSE,
     lambda d: head(d) + [ (END_NOW, NORMAL)] + BEGIN_FIRST),
    ("a start hour of 24", {"start": b"24\r\n0\r\n"}, [setclk("11:05:20")], WOULD_REFUSE,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 24 0, time now 11:05:20", NORMAL), (END_NOW, NORMAL)] + BEGIN_FIRST),
    ("an event due", {"start": b"10\r\n50\r\n", "event_pending": 1}, [setclk("11:05")], WOULD_REFUSE,
     lambda d: head(d, event=1) + [(END_NOW, NORMAL),
                (TEXT["kEventPendingText"], LIGHT_BLUE)]),
    ("no USER.SL2", {"start": b"10\r\n50\r\n", "users": None}, [setclk("11:05:20")], WOULD_REFUSE,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED, (END_NOW, NORMAL),
                (TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (h.messages.io_error_line(2), NORMAL)]),
    ("ALIAS.SL2 with only its header", {"start": b"10\r\n50\r\n", "aliases": bbs.make_record_file([])},
     [setclk("11:05:20")], FILE_REPORT,
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED,
                (h.messages.file_report(True, 100, d + "\\DATA\\ALIAS.SL2"), NORMAL),
                (h.messages.io_error_line(100), NORMAL)]),
    # A data path without its backslash: the names DOS was given show it.
    ("a data path without its backslash", {"start": b"10\r\n50\r\n", "data_path": "{DIR}\\DATA"},
     [setclk("11:05:20")], WOULD_REFUSE,
     lambda d: [LOOKED, ("CONFIG.SL2 read: node 3, data %s\\DATA" % d, NORMAL), head(d)[2],
                files_line("QUIL3.DAT", d + "\\DATA"),
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED, (END_NOW, NORMAL),
                (TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (h.messages.io_error_line(2), NORMAL)]),
    ("one minute", {"start": b"11\r\n4\r\n"}, [setclk("11:05:20")], GRANTS,
     lambda d: head(d) + [("QUIL3.DAT holds 11 4, time now 11:05:20", NORMAL), UNDATED, (USER_LINE, NORMAL),
                          ("END now: grants 1 minute", NORMAL)]),
]

NO_CONFIG = [LOOKED, (END_NOW, NORMAL), (TEXT["kConfigMissingText"], BLINKING_LIGHT_RED)]

# END opens CONFIG.SL2 and USER.SL2 for writing: a read-only one is END's
# refusal, and CHECK says so (where the machine can make the file).
READ_ONLY = [
    ("CONFIG.SL2 read-only", ["CONFIG.SL2"], lambda d: NO_CONFIG),
    ("USER.SL2 read-only", ["DATA\\USER.SL2"],
     lambda d: head(d) + [
                ("QUIL3.DAT holds 10 50, time now 11:05:20", NORMAL), UNDATED, (END_NOW, NORMAL),
                (TEXT["kUserMissingText"], BLINKING_LIGHT_RED), (h.messages.io_error_line(5), NORMAL)]),
]


def build_scenarios():
    out = []
    for name, options, steps, _, _ in CASES:
        d = h.dos_dir(len(out) + 1)
        out.append(Scenario(name, files=bbs.node_files(d, **options),
                            steps=list(steps) + [run("C1", "CHECK")]))
    for name, readonly, _ in READ_ONLY:
        d = h.dos_dir(len(out) + 1)
        out.append(Scenario(name, files=bbs.node_files(d, start=b"10\r\n50\r\n"), readonly=readonly,
                            steps=[setclk("11:05:20"), run("C1", "CHECK")]))
    d = h.dos_dir(len(out) + 1)
    files = bbs.node_files(d, start=b"10\r\n50\r\n")
    del files["CONFIG.SL2"]
    out.append(Scenario("no CONFIG.SL2", files=files, steps=[setclk("11:05"), run("C1", "check")]))
    # SLBBS mistyped (C:\\Snn\\BBS for C:\\Snn\\BB): both names looked for.
    d = h.dos_dir(len(out) + 1)
    files = bbs.node_files(d, start=b"10\r\n50\r\n")
    files["BBS\\CONFIG.SL2"] = files.pop("CONFIG.SL2")
    out.append(Scenario("SLBBS mistyped", files=files, env={"SLBBS": "{DIR}\\BB"},
                        steps=[setclk("11:05"), run("C1", "CHECK")]))
    # SLBBS one character past the 60 the door takes: cut short it would
    # name the BBS home HOME1 beside HOME10, another node's.
    d = h.dos_dir(len(out) + 1)
    files = bbs.node_files(d, start=b"10\r\n50\r\n")
    files[LONG_SLBBS_HOME + "\\CONFIG.SL2"] = files.pop("CONFIG.SL2")
    out.append(Scenario("SLBBS of 61 characters", files=files, env={"SLBBS": "{DIR}\\" + LONG_SLBBS_HOME + "0"},
                        steps=[setclk("11:05"), run("C1", "CHECK")]))
    return out


# C:\\Snn\\ and this make 60 characters.
LONG_SLBBS_HOME = "\\".join(["AAAAAAA"] * 6) + "\\HOME1"

setUpModule = h.door_batch_setup(__name__, build_scenarios)


class Check(unittest.TestCase):
    maxDiff = None

    def assert_check(self, name, exit_code, lines):
        res = h.checked_result(self, BATCH, name)
        r = res.run("C1")
        shown = r.text_and_attrs()
        self.assertTrue(shown and shown[0][0].startswith(BANNER), shown)
        self.assertEqual(shown[0][1], LIGHT_MAGENTA)
        after = shown[1:]
        if exit_code == FILE_REPORT:   # the report's explanation follows it
            after = after[:len(lines)]
        self.assertEqual(after, lines)
        self.assertEqual(r.exit_code, exit_code)
        self.assertEqual(r.stdout_bytes, b"")
        # Not a byte, not a file date of the node changed; only the start
        # time BEGIN wrote before CHECK is new.
        before = res.scenario.entries()
        if any(isinstance(s, run) and s.tag == "B1" for s in res.scenario.steps):
            self.assertEqual(res.new_files(), ["QUIL3.DAT"])
            self.assertEqual(res.changed_files(), [])
        else:
            h.assert_files(self, res, before, [])

    def test_check_shows_what_end_would_do_and_changes_nothing(self):
        for name, _, _, exit_code, lines in CASES:
            with self.subTest(name):
                self.assert_check(name, exit_code, lines(BATCH[name].dos_dir))

    def test_a_read_only_file_is_ends_refusal(self):
        for name, _, lines in READ_ONLY:
            with self.subTest(name):
                self.assert_check(name, WOULD_REFUSE, lines(BATCH[name].dos_dir))

    def test_without_config_sl2_the_refusal_is_shown_under_end_now(self):
        self.assert_check("no CONFIG.SL2", WOULD_REFUSE, NO_CONFIG)

    def test_a_mistyped_slbbs_shows_both_names_looked_for(self):
        d = BATCH["SLBBS mistyped"].dos_dir
        self.assert_check("SLBBS mistyped", WOULD_REFUSE,
                          [("CONFIG.SL2 looked for as CONFIG.SL2, then %s\\BB\\CONFIG.SL2" % d, NORMAL)]
                          + NO_CONFIG[1:])


    def test_an_slbbs_too_long_to_take_whole_is_not_used(self):
        self.assert_check("SLBBS of 61 characters", WOULD_REFUSE,
                          [NO_CONFIG[0], ("SLBBS not used: longer than 60 characters", NORMAL)] + NO_CONFIG[1:])


class Batch(unittest.TestCase):
    def test_the_machine_ran_every_scenario_to_the_end(self):
        h.assert_every_scenario_ran(self, BATCH)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
