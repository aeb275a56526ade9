"""Runs the real door on a DOS machine (machines.py) and reads back what
happened.

A Scenario is one node's situation: the files in its directory, some
environment variables, and batch steps (set the clock, run the door, ...).
All scenarios of a batch run in one start of the machine: scenario n gets
the directory C:\\Snn\\, and one batch visits each directory in turn.
A scenario the machine cannot make (a read-only or hidden file where it
has none) is left out of the run, and asking for its result skips the
test that asked.  The door runs under RUNDOOR (tests/dos), which records its exit code,
termination type, cursor and the text screen when it returns; its standard
output is redirected to a file.  Everything the harness itself writes lives
under C:\\LOG\\, so a scenario's directory holds only its own files and what
the door made of them.

Drive C: layout:
    C:\\QUILMARK.COM        the door under test
    C:\\BIN\\*.COM           SETCLK, SETDATE, WAITCLK, RUNDOOR, ...
    C:\\Snn\\                scenario n's files, current directory of its steps
    C:\\LOG\\Snn\\           tag.BIN (RUNDOOR's record), tag.OUT (standard
                           output), tag.ARG (long argument lists), markers
"""

import copy
import os
import re
import shutil
import sys
import tempfile
import unittest

import build_paths
import runner
import machines
import messages
from runner import SKIP_EXIT

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_MACHINE = machines.DEFAULT_MACHINE
DEFAULT_COM = build_paths.COM
DEFAULT_TOOLS = build_paths.DOSTOOLS
TOOLS = ("SETCLK", "SETDATE", "WAITCLK", "RUNDOOR")
DOOR = "C:\\QUILMARK.COM"

# Modification time given to every scenario file before the machine starts
# (2000-01-01 00:00 UTC): a file that shows another one afterwards was
# written during the run, even when its bytes came out the same.
PRESET_MTIME = 946684800


def dos_dir(index):
    """The directory of the index-th scenario of a batch (counted from 1 in
    the order given): C:\\S01, C:\\S02, ...  A test that must name it inside
    a file (a data path in CONFIG.SL2) builds its scenarios in that order."""
    return "C:\\S%02d" % index

class _Directory:
    def __repr__(self):
        return "DIRECTORY"


# Value of Scenario.files that makes an (empty) directory instead of a file;
# results show directories with the same value.
DIRECTORY = _Directory()

# DOS command tails hold 126 characters; RUNDOOR's own arguments take about
# 40 of them, so longer door arguments go through an arguments file.
MAX_INLINE_ARGS = 80


class HarnessError(Exception):
    pass


# What the door shows, as RunResult reads it: its first line starts with
# the banner; the text attributes of the screen cells; the line a runtime
# error leaves on standard output.
BANNER = messages.BANNER_START
NORMAL = 0x07            # the shell's colour, which the door found at start
LIGHT_BLUE = 0x09
LIGHT_RED = 0x0C
LIGHT_MAGENTA = 0x0D
BLINKING_LIGHT_RED = 0x8C
RUNTIME_ERROR = messages.RUNTIME_ERROR


# ---------------------------------------------------------------- steps

class Step:
    """One thing a scenario's batch does.  `lines(ctx)` gives batch lines."""

    def lines(self, ctx):
        raise NotImplementedError


class _Tool(Step):
    def __init__(self, tool, arg):
        self.tool, self.arg = tool, arg

    def lines(self, ctx):
        marker = ctx.marker("%s%02d" % (self.tool[:4], ctx.step_no))
        ctx.checks.append((marker, "%s %s failed" % (self.tool, self.arg)))
        # A redirection on an IF line creates its file even when the IF is
        # false in DOSBox's shell, so a failure leaves a directory instead.
        return ["C:\\BIN\\%s %s" % (self.tool, self.arg), "IF ERRORLEVEL 1 MD %s" % marker]


def setclk(hhmm):
    """Set the DOS time of day ("HH:MM" or "HH:MM:SS"); checked by reading back."""
    return _Tool("SETCLK", hhmm)


def setdate(ymd):
    """Set the DOS date ("YYYY-MM-DD")."""
    return _Tool("SETDATE", ymd)


def waitclk(hhmm):
    """Wait until the DOS clock reaches "HH:MM[:SS]"."""
    return _Tool("WAITCLK", hhmm)


class run(Step):
    """Run the door: `run("R1", "BEGIN")` is
    RUNDOOR C:\\LOG\\Snn\\R1.BIN C:\\QUILMARK.COM BEGIN > C:\\LOG\\Snn\\R1.OUT."""

    def __init__(self, tag, args="", program=DOOR):
        if not tag.isalnum() or len(tag) > 8:
            raise ValueError("a run tag is a DOS file name stem: %r" % tag)
        self.tag, self.args, self.program = tag.upper(), args, program

    def lines(self, ctx):
        log = ctx.log_dir
        if self.tag in ctx.tags:
            raise ValueError("run tag %s used twice in %s" % (self.tag, ctx.scenario.name))
        ctx.tags.append(self.tag)
        args = self.args
        if len(args) > MAX_INLINE_ARGS or any(c in args for c in "<>|%"):
            ctx.extra_logs["%s.ARG" % self.tag] = args.encode("cp437")
            args = "@%s\\%s.ARG" % (log, self.tag)
        line = "C:\\BIN\\RUNDOOR %s\\%s.BIN %s" % (log, self.tag, self.program)
        if args:
            line += " " + args
        return [line + " > %s\\%s.OUT" % (log, self.tag)]


class raw(Step):
    """Batch lines as given; "{DIR}" stands for the scenario's directory (C:\\Snn)."""

    def __init__(self, *lines):
        self.batch_lines = lines

    def lines(self, ctx):
        return [l.replace("{DIR}", ctx.dos_dir) for l in self.batch_lines]


# ---------------------------------------------------------------- scenarios

class Scenario:
    """name: for messages.  files: {"CONFIG.SL2": b"...", "BBS\\\\USER.SL2": b"...",
    "QUIL3.DAT": DIRECTORY}.  env: {"SLBBS": "{DIR}\\\\BBS"} set before the steps
    and cleared after.  readonly, hidden: names of its files that get that
    DOS attribute (only on a machine that can make it, see Batch)."""

    def __init__(self, name, files=None, steps=(), env=None, readonly=(), hidden=()):
        self.name = name
        self.files = {_norm(k): v for k, v in (files or {}).items()}
        self.steps = list(steps)
        self.env = dict(env or {})
        self.readonly = [_norm(n) for n in readonly]
        self.hidden = [_norm(n) for n in hidden]
        for n in self.readonly + self.hidden:
            if n not in self.files or self.files[n] is DIRECTORY:
                raise ValueError("%s: attribute of %s, which is not one of its files" % (name, n))

    def attributes(self):
        """{name: "R", "H" or "RH"} of its files that get attributes."""
        out = {}
        for n in self.readonly:
            out[n] = out.get(n, "") + "R"
        for n in self.hidden:
            out[n] = out.get(n, "") + "H"
        return out

    def cannot_be_made_on(self, machine):
        """Why the machine cannot set this scenario up, or None."""
        if self.readonly and not machine.read_only_files:
            return "%s cannot make a read-only file" % machine.name
        if self.hidden and not machine.hidden_files:
            return "%s cannot make a file hidden" % machine.name
        return None

    def entries(self):
        """The given files plus the directories they imply: what the
        scenario's directory holds before the steps run."""
        out = dict(self.files)
        for name in self.files:
            parts = name.split("\\")
            for i in range(1, len(parts)):
                out.setdefault("\\".join(parts[:i]), DIRECTORY)
        return out


def _norm(name):
    return name.replace("/", "\\").upper()


class _Ctx:
    def __init__(self, scenario, index):
        self.scenario = scenario
        self.dos_dir = dos_dir(index)
        self.dir_name = self.dos_dir[3:]
        self.log_dir = "C:\\LOG\\" + self.dir_name
        self.step_no = 0
        self.tags = []
        self.checks = []          # (marker dir, message)
        self.extra_logs = {}

    def marker(self, name):
        return "%s\\%s.BAD" % (self.log_dir, name)


# ---------------------------------------------------------------- results

class RunResult:
    """What RUNDOOR recorded for one run of the door, and its standard output."""

    def __init__(self, tag, record, stdout):
        self.tag = tag
        if len(record) != 4006 or record[:2] != b"QR":
            raise HarnessError("%s: bad RUNDOOR record (%d bytes)" % (tag, len(record)))
        self.exit_code = record[2]
        self.term_type = record[3]
        self.cursor = (record[4], record[5])
        cells = record[6:]
        self.chars = [cells[r * 160:(r + 1) * 160:2] for r in range(25)]
        self.attrs = [list(cells[r * 160 + 1:(r + 1) * 160:2]) for r in range(25)]
        self.screen = [row.decode("cp437").rstrip() for row in self.chars]
        self.stdout_bytes = stdout
        self.stdout = stdout.decode("cp437")

    @property
    def exec_failed(self):
        return self.term_type == 0xFF

    def rows(self):
        """Indexes of the screen rows that show text."""
        return [r for r in range(25) if self.screen[r].strip()]

    def lines(self):
        """The screen's non-empty lines, top to bottom (right-stripped)."""
        return [self.screen[r] for r in self.rows()]

    def attrs_of_row(self, row):
        """The set of attributes of the cells of a row that show a character."""
        return {self.attrs[row][c] for c in range(80) if self.chars[row][c] not in b" \0"}

    def attr_of_line(self, i):
        """The attribute of the text of the i-th non-empty line (see lines()),
        or None when its characters differ in colour."""
        found = self.attrs_of_row(self.rows()[i])
        return found.pop() if len(found) == 1 else None

    def text_and_attrs(self):
        """[(text, attribute)] of the non-empty lines: one value to compare."""
        return [(self.lines()[i], self.attr_of_line(i)) for i in range(len(self.rows()))]

    def __repr__(self):
        return "<run %s exit=%d type=%d cursor=%s screen=%r stdout=%r>" % (
            self.tag, self.exit_code, self.term_type, self.cursor, self.lines(), self.stdout)


class ScenarioResult:
    def __init__(self, scenario, dos_dir):
        self.scenario = scenario
        self.dos_dir = dos_dir  # C:\\Snn, where it ran
        self.files = {}       # name -> bytes, or DIRECTORY
        self.mtimes = {}      # file name -> modification time after the run
        self.runs = {}        # tag -> RunResult
        self.failed_steps = []
        self.completed = False
        self.missing = []     # run tags that left no record
        self.logs = {}        # every file of C:\LOG\Snn, by upper-case name

    def run(self, tag):
        tag = tag.upper()
        if tag not in self.runs:
            raise HarnessError("%s: run %s left no record (scenario completed: %s)"
                               % (self.scenario.name, tag, self.completed))
        return self.runs[tag]

    def new_files(self):
        """Names that are in the directory now but were not there before."""
        return sorted(set(self.files) - set(self.scenario.entries()))

    def changed_files(self):
        """Names that were there before and now differ or are gone."""
        return sorted(n for n, v in self.scenario.entries().items() if self.files.get(n) != v)

    def written_files(self):
        """Files that were there before and were written during the run
        (their modification time moved), whether or not their bytes changed."""
        return sorted(n for n, v in self.scenario.files.items()
                      if v is not DIRECTORY and n in self.mtimes
                      and self.mtimes[n] != PRESET_MTIME)


class BatchResult:
    """The results of the scenarios that ran (`results`, in order), the
    machine they ran on, and the scenarios it could not make (`unmade`:
    name -> why): looking one of those up skips the test that asks."""

    def __init__(self, results, seconds, log, machine, unmade=None):
        self.results = results
        self.seconds = seconds
        self.log = log
        self.machine = machine
        self.unmade = dict(unmade or {})
        self.by_name = {r.scenario.name: r for r in results}

    def __getitem__(self, name):
        if name in self.unmade:
            raise unittest.SkipTest("%s: %s" % (name, self.unmade[name]))
        return self.by_name[name]


# ---------------------------------------------------------------- the run

def _lay_out_drive(drive, com, tools, ctxs):
    """Drive C: of a run (the layout at the top of this module): the door,
    the helpers, and each scenario's directory, files and log directory."""
    os.makedirs(os.path.join(drive, "BIN"), exist_ok=True)
    os.makedirs(os.path.join(drive, "LOG"), exist_ok=True)
    shutil.copyfile(com, os.path.join(drive, "QUILMARK.COM"))
    # Every helper `make dos-tools` built (tests/dos/tools.mk).
    for name in sorted(os.listdir(tools)):
        if name.upper().endswith(".COM"):
            shutil.copyfile(os.path.join(tools, name), os.path.join(drive, "BIN", name.upper()))
    for ctx in ctxs:
        sdir = os.path.join(drive, ctx.dir_name)
        os.makedirs(sdir)
        os.makedirs(os.path.join(drive, "LOG", ctx.dir_name))
        for name, data in ctx.scenario.files.items():
            path = os.path.join(sdir, *name.split("\\"))
            if data is DIRECTORY:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (PRESET_MTIME, PRESET_MTIME))
        for name, data in ctx.extra_logs.items():
            with open(os.path.join(drive, "LOG", ctx.dir_name, name), "wb") as f:
                f.write(data)


def batch_label(name):
    """A scenario's name as a REM line of the batch shows it: a "/?" is
    broken up, since DOSBox-X's REM takes it for a request for its help
    text (machine_dosboxx.py)."""
    return name.replace("%", "%%").replace("/?", "/ ?")


class Batch:
    """Scenarios that run in one start of a DOS machine (machines.py)."""

    def __init__(self, scenarios, com=DEFAULT_COM, tools=DEFAULT_TOOLS, machine=None,
                 timeout=120, keep=False, label="batch", options=None):
        self.scenarios = list(scenarios)
        names = [s.name for s in self.scenarios]
        if len(set(names)) != len(names):
            raise ValueError("scenario names must differ")
        self.com, self.tools = com, tools
        self.machine = machines.machine(machine or DEFAULT_MACHINE)
        self.options = options or machines.Options()
        self.timeout = timeout
        self.keep = keep or bool(os.environ.get("QUILMARK_E2E_KEEP"))
        self.label = label

    @staticmethod
    def batch_text(ctxs):
        out = ["@ECHO OFF", "C:"]
        for ctx in ctxs:
            s = ctx.scenario
            out += ["REM %s" % batch_label(s.name), "CD \\%s" % ctx.dir_name]
            for k, v in s.env.items():
                out.append("SET %s=%s" % (k, v.replace("{DIR}", ctx.dos_dir)))
            for step in s.steps:
                ctx.step_no += 1
                out += step.lines(ctx)
            for k in s.env:
                out.append("SET %s=" % k)
            out += ["CD \\", "MD %s\\DONE" % ctx.log_dir]
        out += ["CD \\"]
        return out

    def run(self):
        why = self.machine.missing()
        if why:
            raise HarnessError(why)
        for path in [self.com] + [os.path.join(self.tools, t + ".COM") for t in TOOLS]:
            if not os.path.isfile(path):
                raise HarnessError("missing %s" % path)
        # A directory of its own: machines run side by side.
        top = tempfile.mkdtemp(prefix="quillmark-e2e-")
        try:
            return self._run_in(top)
        finally:
            if self.keep:
                print("[e2e] kept %s" % top, file=sys.stderr)
            else:
                shutil.rmtree(top, ignore_errors=True)

    def _run_in(self, top):
        drive = os.path.join(top, "c")
        # Numbered as given, made or not: a scenario's files may name its
        # directory.
        ctxs = [_Ctx(s, i + 1) for i, s in enumerate(self.scenarios)]
        unmade = {c.scenario.name: c.scenario.cannot_be_made_on(self.machine) for c in ctxs}
        unmade = {name: why for name, why in unmade.items() if why}
        ctxs = [c for c in ctxs if c.scenario.name not in unmade]
        lines = self.batch_text(ctxs)
        _lay_out_drive(drive, self.com, self.tools, ctxs)

        options = copy.copy(self.options)
        options.attributes = dict(options.attributes)
        for ctx in ctxs:
            for name, attrs in ctx.scenario.attributes().items():
                options.attributes["%s\\%s" % (ctx.dir_name, name)] = attrs
        done = self.machine.run(drive, lines, options, timeout=self.timeout)
        print("[e2e] %s on %s: %d scenarios in %.2f s" % (
            self.label, self.machine.name, len(ctxs), done.seconds), file=sys.stderr)
        if not done.finished:
            sys.stderr.write("[e2e] %s did not finish the batch; its output:\n%s\n"
                             % (self.machine.name, done.log))
        return BatchResult([self._collect(drive, ctx) for ctx in ctxs], done.seconds, done.log,
                           self.machine, unmade)

    @staticmethod
    def _collect(drive, ctx):
        res = ScenarioResult(ctx.scenario, ctx.dos_dir)
        sdir = os.path.join(drive, ctx.dir_name)
        for root, dirs, files in os.walk(sdir):
            rel = os.path.relpath(root, sdir)
            pre = "" if rel == "." else rel.replace(os.sep, "\\").upper() + "\\"
            for d in dirs:
                res.files[pre + d.upper()] = DIRECTORY
            for f in files:
                with open(os.path.join(root, f), "rb") as fh:
                    res.files[pre + f.upper()] = fh.read()
                res.mtimes[pre + f.upper()] = os.stat(os.path.join(root, f)).st_mtime
        log = os.path.join(drive, "LOG", ctx.dir_name)
        host_names = {n.upper(): n for n in os.listdir(log)}
        res.completed = "DONE" in host_names
        for upper, n in host_names.items():
            if os.path.isfile(os.path.join(log, n)):
                with open(os.path.join(log, n), "rb") as fh:
                    res.logs[upper] = fh.read()
        for marker, message in ctx.checks:
            if marker.rsplit("\\", 1)[1] in host_names:
                res.failed_steps.append(message)
        for tag in ctx.tags:
            bin_name, out_name = host_names.get(tag + ".BIN"), host_names.get(tag + ".OUT")
            if bin_name is None:
                res.missing.append(tag)
                continue
            with open(os.path.join(log, bin_name), "rb") as fh:
                record = fh.read()
            stdout = b""
            if out_name is not None:
                with open(os.path.join(log, out_name), "rb") as fh:
                    stdout = fh.read()
            res.runs[tag] = RunResult(tag, record, stdout)
        return res


class NodesResult:
    """What nodes side by side gave: a ScenarioResult each (`results`, in
    order), the shared files as the run left them (`shared`: path ->
    bytes), each machine's MachineRun (`runs`), the wall time of the whole
    and what the `beside` function returned."""

    def __init__(self, results, shared, runs, seconds, beside):
        self.results, self.shared, self.runs = results, shared, runs
        self.seconds, self.beside = seconds, beside


class Nodes:
    """Scenarios that each run on a machine start of their own, all at
    once, on one drive C: (a machine that `shares_drive`): the nodes of
    one BBS.  shared: {path on C: such as "DATA\\USER.SL2": bytes}, the
    BBS's own files beside the scenario directories.  beside(drive, stop):
    called in a thread of its own while the machines run; `stop` (a
    threading.Event) is set once they all ended."""

    def __init__(self, scenarios, shared, com=DEFAULT_COM, tools=DEFAULT_TOOLS, machine=None,
                 timeout=120, keep=False, label="nodes", beside=None):
        self.scenarios = list(scenarios)
        self.shared = {_norm(k): v for k, v in shared.items()}
        self.com, self.tools = com, tools
        self.machine = machines.machine(machine or DEFAULT_MACHINE)
        self.timeout, self.label, self.beside = timeout, label, beside
        self.keep = keep or bool(os.environ.get("QUILMARK_E2E_KEEP"))
        if not self.machine.shares_drive:
            raise HarnessError("%s cannot run side by side on one drive" % self.machine.name)

    def run(self):
        import concurrent.futures
        import threading
        import time
        why = self.machine.missing()
        if why:
            raise HarnessError(why)
        top = tempfile.mkdtemp(prefix="quillmark-nodes-")
        try:
            drive = os.path.join(top, "c")
            ctxs = [_Ctx(s, i + 1) for i, s in enumerate(self.scenarios)]
            batches = [Batch.batch_text([ctx]) for ctx in ctxs]
            _lay_out_drive(drive, self.com, self.tools, ctxs)
            for name, data in self.shared.items():
                path = os.path.join(drive, *name.split("\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
                os.utime(path, (PRESET_MTIME, PRESET_MTIME))
            stop = threading.Event()
            start = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(max_workers=len(ctxs) + 1) as pool:
                beside = pool.submit(self.beside, drive, stop) if self.beside else None
                starts = [pool.submit(self.machine.run, drive, lines, None, self.timeout,
                                      node="NODE" + ctx.dir_name[1:])
                          for ctx, lines in zip(ctxs, batches)]
                runs = [s.result() for s in starts]
                stop.set()
                beside = beside.result() if beside else None
            seconds = time.monotonic() - start
            print("[e2e] %s on %s: %d nodes side by side in %.2f s" % (
                self.label, self.machine.name, len(ctxs), seconds), file=sys.stderr)
            for ctx, done in zip(ctxs, runs):
                if not done.finished:
                    sys.stderr.write("[e2e] node %s did not finish its batch; its output:\n%s\n"
                                     % (ctx.dir_name, done.log))
            shared = {}
            for name in self.shared:
                with open(os.path.join(drive, *name.split("\\")), "rb") as f:
                    shared[name] = f.read()
            return NodesResult([Batch._collect(drive, ctx) for ctx in ctxs], shared, runs, seconds,
                               beside)
        finally:
            if self.keep:
                print("[e2e] kept %s" % top, file=sys.stderr)
            else:
                shutil.rmtree(top, ignore_errors=True)


def machine():
    """The machine this run's batches start on when none is named."""
    return machines.machine(DEFAULT_MACHINE)


def run_scenarios(scenarios, **kw):
    return Batch(scenarios, **kw).run()


# ---------------------------------------------------------------- test modules

def main_args(argv=None):
    """Common command line of the test modules: --machine, --com, --tools,
    --keep."""
    import argparse
    p = argparse.ArgumentParser(add_help=True)
    p.add_argument("--machine", default=DEFAULT_MACHINE,
                   help="the DOS machine to run on (%s)" % ", ".join(machines.MACHINES))
    p.add_argument("--com", default=DEFAULT_COM, help="QUILMARK.COM to test")
    p.add_argument("--tools", default=DEFAULT_TOOLS, help="directory of the DOS helpers")
    p.add_argument("--keep", action="store_true", help="keep the machine's drive for a look")
    args, rest = p.parse_known_args(argv)
    return args, rest


def module_paths(options):
    """(QUILMARK.COM, directory of the DOS helpers) of a test module's
    command line; the build's when the module runs under another runner
    (options None)."""
    if options is None:
        return DEFAULT_COM, DEFAULT_TOOLS
    return options.com, options.tools


def module_machine(options):
    """The name of the machine a test module runs on."""
    return options.machine if options is not None else DEFAULT_MACHINE


def keep_drive(options):
    return bool(options and options.keep)


def module_batch(options, scenarios, label, com=None, tools=None):
    """The scenarios run in one start of the module's machine; the door
    and the helpers of its command line unless given."""
    default_com, default_tools = module_paths(options)
    return Batch(scenarios, com=com or default_com, tools=tools or default_tools,
                 machine=module_machine(options), label=label, keep=keep_drive(options)).run()


def built_door(options, helpers=()):
    """module_paths(options), or the module skipped when the door, RUNDOOR
    or one of the other DOS helpers it names (HOLDFILE, ...) is not built."""
    com, tools = module_paths(options)
    if not os.path.isfile(com):
        raise unittest.SkipTest("%s not built yet: run `make dos`" % com)
    if not os.path.isfile(os.path.join(tools, "RUNDOOR.COM")):
        raise unittest.SkipTest("DOS helpers missing in %s: run `make dos-tools`" % tools)
    for helper in helpers:
        if not os.path.isfile(os.path.join(tools, helper + ".COM")):
            raise unittest.SkipTest("%s.COM missing in %s: run `make dos-tools`" % (helper, tools))
    return com, tools


def door_batch(options, label, build_scenarios, helpers=()):
    """A test module's setUpModule: the scenarios of build_scenarios() run
    on the built door in one start of the module's machine (see
    built_door)."""
    built_door(options, helpers)
    return module_batch(options, build_scenarios(), label)


def door_batch_setup(module_name, build_scenarios, helpers=()):
    """The setUpModule of a test module whose cases read one door_batch:
    it runs the module's scenarios and leaves the batch in its BATCH."""
    def setUpModule():
        module = sys.modules[module_name]
        label = os.path.splitext(os.path.basename(module.__file__))[0]
        module.BATCH = door_batch(module.OPTIONS, label, build_scenarios, helpers)
    return setUpModule


def checked_result(case, batch, name, completed=True):
    """The result of scenario `name` of a batch, for a TestCase `case`: its
    helper steps (SETCLK, ...) all worked, and (completed) its batch went
    on past it."""
    res = batch[name]
    case.assertEqual(res.failed_steps, [], "helper steps of %s" % name)
    if completed:
        case.assertTrue(res.completed, name)
    return res


def assert_files(case, res, want, written=None):
    """For a TestCase `case`: after its run the scenario's directory holds
    exactly `want` ({name: bytes}); with `written` (sorted names), these
    are the files the run wrote."""
    case.assertEqual(sorted(res.files), sorted(want))
    for name in want:
        case.assertEqual(res.files[name], want[name], name)
    if written is not None:
        case.assertEqual(res.written_files(), written)


def assert_unwritten(case, res):
    """The run left the scenario's directory as it was, and wrote no file."""
    assert_files(case, res, res.scenario.entries(), [])


def assert_every_scenario_ran(case, batch):
    """One subTest a scenario: the batch went on past it, and each of its
    runs left RUNDOOR's record."""
    for res in batch.results:
        with case.subTest(res.scenario.name):
            case.assertTrue(res.completed)
            case.assertEqual(res.missing, [])


# Where every DOS machine the project ships must run: under CI (CI=true)
# and in `make test` (QUILMARK_EVERY_MACHINE=1).  Elsewhere, in a
# developer's own partial runs, a machine that cannot start is a skip; a
# machine the user brings (MS-DOS) is a skip wherever it is missing.
def every_machine_required():
    return (os.environ.get("CI", "").lower() == "true"
            or os.environ.get("QUILMARK_EVERY_MACHINE") == "1")


def unavailable_machine(name):
    """None when the machine can run here; else (exit code, message): a
    skip (SKIP_EXIT), or a failure (1) where every machine is required."""
    machine = machines.machine(name)
    why = machine.missing()
    if not why:
        return None
    if every_machine_required() and not machine.brought_by_user:
        return 1, ("FAILED: the %s machine cannot run here, and every DOS machine must "
                   "(CI=true or make test): %s" % (name, why))
    return SKIP_EXIT, "skipped: no %s machine here: %s" % (name, why)


def run_unittest_module(module_name, argv=None):
    """Run a test module's unittest cases and print "N passed, N failed" as
    the last line (each subTest counts as one case, a method without
    subTests as one).  Exits non-zero on failure; when the machine cannot
    run here, with SKIP_EXIT, or 1 where every machine is required."""
    args, rest = main_args(argv if argv is not None else sys.argv[1:])
    unavailable = unavailable_machine(args.machine)
    if unavailable:
        print(unavailable[1])
        sys.exit(unavailable[0])
    module = sys.modules[module_name]
    module.OPTIONS = args
    names = [r for r in rest if not r.startswith("-")]
    sys.exit(runner.run_tests(module, names, verbose="-v" in rest))
