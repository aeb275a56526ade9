"""The launcher itself (machines.py): what a sysop's maintainer sees when a
DOS machine cannot start (a machine the project ships fails where every
machine must run; the MS-DOS the user brings is a skip wherever it is
missing) or hangs; that the MS-DOS machine runs with SHARE
or not at all, and that sharing is enforced exactly on the machines that
say so; that what DOS writes on a QEMU machine's drive C: comes back
whole.  Runs once, not once per machine.

    python3 tests/e2e/test_machines.py
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import machines  # noqa: E402
import runner  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NOWHERE = "/nonexistent/FLOPPY.IMG"
TOOLS = h.DEFAULT_TOOLS

# (machine, the variable that names its floppy).
QEMU_MACHINES = [("freedos", "QUILMARK_FREEDOS_IMG"), ("msdos", "QUILMARK_MSDOS_IMG")]

SKIPPED = (runner.SKIP_EXIT, "skipped: no %s machine here")
FAILED = (1, "FAILED: the %s machine cannot run here")
# (how the run was started: the environment beside the floppy's; the exit
# code and the start of the line the module prints, for a machine the
# project ships and for one the user brings).
MISSING = [
    ("by hand", {}, SKIPPED, SKIPPED),
    ("under CI", {"CI": "true"}, FAILED, SKIPPED),
    ("in make test", {"QUILMARK_EVERY_MACHINE": "1"}, FAILED, SKIPPED),
]


def expected(machine, shipped, brought):
    return brought if machines.machine(machine).brought_by_user else shipped


def start_module(script, machine, env):
    base = {k: v for k, v in os.environ.items() if k not in ("CI", "QUILMARK_EVERY_MACHINE")}
    return subprocess.run([sys.executable, os.path.join(HERE, script), "--machine", machine],
                          env=dict(base, **env), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)


def usable(case, name):
    """The machine, or the case skipped (failed where every machine must
    run) when it cannot run here."""
    unavailable = h.unavailable_machine(name)
    if unavailable:
        if unavailable[0] == runner.SKIP_EXIT:
            case.skipTest(unavailable[1])
        case.fail(unavailable[1])
    return machines.machine(name)


def side_by_side(case, names, start):
    """start(machine, drive) on each named machine at once, each with a
    fresh drive C: (a host directory); [(name, result())]: result() gives
    what start returned, or skips or fails the case (see usable) for a
    machine that cannot run here."""
    def one(name):
        with tempfile.TemporaryDirectory() as top:
            drive = os.path.join(top, "c")
            os.makedirs(drive)
            return start(machines.machine(name), drive)

    with concurrent.futures.ThreadPoolExecutor() as pool:
        runs = {name: pool.submit(one, name) for name in names
                if not machines.machine(name).missing()}
    return [(name, lambda name=name: runs[name].result() if name in runs else usable(case, name))
            for name in names]


class MissingMachine(unittest.TestCase):
    """A machine whose floppy is gone: a skip for a developer's own run, a
    failure that names it where every machine must run."""

    def test_a_test_module_skips_or_fails_naming_the_machine(self):
        for machine, variable in QEMU_MACHINES:
            for how, env, shipped, brought in MISSING:
                code, line = expected(machine, shipped, brought)
                with self.subTest(machine=machine, started=how):
                    done = start_module("test_harness.py", machine, dict(env, **{variable: NOWHERE}))
                    out = done.stdout.decode()
                    self.assertEqual(done.returncode, code, out)
                    self.assertTrue(out.startswith(line % machine), out)
                    self.assertIn(NOWHERE, out)

    def test_the_demo_too(self):
        for machine, variable in QEMU_MACHINES:
            for how, env, shipped, brought in MISSING:
                code, line = expected(machine, shipped, brought)
                with self.subTest(machine=machine, started=how):
                    done = start_module("demo.py", machine, dict(env, **{variable: NOWHERE}))
                    self.assertEqual(done.returncode, code)
                    self.assertIn(line % machine, done.stdout.decode())

    def test_an_unnamed_ms_dos_floppy_is_a_skip_that_says_how_to_name_one(self):
        for how, env, _, _ in MISSING:
            with self.subTest(started=how):
                done = start_module("test_harness.py", "msdos", dict(env, QUILMARK_MSDOS_IMG=""))
                out = done.stdout.decode()
                self.assertEqual(done.returncode, runner.SKIP_EXIT, out)
                self.assertIn("QUILMARK_MSDOS_IMG names none", out)

    def test_an_ms_dos_floppy_without_share_is_a_skip_that_names_it(self):
        # Any DOS floppy without SHARE.EXE stands in for one.
        freedos = machines.machine("freedos")
        if freedos.missing():
            self.skipTest(freedos.missing())
        done = start_module("test_harness.py", "msdos", {"CI": "true", "QUILMARK_MSDOS_IMG": freedos.floppy})
        out = done.stdout.decode()
        self.assertEqual(done.returncode, runner.SKIP_EXIT, out)
        self.assertIn("holds no SHARE.EXE", out)


class MsDosShare(unittest.TestCase):
    def test_a_boot_without_share_stops_before_the_batch(self):
        machine = usable(self, "msdos")
        machine.boot_lines = [l for l in machine.boot_lines if l != "A:\\SHARE"]
        with tempfile.TemporaryDirectory() as top:
            drive = os.path.join(top, "c")
            os.makedirs(drive)
            with self.assertRaises(machines.MachineError) as raised:
                machine.run(drive, ["ECHO RAN> C:\\RAN.TXT"], timeout=30)
            self.assertIn("SHARE is not loaded", str(raised.exception))
            self.assertEqual(os.listdir(drive), ["RUN.BAT"])


class Sharing(unittest.TestCase):
    """What SHARECHK FILE finds: DOS itself refuses another handle's locked
    bytes and an open against a deny mode exactly where the machine says
    it enforces sharing."""

    ENFORCED = {"LOCK": (0, 0), "READ": (5, 33), "OPEN": (5, 32)}

    def test_each_machine_enforces_sharing_as_it_says(self):
        def try_sharing(machine, drive):
            shutil.copyfile(os.path.join(TOOLS, "SHARECHK.COM"), os.path.join(drive, "SHARECHK.COM"))
            done = machine.run(drive, ["C:\\SHARECHK C:\\TRY.DAT > C:\\TRY.TXT",
                                       "IF ERRORLEVEL 1 MD C:\\THROUGH"], timeout=60)
            with open(os.path.join(drive, "TRY.TXT"), "rb") as f:
                words = f.read().decode("ascii").split()
            answers = {words[i]: (int(words[i + 1]), int(words[i + 2]))
                       for i in range(0, len(words), 3)}
            return done.finished, answers, sorted(os.listdir(drive))

        for name, result in side_by_side(self, ["dosbox", "freedos", "dosboxx", "msdos"],
                                         try_sharing):
            with self.subTest(name):
                finished, answers, files = result()
                self.assertTrue(finished)
                self.assertNotIn("TRY.DAT", files)
                if machines.machine(name).sharing_enforced:
                    self.assertEqual(answers, self.ENFORCED)
                    self.assertNotIn("THROUGH", files)
                else:
                    self.assertEqual((answers["READ"], answers["OPEN"]), ((0, 0), (0, 0)))
                    self.assertIn("THROUGH", files)


class DriveC(unittest.TestCase):
    """What DOS writes on drive C: comes back to the host as it wrote it:
    the disk is laid out the way the DOS reads it."""

    def test_files_copied_inside_dos_come_back_whole(self):
        payload = bytes((i * 7 + i // 251) & 0xFF for i in range(300000))
        batch = ["COPY C:\\IN\\BIG.DAT C:\\BIG1.DAT > NUL", "MD C:\\OUT",
                 "COPY C:\\BIG1.DAT C:\\OUT\\BIG2.DAT > NUL",
                 "ECHO written by DOS> C:\\OUT\\NOTE.TXT"]
        want = {"IN/BIG.DAT": payload, "BIG1.DAT": payload, "OUT/BIG2.DAT": payload,
                "OUT/NOTE.TXT": b"written by DOS\r\n"}

        def copy(machine, drive):
            os.makedirs(os.path.join(drive, "IN"))
            with open(os.path.join(drive, "IN", "BIG.DAT"), "wb") as f:
                f.write(payload)
            done = machine.run(drive, batch, timeout=60)
            back = {}
            for path in want:
                if os.path.isfile(os.path.join(drive, path)):
                    with open(os.path.join(drive, path), "rb") as f:
                        back[path] = f.read()
            return done, back

        for name, result in side_by_side(self, [n for n, _ in QEMU_MACHINES], copy):
            with self.subTest(name):
                done, back = result()
                self.assertTrue(done.finished, done.log)
                self.assertEqual(sorted(back), sorted(want))
                for path in want:
                    self.assertTrue(back[path] == want[path], path)


class Hang(unittest.TestCase):
    def test_a_machine_that_does_not_power_off_is_killed_and_its_screen_shown(self):
        # One QEMU machine is enough: the screen is read alike on both.
        name = "freedos"
        seconds = 8

        def hang(machine, drive):
            return machine.run(drive, ["ECHO waiting for a key", "PAUSE"], timeout=seconds)

        for name, result in side_by_side(self, [name], hang):
            with self.subTest(name):
                done = result()
                self.assertTrue(done.timed_out)
                self.assertFalse(done.finished)
                self.assertIn("waiting for a key", done.screen)
                self.assertRegex(done.screen[-1], r"^\(stopped at [0-9A-F]{4}:[0-9A-F]{4}\)$")
                self.assertIn("did not power off within %d s" % seconds, done.log)


if __name__ == "__main__":
    names = [a for a in sys.argv[1:] if not a.startswith("-")]
    sys.exit(runner.run_tests(sys.modules[__name__], names, verbose="-v" in sys.argv))
