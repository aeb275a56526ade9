"""DOSBox-X as WebAssembly: the npm package `emulators`, run by Node.

`make dosboxx-deps` installs the pinned package into build/npm (never into
the repository); dosboxx_runner.js starts it on the drive, runs the batch
and writes the drive back.  Only files travel, so the batch makes the
drive's empty directories itself; the runner sets the attributes; the
batch's first line leaves the runner's start marker (files older than it
were not written during the run and keep their host modification times,
which is what the harness's written_files() reads).
"""

import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_paths  # noqa: E402
import machines  # noqa: E402
from machines import HERE, END_LINE, MachineError, MachineRun, Options  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dosboxx.pin")) as _pin:
    PACKAGE = _pin.read().strip()  # the pinned npm package, also read by the Makefile
NPM_PREFIX = build_paths.NPM
DIST = os.path.join(NPM_PREFIX, "node_modules", "emulators", "dist")
RUNNER = os.path.join(HERE, "dosboxx_runner.js")
START_LINE = "@ECHO STARTED> C:\\STARTED.TXT"
STATUS_PREFIX = "runner status "
EXIT_TIMED_OUT = 3
# Beyond the runner's own timeout: Node's start, and the drive written back.
KILL_MARGIN = 15

# Three things make the emulator fail now and then, a few programs later or
# at once ("null function" in DOS_CloseFile under DOS_Terminate,
# "unreachable" in device_CON::Write or in DOS_WriteFile), and the batch
# keeps clear of all three, two with helpers of tests/dos
# (`make dos-tools`):
# - the shell's CLS, which clears the screen with ANSI's ESC [2J through
#   CON: CLEARSCR clears it through the BIOS instead;
# - a written file that a program leaves open at its end (a redirected
#   standard output it wrote to, a file it never closed), which DOS closes
#   for it; the program's own close never fails: CLOSEALL, resident from
#   the batch's start, closes a program's handles as it ends;
# - the shell's help text of a built-in command, which the shell writes
#   for a "/?" anywhere on its line, even on a REM (Program::WriteOut):
#   4 of 60 runs of test_begin failed there, on the REM line that named
#   the scenario "help /?"; harness.batch_label breaks the "/?" up.
TOOLS = build_paths.DOSTOOLS
CLEAR_SCREEN, CLOSE_AT_END = "CLEARSCR.COM", "CLOSEALL.COM"
HELPERS = (CLEAR_SCREEN, CLOSE_AT_END)


def _empty_directories(drive):
    """Directories with no file anywhere below them, parents first, as DOS
    paths (C:\\S01\\DATA)."""
    out = []
    for root, dirs, files in os.walk(drive):
        dirs.sort()
        rel = os.path.relpath(root, drive)
        if rel != "." and not any(names for _, _, names in os.walk(root)):
            out.append("C:\\" + rel.replace(os.sep, "\\"))
    return out


def _without_ansi(line):
    """The batch line, with the shell's CLS done by CLEARSCR."""
    command = line.strip()
    if command.lstrip("@").strip().upper() == "CLS":
        return ("@" if command.startswith("@") else "") + "C:\\" + CLEAR_SCREEN
    return line


def _runner_status(log):
    """The runner's exit status from its log's last line (None: killed)."""
    lines = log.rstrip().splitlines()
    if lines and lines[-1].split(" ", 1)[-1].startswith(STATUS_PREFIX):
        return int(lines[-1].rsplit(" ", 1)[1])
    return None


@machines.register
class DosBoxX(machines.Machine):
    """DOSBox-X 8.x (the npm package of dosboxx.pin) in Node, headless."""

    name = "dosboxx"
    refused_create_error = 2   # a directory in the way of a create answers 2
    read_only_files = False    # the attribute is kept, but creates, opens
                               # for writing and deletes all go through
    hidden_files = True
    drive_b = False
    midnight_flag = True       # the ticks wrap at 1800B0h and raise the flag
    multiplex_release = True   # INT 2Fh AX=1680h answers AL=00h
    # Paragraphs EXEC takes for a child's copy of the shell's environment
    # (DOSBox 0.74: 8), measured under LOWMEM and RUNDOOR: the door gets
    # what it needs from _memory_paragraphs + 270 on (DOSBox: + 144).
    environment_copies_paragraphs = 2 * (71 + 1)
    file_dates = False         # a written file comes back with the host's time
    conf = os.path.join(HERE, "dosboxx.conf")

    def missing(self):
        if not shutil.which("node"):
            return "node is not installed"
        if not os.path.isfile(os.path.join(DIST, "emulators.js")):
            return "npm package %s missing in %s: run `make dosboxx-deps`" % (PACKAGE, NPM_PREFIX)
        for helper in HELPERS:
            if not os.path.isfile(os.path.join(TOOLS, helper)):
                return "%s missing in %s: run `make dos-tools`" % (helper, TOOLS)
        return None

    def run(self, drive, batch_lines, options=None, timeout=120):
        options = options or Options()
        if options.drive_b is not None or options.start or options.counted_clock:
            raise MachineError("DOSBox-X has no drive B:, boot clock or counted clock here")
        lines = [START_LINE, "@C:\\" + CLOSE_AT_END]
        lines += ["@MD %s" % d for d in _empty_directories(drive)]
        lines += [_without_ansi(l) for l in batch_lines] + [END_LINE]
        with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
            f.write(machines.batch_text(lines))
        for helper in HELPERS:
            shutil.copyfile(os.path.join(TOOLS, helper), os.path.join(drive, helper))
        attributes = {name.replace("\\", "/"): a for name, a in options.attributes.items()}
        cmd = ["node", RUNNER, DIST, self.conf, drive, str(timeout), json.dumps(attributes)]

        done = machines.run_process(cmd, timeout + KILL_MARGIN, "DOSBox-X")
        log, seconds, killed = done.log, done.seconds, done.timed_out
        status = _runner_status(log)
        for helper in HELPERS:
            os.remove(os.path.join(drive, helper))
        timed_out = killed or status == EXIT_TIMED_OUT
        return MachineRun(log, seconds, machines.take_end_marker(drive), timed_out)
