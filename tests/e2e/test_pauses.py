"""End-to-end: the pauses and the multitasker checks on a DOS machine.

PROBE.COM (`make probe`) is the door's own timing code with a measuring
entry: it prints on standard output what each multitasker check answered
("check INT 21 AX=2B01 -> AX=2BFF"), the kind it detected ("kind 0"), and
for each delay method and length one line "method M units U: ticks D
releases R multiplex X": the BIOS ticks from just before the call to just
after it, the DOS idle calls (INT 28h) and the multiplex releases (INT 2Fh
AX=1680h) the pause gave the time away with.  Where the machine's BIOS
raises the midnight flag, PROBE MIDNIGHT pauses across midnight with the
BIOS service and shows the DOS date after it.

The exit-time pause of the real door is timed by the DOS clock: ten ENDs
that explain a missing USER.SL2 at exit, then a stand-in door
(DUMMYDOR) that stamps the DOS time, with delay method 1 against method 3.

Some DOS versions answer 0 hundredths for good.  ZEROHUND (tests/dos)
plays one: resident, it zeroes the hundredths of every get-time answer.
Under it, each in a machine start of its own with a short timeout (a pause
that waits for the hundredths to move hangs it): the probe, END waiting out
a USER.SL2 that HOLDFILE holds for two reads, and the ten exit pauses.

    python3 tests/e2e/test_pauses.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import re
import struct
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from messages import TEXT, io_error_line  # noqa: E402
from harness import BANNER, DIRECTORY, Scenario, raw, run, setclk, setdate  # noqa: E402
from test_held_files import (held_end, holdfile, parse_report, pause_window,  # noqa: E402
                             ticks as ticks_between)

OPTIONS = None
BATCH = None
STILL = None             # scenario name -> its batch under ZEROHUND (0 hundredths for good)
HAVE_PROBE = False
HAVE_STAMP = False

CHECK = re.compile(r"check INT ([0-9A-F]{2}) AX=([0-9A-F]{4}) -> AX=([0-9A-F]{4})\r?$")
KIND = re.compile(r"kind (\d+)\r?$")
PAUSE = re.compile(r"method (\d+) units (-?\d+): ticks (-?\d+) releases (\d+) multiplex (\d+)\r?$")
DATE = re.compile(r"date (\d{4})-(\d{2})-(\d{2})\r?$")
HUNDREDTHS = re.compile(r"hundredths (\d+) (\d+) (\d+) (\d+)\r?$")
MACHINE = None           # the module's machine, from its command line
# The midnight pause: from 23:59:59 on the 28th of February of a leap year.
MIDNIGHT_FROM = ("2024-02-28", "23:59:59")
MIDNIGHT_DATE = (2024, 2, 29)

# The five checks in the order the door runs them, and when each would
# count as present (AX on return).  On a plain DOS machine (no multitasker)
# every one must say absent.
CHECKS = [
    ("DESQview", "21", "2B01", lambda ax: ax & 0xFF != 0xFF),
    ("Windows enhanced mode", "2F", "1600", lambda ax: ax & 0xFF not in (0x00, 0x80)),
    ("OS/2 (DOS version 20)", "21", "3000", lambda ax: ax & 0xFF == 0x14),
    ("Windows real or standard mode", "2F", "4680", lambda ax: ax == 0),
    ("DoubleDOS", "21", "E400", lambda ax: ax & 0xFF != 0),
]
METHODS_THAT_PAUSE = (0, 1, 2)
NO_CLOCK = 3
UNITS = (9, 4, 1)

# The exit-time pause: runs per scenario, the pause at exit in units.
EXIT_RUNS = 10
EXIT_PAUSE_UNITS = 4
SECONDS_PER_TICK = 0x10000 / 1193180.0     # 54.9 ms
USER_NOT_OPENED = [TEXT["kUserMissingText"], io_error_line(2)]

# Under ZEROHUND.  A start takes some seconds; a pause that waits for the
# hundredths never ends, and the machine is stopped after this.
STILL_TIMEOUT = 60
# END at 11:05 from 10:50 (test_held_files' node) while HOLDFILE refuses
# the first two reads of USER.SL2.
HELD = "USER.SL2 READ 2 33"
HELD_PAUSES = 2
HELD_MINUTES = 15
USER_FILE = "DATA\\USER.SL2"


def zerohund(arg=""):
    return h._Tool("ZEROHUND", arg)


def exit_pause_scenario(index, method):
    # USER.SL2 missing from an existing data directory: every END explains
    # the error 2 at exit and pauses there.
    files = bbs.node_files(h.dos_dir(index), users=None, aliases=None, start=b"9\r\n50\r\n",
                           delay_method=method, extra={"DATA": DIRECTORY, "STAMP": DIRECTORY})
    steps = [setclk("10:00:00")]
    steps += [run("E%02d" % i, "END") for i in range(1, EXIT_RUNS + 1)]
    # DUMMYDOR writes the DOS time into DUMMY.TXT of the current directory.
    steps.append(raw("CD {DIR}\\STAMP", "C:\\BIN\\DUMMYDOR > NUL", "CD {DIR}"))
    return Scenario("exit pause, method %d" % method, files=files, steps=steps)


def still_scenarios(probe):
    """The scenarios under ZEROHUND, each installing and standing it down;
    each runs alone, in C:\\S01."""
    out = []
    if probe is not None:
        out.append(Scenario("probe", files={"PROBE.COM": probe},
                            steps=[run("P1", program="PROBE.COM")]))
    out.append(Scenario("held record", files=bbs.node_files(h.dos_dir(1), start=b"10\r\n50\r\n",
                                                            delay_method=1),
                        steps=held_end(holdfile, HELD)))
    out.append(exit_pause_scenario(1, 1))
    for scenario in out:
        scenario.steps = [zerohund()] + scenario.steps + [zerohund("/END")]
    return out


def build_scenarios(probe, with_stamp):
    out = []
    if probe is not None:
        out.append(Scenario("probe", files={"PROBE.COM": probe},
                            steps=[run("P1", program="PROBE.COM")]))
        if MACHINE.midnight_flag:
            day, clock = MIDNIGHT_FROM
            out.append(Scenario("midnight", files={"PROBE.COM": probe},
                                steps=[setdate(day), setclk(clock),
                                       run("M1", "MIDNIGHT", program="PROBE.COM")]))
    if with_stamp:
        for method in (1, NO_CLOCK):
            out.append(exit_pause_scenario(len(out) + 1, method))
    return out


def setUpModule():
    global BATCH, STILL, HAVE_PROBE, HAVE_STAMP, MACHINE
    com, tools = h.built_door(OPTIONS)
    MACHINE = machines.machine(h.module_machine(OPTIONS))
    # PROBE.COM is built beside QUILMARK.COM.
    probe_path = os.path.join(os.path.dirname(com), "PROBE.COM")
    HAVE_PROBE = os.path.isfile(probe_path)
    HAVE_STAMP = os.path.isfile(os.path.join(tools, "DUMMYDOR.COM"))
    probe = None
    if HAVE_PROBE:
        with open(probe_path, "rb") as f:
            probe = f.read()
    scenarios = build_scenarios(probe, HAVE_STAMP)
    if not scenarios:
        raise unittest.SkipTest("PROBE.COM and DUMMYDOR.COM missing: run `make probe dos-tools`")
    batches = {None: lambda: h.module_batch(OPTIONS, scenarios, "test_pauses")}
    if HAVE_STAMP and os.path.isfile(os.path.join(tools, "ZEROHUND.COM")):
        for s in still_scenarios(probe):
            batches[s.name] = h.Batch([s], com=com, tools=tools, machine=MACHINE.name,
                                      timeout=STILL_TIMEOUT, label="test_pauses, 0 hundredths, " + s.name,
                                      keep=h.keep_drive(OPTIONS)).run
    results, errors = {}, []

    def start(name):
        try:
            results[name] = batches[name]()
        except Exception as e:  # raised below
            errors.append(e)
    threads = [threading.Thread(target=start, args=(name,)) for name in batches]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    BATCH = results.pop(None)
    STILL = results or None


def figure(text):
    print("[e2e] %s" % text, file=sys.stderr)


class ProbeCase(unittest.TestCase):
    maxDiff = None

    def probe_batch(self):
        return BATCH

    def probe_output(self):
        res = h.checked_result(self, self.probe_batch(), "probe")
        r = res.run("P1")
        lines = r.stdout.splitlines()
        checks = {}
        kind = None
        pauses = {}
        hundredths = None
        for line in lines:
            m = CHECK.match(line)
            if m:
                checks[(m.group(1), m.group(2))] = int(m.group(3), 16)
                continue
            m = KIND.match(line)
            if m:
                kind = int(m.group(1))
                continue
            m = HUNDREDTHS.match(line)
            if m:
                hundredths = [int(g) for g in m.groups()]
                continue
            m = PAUSE.match(line)
            if m:
                pauses[(int(m.group(1)), int(m.group(2)))] = tuple(int(g) for g in m.groups()[2:])
        return r, checks, kind, hundredths, pauses

    def setUp(self):
        if not HAVE_PROBE:
            self.skipTest("PROBE.COM not built beside QUILMARK.COM: run `make probe`")
        self.r, self.checks, self.kind, self.hundredths, self.pauses = self.probe_output()


class Multitasker(ProbeCase):
    def test_the_probe_ran(self):
        self.assertEqual(self.r.exit_code, 0, self.r.stdout)
        self.assertEqual(self.r.term_type, 0)

    def test_every_check_answers_absent_and_the_kind_is_0(self):
        for name, vector, ax, present in CHECKS:
            with self.subTest(name):
                self.assertIn((vector, ax), self.checks, self.r.stdout)
                answer = self.checks[(vector, ax)]
                figure("check %s INT %sh AX=%sh -> AX=%04Xh" % (name, vector, ax, answer))
                self.assertFalse(present(answer), "AX=%04X" % answer)
        self.assertEqual(self.kind, 0)

    def test_the_multiplex_release_answers_as_the_machine_does(self):
        # INT 2Fh AX=1680h answers AL=00h where it is there and leaves
        # AL=80h where not: then the pauses fall back to INT 28h.
        answer = self.checks[("2F", "1680")]
        figure("release INT 2Fh AX=1680h -> AX=%04Xh" % answer)
        self.assertEqual(answer & 0xFF, 0x00 if MACHINE.multiplex_release else 0x80)


class Pauses(ProbeCase):
    # What DOS's hundredths do from tick to tick on this clock.
    HUNDREDTHS_MOVE = True

    def test_the_probe_saw_the_dos_clock_it_was_meant_to(self):
        self.assertEqual(self.r.exit_code, 0, self.r.stdout)
        self.assertIsNotNone(self.hundredths, self.r.stdout)
        figure("DOS hundredths at four ticks: %s" % self.hundredths)
        if self.HUNDREDTHS_MOVE:
            self.assertEqual(len(set(self.hundredths)), 4, self.hundredths)
        else:
            self.assertEqual(self.hundredths, [0, 0, 0, 0])

    def test_a_pause_lasts_its_units_from_its_first_clock_edge(self):
        # The edge comes within a tick of the call, the end within a tick
        # of edge + units: from before the call, units to units + 2 ticks.
        for method in METHODS_THAT_PAUSE:
            for units in UNITS:
                with self.subTest(method=method, units=units):
                    self.assertIn((method, units), self.pauses, self.r.stdout)
                    ticks, idle, multiplex = self.pauses[(method, units)]
                    figure("%smethod %d, %d units: %d ticks, %d INT 28h and %d INT 2Fh releases"
                           % ("" if self.HUNDREDTHS_MOVE else "0 hundredths: ", method, units,
                              ticks, idle, multiplex))
                    self.assertGreaterEqual(ticks, units)
                    self.assertLessEqual(ticks, units + 2)
                    # Every pass of the waiting loop gives the time away, by
                    # the multiplex call where it answers (never INT 28h),
                    # else by INT 28h once it has said it is not there.
                    if MACHINE.multiplex_release:
                        self.assertEqual(idle, 0)
                        self.assertGreater(multiplex, 0)
                    else:
                        self.assertGreater(idle, 0)

    def test_method_3_returns_at_once_without_releasing(self):
        for units in UNITS:
            with self.subTest(units=units):
                self.assertEqual(self.pauses.get((NO_CLOCK, units)), (0, 0, 0), self.r.stdout)


class PausesWithoutHundredths(Pauses):
    """The same pauses while DOS answers 0 hundredths for good (ZEROHUND):
    the DOS time's pause ends on the BIOS ticks, and gives its time away
    meanwhile."""
    HUNDREDTHS_MOVE = False

    def probe_batch(self):
        if STILL is None:
            self.skipTest("DUMMYDOR.COM or ZEROHUND.COM missing: run `make dos-tools`")
        return STILL["probe"]


class Midnight(unittest.TestCase):
    def test_a_pause_across_midnight_moves_the_date_on_once(self):
        if not MACHINE.midnight_flag:
            self.skipTest("%s raises no midnight flag" % MACHINE.name)
        if not HAVE_PROBE:
            self.skipTest("PROBE.COM not built beside QUILMARK.COM: run `make probe`")
        res = h.checked_result(self, BATCH, "midnight")
        r = res.run("M1")
        m = DATE.match(r.stdout)
        self.assertIsNotNone(m, r.stdout)
        self.assertEqual(tuple(int(g) for g in m.groups()), MIDNIGHT_DATE)


class ExitTimePause(unittest.TestCase):
    def stamp_seconds(self, res):
        self.assertEqual(res.failed_steps, [])
        self.assertTrue(res.completed, res.scenario.name)
        for i in range(1, EXIT_RUNS + 1):
            r = res.run("E%02d" % i)
            # Only the text: a run's normal colour is the one the screen
            # shows at its cursor, and the run before cleared it in its own.
            self.assertEqual(r.lines(), USER_NOT_OPENED)
            self.assertEqual(r.exit_code, 0)
        stamp = res.files.get("STAMP\\DUMMY.TXT")
        self.assertIsNotNone(stamp, "DUMMYDOR left no stamp")
        hour, minute, second = struct.unpack_from("<BBB", stamp)
        self.assertEqual((hour, minute), (10, 0))
        return second

    def test_the_explanation_pauses_4_units_with_method_1_and_not_with_method_3(self):
        if not HAVE_STAMP:
            self.skipTest("DUMMYDOR.COM missing: run `make dos-tools`")
        unpaused = self.stamp_seconds(BATCH["exit pause, method %d" % NO_CLOCK])
        paused_runs = [("a sound clock", lambda: BATCH["exit pause, method 1"])]
        if STILL is not None:
            name = "exit pause, method 1"
            paused_runs.append(("DOS answering 0 hundredths", lambda: STILL[name][name]))
        for clock, result in paused_runs:
            with self.subTest(clock):
                paused = self.stamp_seconds(result())
                figure("%d ENDs explaining an error at exit: %d s with delay method 1 (%s), %d s with 3"
                       % (EXIT_RUNS, paused, clock, unpaused))
                # Each pause: 4 units from its first edge, the edge within a tick.
                low = EXIT_RUNS * EXIT_PAUSE_UNITS * SECONDS_PER_TICK
                high = EXIT_RUNS * (EXIT_PAUSE_UNITS + 2) * SECONDS_PER_TICK
                # Without a clock the runs take only what starting the programs
                # costs the machine (FreeDOS: some 50 ms a program), well under
                # what the pauses would add.
                self.assertLess(unpaused, int(low))
                # Whole seconds of the DOS clock: the difference is at least the
                # whole seconds of the least and at most one more than the most.
                self.assertGreaterEqual(paused - unpaused, int(low))
                self.assertLessEqual(paused - unpaused, int(high) + 1)


class WithoutHundredths(unittest.TestCase):
    """The door itself while DOS answers 0 hundredths for good."""
    maxDiff = None

    def setUp(self):
        if STILL is None:
            self.skipTest("DUMMYDOR.COM or ZEROHUND.COM missing: run `make dos-tools`")

    def test_end_waits_out_a_held_record_and_grants(self):
        res = h.checked_result(self, STILL["held record"], "held record")
        r = res.run("E1")
        self.assertEqual((r.exit_code, r.stdout_bytes), (0, b""))
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0][0].startswith(BANNER), shown)
        files = bbs.after_grant(res.scenario.entries(), HELD_MINUTES, (bbs.DAY, "11:05"))
        h.assert_files(self, res, files, ["CONFIG.SL2", USER_FILE, "QUIL3.DAT"])

        report = parse_report(res.logs["HOLD.TXT"])
        waited = ticks_between(report, "FIRST_REFUSED", "RESUMED")
        figure("0 hundredths: USER.SL2 held for %d reads, waited out in %d ticks, %d INT 2Fh and "
               "%d INT 28h releases" % (HELD_PAUSES, waited, report["MUX_RELEASES"],
                                         report["IDLE_CALLS"]))
        self.assertEqual(report["REFUSED_READS"], HELD_PAUSES)
        least, most = pause_window(HELD_PAUSES)
        self.assertTrue(least <= waited <= most, report)
        if MACHINE.multiplex_release:
            self.assertGreaterEqual(report["MUX_RELEASES"], HELD_PAUSES)
        else:
            self.assertGreaterEqual(report["IDLE_CALLS"], HELD_PAUSES)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
