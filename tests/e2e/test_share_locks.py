"""End-to-end: QUILMARK.COM END while another node on the same DOS holds
a BBS file for real, on a machine whose DOS enforces sharing (its class
says `sharing_enforced`: MS-DOS with SHARE); elsewhere the module is
skipped, since nothing there would refuse the door.

The other node is OTHERNOD (tests/dos): it opens the file itself and
either locks a region of it (AH=5Ch: the caller's record, the header, the
whole of CONFIG.SL2; at once, or once the door's first transfers went
through) or keeps it open read/write, deny write.  DOS and SHARE refuse
the door's transfers or its open, not the helper: OTHERNOD only counts
what DOS answered the door (AX, and the extended error of AH=59h behind
it) and lets go after the door's N-th refused try, or never.  The door
must wait each hold out as it waits out any other node, grant once, or
give up after 121 passes with the same report as for any held file.

The node is that of test_held_files (bbsfiles.node_files): the caller on
record 2, a start time of 10:50 and END at 11:05, 15 minutes.  Every
scenario counts guest time in instructions, so 121 pauses of 9 ticks take
a few seconds.  On such a slow machine SHARE's own tries before it
refuses take ticks too: OTHERNOD counts them (REFUSAL_TICKS), and the
door's own waits are the spans less those.

    python3 tests/e2e/test_share_locks.py --machine msdos --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import test_held_files as held  # noqa: E402
from harness import BANNER, BLINKING_LIGHT_RED, LIGHT_MAGENTA, NORMAL, RUNTIME_ERROR  # noqa: E402

OPTIONS = None
RESULTS = {}        # scenario name -> (ScenarioResult, its DOS directory)
MACHINE = None

USER_FILE = held.USER_FILE
CALLER_RECORD = bbs.record_position(bbs.USERS, bbs.CALLER)   # 268
ACCESS_DENIED = 5
LOCK_VIOLATION = 33      # behind a transfer into a locked region
SHARING_VIOLATION = 32   # behind an open against another open's deny mode


class othernod(held.watcher):
    program, marker, report = "OTHERNOD", "NODE", "NODE.TXT"


def counts(refused_reads=0, refused_writes=0, refused_opens=0, passed_reads=0, passed_writes=0):
    return dict(held.counts(refused_reads, refused_writes, passed_reads, passed_writes),
                REFUSED_OPENS=refused_opens)


# ---------------------------------------------------------------- tables

# Held a few tries, then let go: END waits and grants once.  (name,
# OTHERNOD's hold, what DOS answered behind AX=5, the counts, the door's
# opens of the file.)
WAITED = [
    ("the caller's record locked, its read refused 3 times",
     "%s LOCK %d 256 3" % (USER_FILE, CALLER_RECORD), LOCK_VIOLATION, counts(3, 0, 0, 2, 1)),
    ("the caller's record locked after the read, its write refused twice",
     "%s LOCK %d 256 AFTER 2 2" % (USER_FILE, CALLER_RECORD), LOCK_VIOLATION, counts(0, 2, 0, 2, 1)),
    ("USER.SL2's header locked, its read refused 3 times",
     "%s LOCK 0 12 3" % USER_FILE, LOCK_VIOLATION, counts(3, 0, 0, 2, 1)),
    ("USER.SL2 open deny-write, the door's open refused 3 times",
     "%s DENYWRITE 3" % USER_FILE, SHARING_VIOLATION, counts(0, 0, 3, 2, 1)),
]

# Held for good: 121 refused passes, then the door gives up.  (name, hold,
# what DOS answered behind AX=5, delay method, the counts, the screen (the
# scenario's DOS directory for {DIR}), the exit code.)
GIVEN_UP = [
    ("USER.SL2's header locked for good", "%s LOCK 0 12 FOREVER" % USER_FILE, LOCK_VIOLATION, 1,
     counts(refused_reads=held.PASSES),
     [("{BANNER}", LIGHT_MAGENTA), ("READ Error 5 on file {DIR}\\DATA\\USER.SL2", LIGHT_MAGENTA),
      ("I/O Error Code = 5", LIGHT_MAGENTA)], 2),
    ("ALIAS.SL2's header locked for good", "DATA\\ALIAS.SL2 LOCK 0 12 FOREVER", LOCK_VIOLATION,
     held.NO_PAUSE, counts(refused_reads=held.PASSES),
     [("{BANNER}", LIGHT_MAGENTA), ("READ Error 5 on file {DIR}\\DATA\\ALIAS.SL2", LIGHT_MAGENTA),
      ("I/O Error Code = 5", LIGHT_MAGENTA)], 2),
    ("USER.SL2 open deny-write for good", "%s DENYWRITE FOREVER" % USER_FILE, SHARING_VIOLATION, 1,
     counts(refused_opens=held.PASSES),
     [("The USER.SL2 file could not be opened!", BLINKING_LIGHT_RED), ("I/O Error Code = 5", NORMAL)],
     0),
]

# CONFIG.SL2's transfers are fail-stop: one refusal ends the door with the
# runtime-error line.  (name, hold, the counts.)
FAIL_STOP = [
    ("CONFIG.SL2 locked, its read refused", "CONFIG.SL2 LOCK 0 6858 FOREVER", counts(1, 0, 0, 0, 0)),
    ("CONFIG.SL2 locked after its read, its write refused", "CONFIG.SL2 LOCK 0 6858 AFTER 1 FOREVER",
     counts(0, 1, 0, 1, 0)),
]


def scenario_groups():
    """[(label, [(name, hold, delay method)])]: one machine start each, the
    scenarios that wait a minute each in a start of their own."""
    minute = [(c[0], c[1], c[3]) for c in GIVEN_UP if c[3] != held.NO_PAUSE]
    quick = ([(c[0], c[1], 1) for c in WAITED] + [(c[0], c[1], c[3]) for c in GIVEN_UP
                                                  if c[3] == held.NO_PAUSE]
             + [(c[0], c[1], 1) for c in FAIL_STOP])
    groups = [("test_share_locks %d" % (i + 1), [case]) for i, case in enumerate(minute)]
    return groups + [("test_share_locks quick", quick)]


def scenario_names():
    return [c[0] for c in WAITED + GIVEN_UP + FAIL_STOP]


def setUpModule():
    global MACHINE
    MACHINE = held.watched_machine(othernod, OPTIONS)
    if not MACHINE.sharing_enforced:
        raise unittest.SkipTest("%s enforces no sharing (no SHARE): another node's lock or "
                                "deny mode refuses nothing there" % MACHINE.name)
    RESULTS.update(held.run_watched(scenario_groups(), othernod, OPTIONS, MACHINE,
                                    scenario_names(), figures))


def figures(report):
    """One line of what the other node saw DOS answer the door, for the log."""
    span = held.span
    return ("DOS answered AX=%s, extended error %s; refused %d opens, %d reads, %d writes; "
            "passed %d reads, %d writes; released %d+%d; ticks: wait %s (%d inside DOS), "
            "to close %s, close to exit %s" % (
                report["REFUSED_AX"], report["REFUSED_EXTENDED"], report["REFUSED_OPENS"],
                report["REFUSED_READS"], report["REFUSED_WRITES"], report["PASSED_READS"],
                report["PASSED_WRITES"], report["MUX_RELEASES"], report["IDLE_CALLS"],
                span(report, "FIRST_REFUSED", "RESUMED"), report["REFUSAL_TICKS"],
                span(report, "FIRST_REFUSED", "CLOSE"), span(report, "CLOSE", "EXIT")))


# ---------------------------------------------------------------- checks

class SharedFileCase(held.WatchedCase):
    results, step = RESULTS, othernod

    def assert_answered(self, report, extended):
        """DOS refused every try alike: AX=5, with `extended` behind it;
        the other node's own calls all went through."""
        self.assertEqual((report["REFUSED_AX"], report["REFUSED_EXTENDED"], report["OTHER_ANSWERS"]),
                         (ACCESS_DENIED, extended, 0))
        self.assertEqual(report["OWN_ERRORS"], 0, report)

    def door_wait(self, report, since, until):
        """Ticks between two moments, less those SHARE took inside the
        refused calls in between."""
        return held.ticks(report, since, until) - report["REFUSAL_TICKS"]

    def assert_released(self, report, pauses):
        """Every refused try was followed by a pause of 9 ticks that gave
        the time slices away."""
        least, most = held.pause_window(pauses)
        self.assertTrue(least <= self.door_wait(report, "FIRST_REFUSED", "RESUMED") <= most, report)
        self.assertEqual(report["MUX_RELEASES"], 0 if MACHINE.multiplex_release else 1, report)
        released = report["MUX_RELEASES"] if MACHINE.multiplex_release else report["IDLE_CALLS"]
        self.assertGreaterEqual(released, pauses, report)


class WaitedOut(SharedFileCase):
    def test_the_door_waits_and_grants_once(self):
        for name, _, extended, want in WAITED:
            with self.subTest(name):
                res, r, report, _ = self.result(name)
                self.assertEqual(len(r.lines()), 1, r.lines())
                self.assertTrue(r.lines()[0].startswith(BANNER), r.lines())
                self.assertEqual((r.exit_code, r.stdout_bytes), (0, b""))
                self.assertEqual({k: report[k] for k in want}, want)
                self.assertEqual((report["OPENS"], report["CLOSES"], report["RELEASED"]), (1, 1, 1))
                self.assert_answered(report, extended)

                files = res.scenario.entries()
                files["CONFIG.SL2"] = bbs.with_config_field(
                    files["CONFIG.SL2"], "time_word", bbs.CONFIG_TIME_WORD + held.MINUTES)
                word = bbs.user_time_word(bbs.record_of(files[USER_FILE], bbs.CALLER))
                files[USER_FILE] = bbs.with_user_time_word(files[USER_FILE], bbs.CALLER,
                                                           word + held.MINUTES)
                h.assert_files(self, res, files, held.BOTH_FILES)

    def test_every_refused_try_pauses_9_ticks(self):
        for name, _, _, want in WAITED:
            with self.subTest(name):
                _, _, report, _ = self.result(name)
                self.assert_released(report, want["REFUSED_READS"] + want["REFUSED_WRITES"]
                                     + want["REFUSED_OPENS"])


class GivenUp(SharedFileCase):
    def test_121_passes_then_the_report(self):
        for name, _, extended, _, want, screen, code in GIVEN_UP:
            with self.subTest(name):
                res, r, report, dos_dir = self.result(name)
                shown = [(text.replace("{DIR}", dos_dir), colour) for text, colour in screen]
                if shown[0][0] == "{BANNER}":
                    self.assertTrue(r.lines()[0].startswith(BANNER), r.lines())
                    shown[0] = (r.lines()[0], shown[0][1])
                self.assertEqual(r.text_and_attrs(), shown)
                self.assertEqual((r.exit_code, r.stdout_bytes), (code, b""))
                self.assertEqual({k: report[k] for k in want}, want)
                self.assertEqual(report["RELEASED"], 0)
                self.assertIsNone(report["RESUMED_TICK"])
                self.assert_answered(report, extended)
                h.assert_unwritten(self, res)

    def test_the_wait_and_the_exit_pause(self):
        for name, _, _, method, _, _, _ in GIVEN_UP:
            with self.subTest(name):
                _, _, report, _ = self.result(name)
                if method == held.NO_PAUSE:
                    self.assertLess(self.door_wait(report, "FIRST_REFUSED", "EXIT"), 9, report)
                    self.assertEqual((report["MUX_RELEASES"], report["IDLE_CALLS"]), (0, 0))
                    continue
                # A pause after every refused pass, the last one too, then
                # the exit pause after the explanation.
                least, most = held.pause_window(held.PASSES)
                exit_least, exit_most = held.pause_window(1, held.EXIT_PAUSE)
                self.assertTrue(least + exit_least <= self.door_wait(report, "FIRST_REFUSED", "EXIT")
                                <= most + exit_most, report)


class FailStop(SharedFileCase):
    def test_one_refusal_ends_the_door_with_the_runtime_error(self):
        for name, _, want in FAIL_STOP:
            with self.subTest(name):
                res, r, report, _ = self.result(name)
                self.assertEqual(len(r.lines()), 1, r.lines())
                self.assertTrue(r.lines()[0].startswith(BANNER), r.lines())
                self.assertEqual(r.exit_code, ACCESS_DENIED)
                m = RUNTIME_ERROR.match(r.stdout)
                self.assertIsNotNone(m, r.stdout)
                self.assertEqual(m.group(1), "%03d" % ACCESS_DENIED)
                self.assertEqual({k: report[k] for k in want}, want)
                self.assertEqual(report["OPENS"], 1)
                self.assert_answered(report, LOCK_VIOLATION)
                self.assertLess(held.ticks(report, "FIRST_REFUSED", "EXIT"), 9, report)
                h.assert_unwritten(self, res)


class Machines(SharedFileCase):
    def test_every_scenario_ran_to_the_end(self):
        self.assert_every_scenario_ran(scenario_names())


if __name__ == "__main__":
    h.run_unittest_module(__name__)
