"""The DOS build as a maintainer runs it (make dos, in a build directory of
its own): a flag that changes the calling convention stops the build with
a message and leaves no program; another DOS_OPT rebuilds everything; a
frame that makes the deepest road outgrow the linker script's stack stops
it too; the hand-written assembly names no C++ function by its mangled
name.

    python3 tests/build/test_dos_build.py
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECK_STACK = os.path.join(REPO, "platform", "dos", "toolchain", "check_stack")

# The stack check is a program without a .py name: loaded as a module by hand.
check_stack = types.ModuleType("check_stack")
check_stack.__file__ = CHECK_STACK
with open(CHECK_STACK) as source:
    exec(compile(source.read(), CHECK_STACK, "exec"), check_stack.__dict__)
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

    def test_a_deeper_road_than_the_stack_stops_the_build(self):
        # A copy of the tree whose runtime-error line takes a 600-byte
        # buffer more on its frame: the road through it outgrows DOOR_STACK.
        tree = os.path.join(self.build, "tree")
        archive = subprocess.run(["git", "ls-files", "-z"], cwd=REPO, check=True, capture_output=True).stdout
        for path in archive.decode().split("\0"):
            if path and os.path.exists(os.path.join(REPO, path)):
                os.makedirs(os.path.dirname(os.path.join(tree, path)) or tree, exist_ok=True)
                shutil.copy(os.path.join(REPO, path), os.path.join(tree, path))
        halt = os.path.join(tree, "platform", "halt.cpp")
        with open(halt) as f:
            source = f.read()
        line = "    ReportLine[0] = 0;\n"
        self.assertIn(line, source)
        with open(halt, "w") as f:
            f.write(source.replace(line, "    char deeper[600] = {};\n    BackendWriteStandardOutput(deeper, 1);\n" + line))
        result = subprocess.run(["make", "--no-print-directory", "-j", "8", "dos", "BUILD=" + self.build],
                                cwd=tree, capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stderr, r"the deepest road needs \d+ bytes of stack, more than DOOR_STACK "
                                        r"\(\d+\) of platform/dos/quilmark.ld: DosStart > .*RunError")
        self.assertFalse(os.path.exists(self.program), "a program was written")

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


def graph(*functions, indirect=()):
    """A call graph as the compiler writes it: (name, file, bytes, callees)."""
    lines = ['graph: { title: "unit.o"']
    for name, file, size, callees in functions:
        lines.append('node: { title: "%s" label: "%s\\n%s:1:1\\n%d bytes (static)" }' % (name, name, file, size))
        for callee in callees:
            lines.append('edge: { sourcename: "%s" targetname: "%s" label: "%s:2:2" }' % (name, callee, file))
    lines.append("}")
    return "\n".join(lines) + "\n"


def program(scratch, *functions):
    """An object with the linker script's stack symbols and the named
    functions, for check_stack to read with nm."""
    source = os.path.join(scratch, "program.s")
    with open(source, "w") as f:
        f.write("\t.globl DOOR_STACK, GATE_STACK\nDOOR_STACK = 704\nGATE_STACK = 10\n\t.text\n")
        f.writelines("\t.globl %s\n%s:\n\tret\n" % (name, name) for name in functions)
    elf = os.path.join(scratch, "program.o")
    subprocess.check_call(["as", "--32", source, "-o", elf])
    return elf


# Exit handlers and pause methods, in a program of the same shape as the door's.
POINTER_TARGETS = "# comment\nhalt.cpp: handler other\npause.cpp: method\n"


class StackRoads(unittest.TestCase):
    """How check_stack follows the roads of a call graph, and where it stops
    the build instead."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quillmark-stack-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def check(self, text, targets=POINTER_TARGETS, extra_graphs=()):
        """check_stack run as the build runs it: (exit code, stdout, stderr)."""
        names = [line.split('"')[1] for line in text.splitlines() if line.startswith("node:")]
        elf = program(self.scratch, *names)
        result = subprocess.run([CHECK_STACK, elf, self.write("targets.list", targets),
                                 self.write("unit.ci", text)] + list(extra_graphs), capture_output=True, text=True)
        return result.returncode, result.stdout.strip(), result.stderr

    def test_roads(self):
        cases = [
            ("the deeper callee, and the gate's bytes",
             graph(("DosStart", "a.cpp", 50, ["f", "g", "run", "pause"]), ("f", "a.cpp", 20, ["CallInterruptGate"]),
                   ("g", "a.cpp", 25, []), ("run", "halt.cpp", 4, ["__indirect_call"]),
                   ("pause", "pause.cpp", 4, ["__indirect_call"]), ("handler", "a.cpp", 1, []),
                   ("other", "b.cpp", 1, []), ("method", "pause.cpp", 1, []),
                   ("DosCriticalErrorExit", "a.cpp", 4, [])),
             "80 of 704"),
            ("the critical-error entry is a root too",
             graph(("DosStart", "a.cpp", 10, ["run", "pause"]), ("DosCriticalErrorExit", "a.cpp", 4, ["f"]),
                   ("f", "a.cpp", 30, []), ("run", "halt.cpp", 1, []), ("pause", "pause.cpp", 1, []),
                   ("handler", "a.cpp", 1, []), ("other", "b.cpp", 1, []), ("method", "pause.cpp", 1, [])),
             "34 of 704"),
            ("a pointer call reaches what the list gives its file, wherever the targets are",
             graph(("DosStart", "a.cpp", 10, ["pause", "run"]), ("pause", "pause.cpp", 5, ["__indirect_call"]),
                   ("method", "exit.cpp", 7, []), ("run", "halt.cpp", 4, ["__indirect_call"]),
                   ("handler", "exit.cpp", 300, []), ("other", "pause.cpp", 1, []),
                   ("DosCriticalErrorExit", "a.cpp", 4, [])),
             "314 of 704"),
            ("and not what it gives another file",
             graph(("DosStart", "a.cpp", 10, ["pause", "run"]), ("pause", "pause.cpp", 5, ["__indirect_call"]),
                   ("method", "pause.cpp", 7, []), ("run", "halt.cpp", 4, []), ("handler", "exit.cpp", 300, []),
                   ("other", "exit.cpp", 1, []), ("DosCriticalErrorExit", "a.cpp", 4, [])),
             "22 of 704"),
            ("a listed target that is also called by name is still reached through the pointer",
             graph(("DosStart", "a.cpp", 10, ["run", "handler", "pause"]), ("run", "halt.cpp", 4, ["__indirect_call"]),
                   ("handler", "exit.cpp", 300, []), ("other", "exit.cpp", 1, []),
                   ("pause", "pause.cpp", 1, []), ("method", "pause.cpp", 1, []),
                   ("DosCriticalErrorExit", "a.cpp", 4, [])),
             "314 of 704"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.check(text)[:2], (0, expected))

    def test_what_would_make_the_figure_a_guess_stops_the_build(self):
        whole = [("DosStart", "a.cpp", 10, ["run", "pause"]), ("DosCriticalErrorExit", "a.cpp", 4, []),
                 ("run", "halt.cpp", 4, ["__indirect_call"]), ("pause", "pause.cpp", 4, ["__indirect_call"]),
                 ("handler", "exit.cpp", 30, []), ("other", "exit.cpp", 1, []), ("method", "pause.cpp", 7, [])]
        cases = [
            ("a callee without a frame", graph(*whole + [("g", "a.cpp", 1, ["lost"])]), POINTER_TARGETS,
             "g calls lost, which the call graph has no frame for"),
            ("a function nothing calls by name, not on the list",
             graph(*whole + [("deep", "exit.cpp", 600, [])]), POINTER_TARGETS,
             "nothing calls deep by name and the list of pointer targets does not name it"),
            ("a call through a pointer in a file not on the list", graph(*whole), "halt.cpp: handler other method\n",
             "pause.cpp calls through a pointer and the list of pointer targets has no line for it"),
            ("a listed name the graph no longer has", graph(*whole), POINTER_TARGETS + "halt.cpp: renamed\n",
             "the list of pointer targets names renamed, which the call graph does not have"),
        ]
        for name, text, targets, said in cases:
            with self.subTest(name):
                code, out, err = self.check(text, targets)
                self.assertEqual(code, 1, out)
                self.assertIn(said, err)
        code, out, err = self.check(graph(*whole), extra_graphs=[os.path.join(self.scratch, "gone.ci")])
        self.assertEqual(code, 1, out)
        self.assertIn("the call graph has no file %s" % os.path.join(self.scratch, "gone.ci"), err)
        self.assertEqual(self.check(graph(*whole))[:2], (0, "44 of 704"))

    def test_a_recursion_is_named(self):
        text = graph(("DosStart", "a.cpp", 10, ["r"]), ("r", "a.cpp", 100, ["s"]), ("s", "a.cpp", 1, ["r"]),
                     ("DosCriticalErrorExit", "a.cpp", 4, []))
        code, _, err = self.check(text, targets="")
        self.assertEqual(code, 1)
        self.assertIn("a recursion, whose depth the call graph does not tell: r > s > r", err)

    def test_the_door_lists_its_pointer_targets_by_the_names_the_program_has(self):
        # The names on the list are the door's own: a later rename in the
        # core stops the build (test_what_would_make_the_figure_a_guess).
        self.assertEqual(check_stack.plain_name("/tmp/x.ltrans0.o:_ZL15RunExitHandlersv.lto_priv.0"),
                         "RunExitHandlers")
        self.assertEqual(check_stack.plain_name("door/log.cpp:_ZN5Clock4ReadEv"), "Clock::Read")
        self.assertEqual(check_stack.plain_name("DosStart"), "DosStart")
        targets = check_stack.read_pointer_targets(os.path.join(REPO, "platform", "dos", "pointer_targets.list"))
        self.assertIn("WriteLogLineAtExit", targets["platform/halt.cpp"])
        self.assertIn("ReadTickCount", targets["timing/pause.cpp"])


if __name__ == "__main__":
    unittest.main()
