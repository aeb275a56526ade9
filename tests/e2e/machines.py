"""The DOS machines the real door runs on, and the one place that starts them.

Every run of a DOS program by the tests, the demo and the bench goes
through `Machine.run`: it takes a host directory that becomes drive C:, the
lines of the batch to run there, and options; it runs the batch once on a
fresh machine and leaves the drive's files, as DOS left them, in the same
host directory.  What a machine does differently from DOS as documented
lives in its class, as attributes the tests ask (never hard-code):

    refused_create_error   the DOS error of a create that is refused (a
                           read-only file or a directory in the way, an
                           unwritable disk); MS-DOS answers 5
    read_only_files        a read-only attribute stops writes
    hidden_files           a file can be made hidden
    drive_b                a floppy drive B: can be given (plain,
                           write-protected, full)
    midnight_flag          the BIOS clock raises the midnight flag at 1800B0h
                           and INT 1Ah AH=00h reports it
    multiplex_release      INT 2Fh AX=1680h answers "supported"
    file_dates             the files come back with the dates and times DOS
                           gave them
    boot_clock             Options(start=...) sets the date and time at boot
    environment_copies_paragraphs
                           the paragraphs EXEC takes from the free memory
                           for the copies of the environment of a child
                           of a batch and of that child's child, memory
                           control blocks included (DOSBox 0.74 and
                           FreeDOS: 8 + 1 each)
    counted_clock          Options(counted_clock=True) counts guest time in
                           instructions, so a minute of pauses is a few
                           seconds of wall time
    sharing_enforced       SHARE refuses a read through one handle of bytes
                           another handle locked (AH=5Ch), and an open
                           against another open's deny mode (AX=5, with the
                           extended errors 33 and 32)
    handle_keeps_size      a handle keeps the file size it was opened with
                           while another handle of the same DOS makes the
                           file longer and commits: a read past that size
                           comes up short (FreeDOS; MS-DOS with SHARE and
                           DOSBox-X tell every handle at once)
    shares_drive           starts of it can run at once on one host
                           directory as their drive C:, each with a batch
                           of its own (run(..., node=NAME)), as the nodes
                           of a BBS share its tree
    commit_writes_through  a commit (AH=68h) puts what the handle wrote
                           into the file, for every other handle to read
                           (DOSBox 0.74's does nothing: the bytes wait in
                           its buffers until that handle seeks or closes)

Machines are named: `machine("dosbox")`; `MACHINES` lists the names;
DEFAULT_MACHINE is the one runs use when none is named (QUILMARK_MACHINE,
else DOSBox).  Every start gets directories of its own, so runs of any
machines go side by side.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


DEFAULT_MACHINE = os.environ.get("QUILMARK_MACHINE", "dosbox")


class MachineError(Exception):
    pass


class Options:
    """What a run asks of the machine beyond drive C:.

    attributes: {"S01\\\\CONFIG.SL2": "R" or "H" or "RH"}, paths on C:.
    drive_b: None, or a host directory whose files become drive B:, with
    drive_b_mode "plain", "readonly" (write-protected) or "full".
    start: None, or "YYYY-MM-DDTHH:MM:SS", the date and time at boot.
    counted_clock: guest time counted in instructions, so long waits are
    short (where the machine can)."""

    def __init__(self, attributes=None, drive_b=None, drive_b_mode="plain", start=None,
                 counted_clock=False):
        self.attributes = dict(attributes or {})
        self.drive_b = drive_b
        self.drive_b_mode = drive_b_mode
        self.start = start
        self.counted_clock = counted_clock


class MachineRun:
    """What one start of a machine gave: its own log, the wall time, and
    whether the batch reached its end."""

    def __init__(self, log, seconds, finished, timed_out):
        self.log, self.seconds, self.finished, self.timed_out = log, seconds, finished, timed_out


class Machine:
    name = "?"
    refused_create_error = 5
    read_only_files = True
    hidden_files = True
    drive_b = False
    midnight_flag = True
    multiplex_release = False
    counted_clock = False
    boot_clock = False
    file_dates = True
    environment_copies_paragraphs = 2 * (8 + 1)
    sharing_enforced = False
    handle_keeps_size = False
    commit_writes_through = True
    shares_drive = False
    # A machine the user brings (its boot floppy cannot ship with the
    # project): where it is missing its tests are skipped, CI included.
    brought_by_user = False

    def missing(self):
        """Why this machine cannot run here, or None."""
        return None

    def run(self, drive, batch_lines, options=None, timeout=120):
        """Runs the batch on drive C: (the host directory `drive`) and
        returns a MachineRun; the drive's files are as DOS left them."""
        raise NotImplementedError


# The batch's last line leaves this file on C:; the machine takes it away
# again and reports whether it was there.
END_MARKER = "ENDED.TXT"
END_LINE = "ECHO ENDED> C:\\" + END_MARKER


def take_end_marker(drive, marker=END_MARKER):
    for name in os.listdir(drive):
        if name.upper() == marker:
            os.remove(os.path.join(drive, name))
            return True
    return False


def batch_text(lines):
    return "".join(l + "\r\n" for l in lines).encode("cp437")


def unprivileged_prefix():
    """Command prefix that drops root, or [] when not root (then host file
    modes already bind the emulator)."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv:
        return [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
    return ["runuser", "-u", "nobody", "--"]


class Process:
    """One emulator process: its output, wall time, exit status (None when
    it hung and was killed) and what on_hang found before the kill."""

    def __init__(self, log, seconds, status, hang):
        self.log, self.seconds, self.status, self.hang = log, seconds, status, hang

    @property
    def timed_out(self):
        return self.status is None


def run_process(cmd, timeout, label, on_hang=None, **kw):
    """Runs an emulator (every machine starts through here). A hang is
    killed after timeout seconds; on_hang() runs first, to look at the
    machine while it still stands."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True, **kw)
    hang = None
    try:
        log, _ = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        status = None
        if on_hang:
            hang = on_hang()
        os.killpg(proc.pid, signal.SIGKILL)
        log, _ = proc.communicate()
        print("[e2e] %s did not finish within %d s: killed" % (label, timeout), file=sys.stderr)
    return Process(log.decode("utf-8", "replace"), time.monotonic() - start, status, hang)


class DosBox(Machine):
    """DOSBox 0.74, headless: the host directory is mounted as C:."""

    name = "dosbox"
    refused_create_error = 2   # every refused create answers 2
    hidden_files = False       # host files show only archive and directory
    drive_b = False
    midnight_flag = False      # the tick count runs past 1800B0h
    commit_writes_through = False
    shares_drive = True
    conf = os.path.join(HERE, "dosbox.conf")

    def missing(self):
        return None if shutil.which("dosbox") else "dosbox is not installed (make deps)"

    def run(self, drive, batch_lines, options=None, timeout=120, node=None):
        """node: a name for one of several DOSBoxes on the same drive at
        once (each its own batch NODE.BAT and end marker NODE.END)."""
        options = options or Options()
        if any("H" in a for a in options.attributes.values()):
            raise MachineError("DOSBox cannot make a file hidden")
        if options.drive_b is not None or options.start or options.counted_clock:
            raise MachineError("DOSBox has no drive B:, boot clock or counted clock here")
        batch, marker, end_line = "RUN.BAT", END_MARKER, END_LINE
        if node:
            batch, marker = node + ".BAT", node + ".END"
            end_line = "ECHO ENDED> C:\\" + marker
        lines = list(batch_lines) + [end_line, "EXIT"]
        with open(os.path.join(drive, batch), "wb") as f:
            f.write(batch_text(lines))
        # DOSBox's own home (its conf, what it writes at start) is this
        # run's alone: starts run side by side.
        home = tempfile.mkdtemp(prefix="quillmark-dosbox-")
        try:
            return self._run_in(drive, home, options, timeout, batch, marker)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def _run_in(self, drive, home, options, timeout, batch, marker):
        conf = os.path.join(home, "dosbox.conf")
        shutil.copyfile(self.conf, conf)
        read_only = [p for p, a in options.attributes.items() if "R" in a]
        prefix = []
        if read_only:
            # Root writes read-only files anyway: run as nobody.
            prefix = unprivileged_prefix()
            if prefix:
                top = os.path.dirname(os.path.abspath(drive))
                for tree in (top, home):
                    for root, dirs, files in os.walk(tree):
                        for n in dirs + files:
                            os.chown(os.path.join(root, n), 65534, 65534)
                    os.chown(tree, 65534, 65534)
        for p in read_only:
            os.chmod(os.path.join(drive, *p.split("\\")), 0o444)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        cmd = prefix + ["dosbox", "-conf", conf, "-c", "mount c \"%s\"" % os.path.abspath(drive),
                        "-c", "c:", "-c", batch]
        done = run_process(cmd, timeout, "DOSBox", cwd=home, env=env)
        for p in read_only:   # let rmtree and later reads work
            path = os.path.join(drive, *p.split("\\"))
            if os.path.exists(path):
                os.chmod(path, 0o644)
        return MachineRun(done.log, done.seconds, take_end_marker(drive, marker), done.timed_out)


_CLASSES = {"dosbox": DosBox}
MACHINES = list(_CLASSES)


def register(cls):
    _CLASSES[cls.name] = cls
    if cls.name not in MACHINES:
        MACHINES.append(cls.name)
    return cls


def machine(name):
    if name not in _CLASSES:
        # Other machines live in modules of their own: machine_<name>.py.
        try:
            __import__("machine_" + name)
        except ImportError:
            pass
    if name not in _CLASSES:
        raise MachineError("no DOS machine named %r (known: %s)" % (name, ", ".join(MACHINES)))
    return _CLASSES[name]()
