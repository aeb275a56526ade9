"""The DOS build as a maintainer runs it (make dos, in a build directory of
its own): a flag that changes the calling convention stops the build with
a message and leaves no program; another DOS_OPT rebuilds everything; the
hand-written assembly names no C++ function by its mangled name.

    python3 tests/build/test_dos_build.py
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# The build's own default, to which a case adds one flag.
DEFAULT_OPT = "-Oz -fno-inline-small-functions"


def make_dos(build, *settings):
    return subprocess.run(["make", "--no-print-directory", "-j", str(min(os.cpu_count() or 2, 8)), "dos",
                           "BUILD=" + build] + list(settings),
                          cwd=REPO, capture_output=True, text=True)


class DosBuild(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="quillmark-build-")
        self.addCleanup(shutil.rmtree, self.build, ignore_errors=True)
        self.program = os.path.join(self.build, "QUILMARK.COM")

    def test_another_calling_convention_stops_the_build(self):
        contract = "-mregparm=3 -mrtd -fcall-used-esi -freg-struct-return"
        cases = [
            ("DOS_CALLING=" + contract.replace("-mregparm=3", "-mregparm=2"), "-mregparm=2 where it has -mregparm=3"),
            ("DOS_CALLING=" + contract.replace(" -mrtd", ""), "no -mrtd where it has -mrtd"),
            ("DOS_OPT=%s -fcall-used-edi" % DEFAULT_OPT, "-fcall-used-edi where it has nothing for edi"),
        ]
        for setting, said in cases:
            with self.subTest(setting):
                build = os.path.join(self.build, str(cases.index((setting, said))))
                result = make_dos(build, setting)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("another calling convention than platform/dos/calling.h (%s)" % contract,
                              result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(glob.glob(os.path.join(build, "*.COM")), [], "a program was written")

    def test_the_optimisation_flags_cannot_change_the_convention(self):
        # DOS_OPT comes before the convention's flags, which win.
        programs = []
        for opt in [DEFAULT_OPT, DEFAULT_OPT + " -mregparm=2 -mno-rtd"]:
            build = os.path.join(self.build, str(len(programs)))
            self.assertEqual(make_dos(build, "DOS_OPT=" + opt).returncode, 0)
            with open(os.path.join(build, "QUILMARK.COM"), "rb") as f:
                programs.append(f.read())
        self.assertEqual(programs[0], programs[1])

    def test_another_optimisation_rebuilds_the_program(self):
        # Each build says the program's size when it links one.
        linked = re.compile(r"^QUILMARK\.COM: \d+ bytes", re.M)
        sizes = []
        for opt, relinks in [(DEFAULT_OPT, True), ("-O2", True), ("-O2", False), (DEFAULT_OPT, True)]:
            with self.subTest(opt=opt, relinks=relinks):
                result = make_dos(self.build, "DOS_OPT=" + opt)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(bool(linked.search(result.stdout)), relinks, result.stdout)
                sizes.append(os.path.getsize(self.program))
        self.assertNotEqual(sizes[0], sizes[1], "-O2 made the same program as -Oz")
        self.assertEqual(sizes[0], sizes[3])

    def test_the_assembly_names_no_mangled_function(self):
        mangled = re.compile(r"\b_Z[A-Za-z0-9_]+")
        tracked = subprocess.run(["git", "ls-files", "*.S"], cwd=REPO, check=True, capture_output=True,
                                 text=True).stdout.split()
        self.assertIn("platform/dos/crt0.S", tracked)
        for path in tracked:
            with open(os.path.join(REPO, path)) as f:
                code = [line.split("#", 1)[0] for line in f]
            with self.subTest(path):
                self.assertEqual([l.strip() for l in code if mangled.search(l)], [])

if __name__ == "__main__":
    unittest.main()
