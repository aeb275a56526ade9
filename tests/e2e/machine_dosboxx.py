"""DOSBox-X as WebAssembly: the npm package `emulators`, run by Node.

`make dosboxx-deps` installs the pinned package into build/npm (never into
the repository); dosboxx_runner.js starts it on the drive, runs the batch
and writes the drive back.  Only files travel, so the batch makes the
drive's empty directories itself; it sets the attributes with ATTRIB; its
first line leaves the runner's start marker (files older than it were not
written during the run and keep their host modification times).
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machines  # noqa: E402
from machines import HERE, REPO, END_LINE, MachineError, MachineRun, Options  # noqa: E402

PACKAGE = "emulators@8.4.2"
NPM_PREFIX = os.path.join(REPO, "build", "npm")
DIST = os.path.join(NPM_PREFIX, "node_modules", "emulators", "dist")
RUNNER = os.path.join(HERE, "dosboxx_runner.js")
START_LINE = "@ECHO STARTED> C:\\STARTED.TXT"
EXIT_TIMED_OUT = 3
# Beyond the runner's own timeout: Node's start, and the drive written back.
KILL_MARGIN = 15


def _empty_directories(drive):
    """Directories with no file anywhere below them, parents first, as DOS
    paths (C:\\S01\\DATA)."""
    out = []
    for root, dirs, files in os.walk(drive):
        dirs.sort()
        rel = os.path.relpath(root, drive)
        if rel == ".":
            continue
        if not any(fs for _, _, fs in os.walk(root)):
            out.append("C:\\" + rel.replace(os.sep, "\\"))
    return out


@machines.register
class DosBoxX(machines.Machine):
    """DOSBox-X 8.x (npm `emulators` 8.4.2) in Node, headless."""

    name = "dosboxx"
    refused_create_error = 2   # a directory in the way of a create answers 2
    read_only_files = False    # the attribute is stored, writes go through
    hidden_files = True
    drive_b = False
    midnight_flag = True       # the ticks wrap at 1800B0h and raise the flag
    multiplex_release = True   # INT 2Fh AX=1680h answers AL=00h
    conf = os.path.join(HERE, "dosboxx.conf")

    def missing(self):
        if not shutil.which("node"):
            return "node is not installed"
        if not os.path.isfile(os.path.join(DIST, "emulators.js")):
            return "npm package %s missing in %s: run `make dosboxx-deps`" % (PACKAGE, NPM_PREFIX)
        return None

    def run(self, drive, batch_lines, options=None, timeout=120):
        options = options or Options()
        if options.drive_b is not None or options.start or options.counted_clock:
            raise MachineError("DOSBox-X has no drive B:, boot clock or counted clock here")
        lines = [START_LINE]
        lines += ["@MD %s" % d for d in _empty_directories(drive)]
        for name, attrs in sorted(options.attributes.items()):
            flags = " ".join("+" + a for a in attrs)
            lines.append("@ATTRIB %s C:\\%s > NUL" % (flags, name))
        lines += list(batch_lines) + [END_LINE]
        with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
            f.write(machines.batch_text(lines))
        cmd = ["node", RUNNER, DIST, self.conf, drive, str(timeout)]
        log, seconds, killed = machines.run_process(cmd, timeout + KILL_MARGIN, "DOSBox-X")
        timed_out = killed or "no ENDED.TXT within" in log
        return MachineRun(log, seconds, machines.take_end_marker(drive), timed_out)
