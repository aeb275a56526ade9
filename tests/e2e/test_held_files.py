"""End-to-end: QUILMARK.COM END while another node holds one of the BBS
files.

The other node is played by HOLDFILE (tests/dos), on every machine, SHARE
or not (test_share_locks has another node hold the files for real where
SHARE is loaded): resident around the door's run, it refuses the held file's
reads, writes or both a given number of times, or for good, with 5 or 33,
as SHARE does while another node holds the region, and counts what it
refused and passed on, the time slices given away meanwhile and the BIOS
tick at the moments that tell how long the door waited.  Every scenario
stands it down again after the door (its /END step fails when it cannot,
and an install fails while a copy is resident), so none carries it into
the next.

The node is that of test_end (bbsfiles.node_files): the caller on record
2, a start time of 10:50 and END at 11:05, 15 minutes.

A machine that can count guest time in instructions (its class says
`counted_clock`) also runs USER.SL2 held for good with pauses: 121 of 9
ticks, a minute of guest time, and the exit pause after the report.
Elsewhere (DOSBox, whose clock is the wall clock) that case runs with
delay method 3, no pauses: the same 121 passes, report and files, with no
minute to wait.  Scenarios that pause each get a machine start of their
own, side by side, so the module takes about as long as its longest one.

    python3 tests/e2e/test_held_files.py --com build/QUILMARK.COM --tools build/dostools
"""

import concurrent.futures
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from messages import file_report, io_error_line  # noqa: E402
from harness import BANNER, LIGHT_MAGENTA, RUNTIME_ERROR, Scenario, Step, run, setclk, setdate  # noqa: E402

OPTIONS = None
RESULTS = {}        # scenario name -> (ScenarioResult, its DOS directory)
MACHINE = None

START = b"10\r\n50\r\n"
MINUTES = 15
USER_FILE = "DATA\\USER.SL2"
BOTH_FILES = ["CONFIG.SL2", USER_FILE]

RETRY_PAUSE = 9          # ticks after every refused pass
PASSES = 121             # refused passes before the door gives up
EXIT_PAUSE = 4           # ticks after the I/O error explanation
NO_PAUSE = 3             # a delay method that does not pause
# A pause counts its ticks from the first clock edge after the call, so
# from the tick of a refusal to the next pass a pause of 9 takes 10 ticks
# at least; at most 11 (the DOS time's hundredths, method 1, may need one
# tick more).  What
# the door does between a refusal and its pause is far below a tick, but
# may cross one now and then: SLACK.
SLACK = 2


def pause_window(pauses, units=RETRY_PAUSE):
    """(least, most) ticks from a refusal to the end of `pauses` pauses."""
    return pauses * (units + 1), pauses * (units + 2) + SLACK


class watcher(Step):
    """A resident helper that watches one file (HOLDFILE, OTHERNOD: the
    subclass names `program`, its `marker` and its `report`) with the given
    arguments; "{LOG}" stands for the scenario's log directory.  A
    non-zero errorlevel is a failed step."""
    program = marker = report = None

    def __init__(self, args):
        self.args = args

    def lines(self, ctx):
        marker = ctx.marker("%s%02d" % (self.marker, ctx.step_no))
        args = self.args.replace("{LOG}", ctx.log_dir)
        ctx.checks.append((marker, "%s %s failed" % (self.program, args)))
        return ["C:\\BIN\\%s %s" % (self.program, args), "IF ERRORLEVEL 1 MD %s" % marker]


class holdfile(watcher):
    program, marker, report = "HOLDFILE", "HOLD", "HOLD.TXT"


def held_end(step, hold):
    """The steps of a scenario: the clock, the hold, END, the report and
    the stand-down."""
    return [setdate(bbs.DAY), setclk("11:05"), step(hold), run("E1", "END"),
            step("/END {LOG}\\%s" % step.report)]


def parse_report(data):
    """HOLDFILE's report: {name: number, or None for a moment that did not come}."""
    out = {}
    for line in data.decode("ascii").splitlines():
        name, value = line.split("=")
        out[name] = None if value == "-" else int(value)
    return out


def ticks(report, since, until):
    """Ticks between two moments of a report (the low words of the count)."""
    return (report[until + "_TICK"] - report[since + "_TICK"]) & 0xFFFF


def span(report, since, until):
    """ticks() for the log: "-" when one of the moments did not come."""
    if report[since + "_TICK"] is None or report[until + "_TICK"] is None:
        return "-"
    return "%d" % ticks(report, since, until)


def counts(refused_reads=0, refused_writes=0, passed_reads=0, passed_writes=0):
    return {"REFUSED_READS": refused_reads, "REFUSED_WRITES": refused_writes,
            "PASSED_READS": passed_reads, "PASSED_WRITES": passed_writes}


# ---------------------------------------------------------------- tables

# Held a few times, then free: END waits and grants.  (name, HOLDFILE's
# hold, delay method, the counts.)  Each reads USER.SL2's header and the
# caller's record and writes the record once.
WAITED = [
    ("reads of USER.SL2 held 3 times with 33", "USER.SL2 READ 3 33", 1, counts(3, 0, 2, 1)),
    ("delay method 0, reads held 3 times with 5", "USER.SL2 READ 3 5", 0, counts(3, 0, 2, 1)),
    ("delay method 2, reads held 3 times with 33", "USER.SL2 READ 3 33", 2, counts(3, 0, 2, 1)),
    ("delay method 3, reads held 3 times with 33", "USER.SL2 READ 3 33", NO_PAUSE,
     counts(3, 0, 2, 1)),
    ("the write of USER.SL2 held twice with 5", "USER.SL2 WRITE 2 5", 1, counts(0, 2, 2, 1)),
]

# Held for good: the first read of the file is refused 121 times, then the
# READ report.  (name, hold, the file under DATA\, its error, delay method
# where the machine counts guest time, and elsewhere.)
GIVEN_UP = [
    ("USER.SL2 held for good with 33", "USER.SL2 BOTH FOREVER 33", "USER.SL2", 33, 1, NO_PAUSE),
    ("ALIAS.SL2 held for good with 5", "ALIAS.SL2 BOTH FOREVER 5", "ALIAS.SL2", 5, NO_PAUSE,
     NO_PAUSE),
]

# CONFIG.SL2's transfers are fail-stop: one refusal ends the door with the
# runtime-error line.  (name, hold, the error, the counts.)
# The last column: whether END had made its grant durable in the
# start-time file before the refusal (the node's next run finishes it).
FAIL_STOP = [
    ("CONFIG.SL2 reads held with 33", "CONFIG.SL2 READ FOREVER 33", 33, counts(1, 0, 0, 0), False),
    ("CONFIG.SL2 writes held with 5", "CONFIG.SL2 WRITE FOREVER 5", 5, counts(0, 1, 1, 0), True),
]


def counted_clock():
    return MACHINE.counted_clock


def given_up_method(case):
    return case[4] if counted_clock() else case[5]


def scenario_groups():
    """[(label, [(name, node_files options, steps)])]: one machine start
    each.  A scenario that pauses runs alone; the rest share one start."""
    pausing, quick = [], []
    for name, hold, method, _ in WAITED:
        (quick if method == NO_PAUSE else pausing).append((name, hold, method))
    for case in GIVEN_UP:
        method = given_up_method(case)
        (quick if method == NO_PAUSE else pausing).append((case[0], case[1], method))
    for name, hold, _, _, _ in FAIL_STOP:
        quick.append((name, hold, 1))
    groups = [("test_held_files %d" % (i + 1), [case]) for i, case in enumerate(pausing)]
    return groups + [("test_held_files quick", quick)]


def run_group(label, cases, step, options, machine):
    """{scenario name: (ScenarioResult, its DOS directory)} of one start."""
    scenarios = []
    for name, hold, method in cases:
        files = bbs.node_files(h.dos_dir(len(scenarios) + 1), start=START, delay_method=method)
        scenarios.append(Scenario(name, files=files, steps=held_end(step, hold)))
    com, tools = h.module_paths(options)
    batch = h.Batch(scenarios, com=com, tools=tools, label=label, machine=machine.name,
                    options=machines.Options(counted_clock=machine.counted_clock),
                    keep=h.keep_drive(options)).run()
    return {res.scenario.name: (res, h.dos_dir(i + 1)) for i, res in enumerate(batch.results)}


def watched_machine(step, options):
    """The module's machine, once the helper is known to be built (else
    the module is skipped)."""
    h.built_door(options, [step.program])
    return machines.machine(h.module_machine(options))


def run_watched(groups, step, options, machine, names, figures):
    """{scenario name: (ScenarioResult, its DOS directory)} of all the
    groups (scenario_groups()), their machine starts side by side; the log
    gets the figures of each scenario's report, in the order of `names`."""
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(groups)) as pool:
        starts = [pool.submit(run_group, label, cases, step, options, machine)
                  for label, cases in groups]
    for start in starts:
        results.update(start.result())
    for name in names:
        res = results[name][0]
        if step.report in res.logs:
            print("[e2e] %s: %s" % (name, figures(parse_report(res.logs[step.report]))),
                  file=sys.stderr)
    return results


def scenario_names():
    return [c[0] for c in WAITED + GIVEN_UP + FAIL_STOP]


def setUpModule():
    global MACHINE
    MACHINE = watched_machine(holdfile, OPTIONS)
    RESULTS.update(run_watched(scenario_groups(), holdfile, OPTIONS, MACHINE, scenario_names(),
                               figures))


def figures(report):
    """One line of what HOLDFILE saw, for the log."""
    return ("refused %d reads, %d writes; passed %d reads, %d writes; released %d+%d; "
            "ticks: wait %s, to close %s, close to exit %s" % (
                report["REFUSED_READS"], report["REFUSED_WRITES"], report["PASSED_READS"],
                report["PASSED_WRITES"], report["MUX_RELEASES"], report["IDLE_CALLS"],
                span(report, "FIRST_REFUSED", "RESUMED"), span(report, "FIRST_REFUSED", "CLOSE"),
                span(report, "CLOSE", "EXIT")))


# ---------------------------------------------------------------- checks

class WatchedCase(unittest.TestCase):
    """The checks of a module whose scenarios a watcher saw: `results`,
    {scenario name: (ScenarioResult, its DOS directory)}, and `step`, the
    watcher's step class."""
    maxDiff = None
    results = step = None

    def result(self, name):
        """(ScenarioResult, the door's run, the watcher's report, the
        scenario's DOS directory)."""
        res, dos_dir = self.results[name]
        self.assertEqual(res.failed_steps, [], "helper steps of %s" % name)
        self.assertTrue(res.completed, name)
        self.assertIn(self.step.report, res.logs, name)
        return res, res.run("E1"), parse_report(res.logs[self.step.report]), dos_dir

    def assert_every_scenario_ran(self, names):
        self.assertEqual(sorted(self.results), sorted(names))
        for name in names:
            with self.subTest(name):
                res, _ = self.results[name]
                self.assertTrue(res.completed)
                self.assertEqual(res.missing, [])
                self.assertEqual(res.failed_steps, [])


class HeldFileCase(WatchedCase):
    results, step = RESULTS, holdfile

    def assert_counts(self, report, want):
        self.assertEqual({k: report[k] for k in want}, want)
        self.assertEqual((report["OPENS"], report["CLOSES"]), (1, 1))

    def assert_banner_only(self, r):
        shown = r.text_and_attrs()
        self.assertEqual(len(shown), 1, shown)
        self.assertTrue(shown[0][0].startswith(BANNER), shown)

    def assert_waited(self, report, pauses):
        """The door paused `pauses` times, giving its time slices away."""
        least, most = pause_window(pauses)
        self.assertTrue(least <= ticks(report, "FIRST_REFUSED", "RESUMED") <= most, report)
        # Every pause releases at least once; where the multiplex release
        # is not supported the first one tries it and INT 28h takes over.
        if MACHINE.multiplex_release:
            self.assertEqual(report["IDLE_CALLS"], 0)
            self.assertGreaterEqual(report["MUX_RELEASES"], pauses)
        else:
            self.assertEqual(report["MUX_RELEASES"], 1)
            self.assertGreaterEqual(report["IDLE_CALLS"], pauses)

    def assert_at_once(self, report, since, until):
        """No pause and no time slice given away between two moments: less
        time than one pause of 9 ticks (121 refused transfers take a few
        ticks of their own on a machine whose clock counts instructions)."""
        self.assertLess(ticks(report, since, until), 9)
        self.assertEqual((report["MUX_RELEASES"], report["IDLE_CALLS"]), (0, 0))


class WaitedOut(HeldFileCase):
    def test_the_door_waits_and_grants_once(self):
        for name, _, method, want in WAITED:
            with self.subTest(name):
                res, r, report, _ = self.result(name)
                self.assert_banner_only(r)
                self.assertEqual((r.exit_code, r.stdout_bytes), (0, b""))
                self.assert_counts(report, want)

                files = bbs.after_grant(res.scenario.entries(), MINUTES, (bbs.DAY, "11:05"))
                h.assert_files(self, res, files, BOTH_FILES + ["QUIL3.DAT"])

    def test_every_refused_pass_pauses_9_ticks(self):
        for name, _, method, want in WAITED:
            if method == NO_PAUSE:
                continue
            with self.subTest(name):
                _, _, report, _ = self.result(name)
                self.assert_waited(report, want["REFUSED_READS"] + want["REFUSED_WRITES"])

    def test_without_pauses_the_passes_follow_at_once(self):
        for name, _, method, _ in WAITED:
            if method != NO_PAUSE:
                continue
            with self.subTest(name):
                _, _, report, _ = self.result(name)
                self.assert_at_once(report, "FIRST_REFUSED", "RESUMED")


class GivenUp(HeldFileCase):
    def test_121_passes_then_the_read_report(self):
        for case in GIVEN_UP:
            name, _, file_name, code = case[:4]
            with self.subTest(name):
                res, r, report, dos_dir = self.result(name)
                self.assertEqual(r.text_and_attrs(), [
                    (r.lines()[0], LIGHT_MAGENTA),
                    (file_report(True, code, "%s\\DATA\\%s" % (dos_dir, file_name)), LIGHT_MAGENTA),
                    (io_error_line(code), LIGHT_MAGENTA)])
                self.assertTrue(r.lines()[0].startswith(BANNER))
                self.assertEqual((r.exit_code, r.stdout_bytes), (2, b""))
                self.assert_counts(report, counts(refused_reads=PASSES))
                self.assertIsNone(report["RESUMED_TICK"])
                h.assert_unwritten(self, res)

    def test_the_wait_and_the_exit_pause(self):
        for case in GIVEN_UP:
            name = case[0]
            with self.subTest(name):
                _, _, report, _ = self.result(name)
                if given_up_method(case) == NO_PAUSE:
                    self.assert_at_once(report, "FIRST_REFUSED", "EXIT")
                    continue
                # A pause after every refused pass, the last one too, then
                # the report; the files are closed before the explanation.
                least, most = pause_window(PASSES)
                self.assertTrue(least <= ticks(report, "FIRST_REFUSED", "CLOSE") <= most, report)
                least, most = pause_window(1, EXIT_PAUSE)
                self.assertTrue(least <= ticks(report, "CLOSE", "EXIT") <= most, report)


class FailStop(HeldFileCase):
    def test_one_refusal_ends_the_door_with_the_runtime_error(self):
        for name, _, code, want, durable in FAIL_STOP:
            with self.subTest(name):
                res, r, report, _ = self.result(name)
                self.assert_banner_only(r)
                self.assertEqual(r.exit_code, code)
                m = RUNTIME_ERROR.match(r.stdout)
                self.assertIsNotNone(m, r.stdout)
                self.assertEqual(m.group(1), "%03d" % code)
                self.assertEqual({k: report[k] for k in want}, want)
                self.assertEqual(report["OPENS"], 1)
                self.assert_at_once(report, "FIRST_REFUSED", "EXIT")
                if not durable:
                    h.assert_unwritten(self, res)
                    continue
                # Neither record written; the grant waits in the start-time
                # file, with both words as END read them.
                files = res.scenario.entries()
                files["QUIL3.DAT"] = bbs.start_file(10, 50, "", grant=(MINUTES, bbs.CALLER, 60, 75, 220, 235))
                h.assert_files(self, res, files, ["QUIL3.DAT"])


class Machines(HeldFileCase):
    def test_every_scenario_ran_to_the_end(self):
        self.assert_every_scenario_ran(scenario_names())


if __name__ == "__main__":
    h.run_unittest_module(__name__)
