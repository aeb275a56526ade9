"""The test runner of the Python test modules (end-to-end and package):
unittest's, ending with the line "N passed, N failed" that the build's
test summary reads."""

import os
import sys
import unittest

# The exit code of a module that ran no case here (its DOS machine is
# missing, or every case was skipped); the build's test list knows it as
# a skip.
SKIP_EXIT = 77


class CountingResult(unittest.TextTestResult):
    """Counts each subTest as one case, a test without subTests as one."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.n_passed = self.n_failed = self.n_skipped = 0
        self.with_subtests = set()

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.with_subtests.add(test.id())
        if err is None:
            self.n_passed += 1
        else:
            self.n_failed += 1

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self.with_subtests:
            self.n_passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.n_failed += 1

    def addError(self, test, err):
        super().addError(test, err)
        self.n_failed += 1

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.n_skipped += 1

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.n_failed += 1


def run_tests(module, names=(), verbose=False):
    """Runs the module's tests (or the named ones), names each skipped one
    with its reason, prints "N passed, N failed" as the last line and
    returns the process exit code: SKIP_EXIT when every case was skipped,
    so that a module that ran nothing is no pass."""
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, module) if names else loader.loadTestsFromModule(module)
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2 if verbose else 1,
                                     resultclass=CountingResult)
    result = runner.run(suite)
    for test, reason in result.skipped:
        print("skipped %s: %s" % (test.id(), reason))
    line = "%d passed, %d failed" % (result.n_passed, result.n_failed)
    if result.n_skipped:
        line += ", %d skipped" % result.n_skipped
    failed = result.n_failed or not result.wasSuccessful()
    if not failed and result.n_passed == 0:
        print("skipped: no case of %s ran here" % os.path.basename(getattr(module, "__file__", module.__name__)))
    print(line)
    sys.stdout.flush()
    if failed:
        return 1
    return SKIP_EXIT if result.n_passed == 0 else 0
