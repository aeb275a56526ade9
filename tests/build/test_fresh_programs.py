"""The tests of the DOS programs run the programs built from the sources as
they are, in the build directory the tests were configured for: the test
list is configured afresh for a build directory other than build/
(CMake's QUILMARK_BUILD, the Makefile's BUILD), and every test that names
QUILMARK.COM or the DOS helpers, and every Python test of tests/e2e and
tests/package (they start the DOS machines), names only programs there,
is told that directory, and needs the test that brings the programs up to
date with make first.  No test names build/ itself.

    python3 tests/build/test_fresh_programs.py
"""

import json
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_BUILD = os.path.join(REPO, "build")
# What the first test must bring up to date.
PROGRAM_TARGETS = {"dos", "dos-tools", "probe"}

SCRATCH = None
BUILD = None
TESTS = None


def setUpModule():
    global SCRATCH, BUILD, TESTS
    SCRATCH = tempfile.TemporaryDirectory(prefix="quillmark-testlist-")
    BUILD = os.path.join(SCRATCH.name, "elsewhere")
    host = os.path.join(SCRATCH.name, "host")
    subprocess.run(["cmake", "-S", REPO, "-B", host, "-DQUILMARK_BUILD=" + BUILD],
                   check=True, stdout=subprocess.DEVNULL)
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=host, check=True,
                             capture_output=True, text=True).stdout
    TESTS = {t["name"]: t for t in json.loads(listing)["tests"]}


def tearDownModule():
    SCRATCH.cleanup()


def command(test):
    return test.get("command") or []


def prop(test, name):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return []


def program_paths(test):
    """The DOS programs and helper directories a test's command names."""
    return [a for a in command(test) if a.upper().endswith(".COM") or os.path.basename(a) == "dostools"]


def runs_dos_programs(test):
    """Names a DOS program, or is one of the Python tests that run them
    (tests/e2e, tests/package)."""
    scripts = [a for a in command(test) if a.endswith(".py")]
    return bool(program_paths(test)) or any(
        os.path.dirname(os.path.relpath(s, REPO)) in (os.path.join("tests", "e2e"), os.path.join("tests", "package"))
        for s in scripts)


def builds_programs(test):
    args = command(test)
    return "BUILD=" + BUILD in args and PROGRAM_TARGETS <= set(args)


class TheTestsRunTheProgramsJustBuilt(unittest.TestCase):
    def test_a_first_test_builds_the_programs_in_the_configured_directory(self):
        setups = [t for t in TESTS.values() if builds_programs(t)]
        self.assertTrue(setups, "no test runs make BUILD=%s %s" % (BUILD, " ".join(sorted(PROGRAM_TARGETS))))
        for t in setups:
            self.assertTrue(prop(t, "FIXTURES_SETUP"), "%s sets up no fixture" % t["name"])

    def test_every_test_of_a_dos_program_takes_it_from_there_after_that_build(self):
        fixtures = {f for t in TESTS.values() if builds_programs(t) for f in prop(t, "FIXTURES_SETUP")}
        dos_tests = [t for t in TESTS.values() if runs_dos_programs(t)]
        self.assertTrue(dos_tests)
        for t in dos_tests:
            with self.subTest(t["name"]):
                for path in program_paths(t):
                    self.assertTrue(path.startswith(BUILD + os.sep), path)
                self.assertIn("QUILMARK_BUILD=" + BUILD, prop(t, "ENVIRONMENT"))
                self.assertTrue(fixtures & set(prop(t, "FIXTURES_REQUIRED")),
                                "runs before the programs are brought up to date")

    def test_no_test_names_the_default_build_directory(self):
        for name, t in TESTS.items():
            with self.subTest(name):
                for value in command(t) + prop(t, "ENVIRONMENT"):
                    self.assertNotIn(DEFAULT_BUILD + os.sep, value + os.sep)


if __name__ == "__main__":
    unittest.main()
