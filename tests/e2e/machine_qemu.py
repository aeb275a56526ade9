"""A PC under QEMU (SeaBIOS, TCG) that boots a DOS from a floppy: what the
FreeDOS and the MS-DOS machines share.

Each run boots a fresh copy of the DOS's floppy with a CONFIG.SYS and
AUTOEXEC.BAT of our own: the AUTOEXEC prepares the DOS (its class's
`boot_lines`), calls C:\\RUN.BAT and then POWEROFF (tests/dos), whose write
to QEMU's isa-debug-exit port ends the emulator with exit status 2N+1, so
the host knows the batch came to its end without polling.  Drive C: is a
fresh hard disk image (an MBR written by mpartition and one FAT16
partition, formatted the way the DOS needs) that mtools fills from the
host directory before the boot and reads back after it; file times travel
both ways (mcopy -m), so the harness still tells the files written during
the run.  A machine that does not power off in time is a hang: the run is
killed and its text screen (read through QMP, QEMU's JSON monitor) is
reported.

Options: attributes are set with mattrib ("B:\\\\NAME" names a file on
drive B:); drive B: is a 1.44 MB floppy, write-protected for the guest with
readonly=on, or full (a file FILLER.$$$ takes every free cluster; it is not
copied back); start fixes the real-time clock the DOS reads at boot
(-rtc base=..., clock=vm); counted_clock counts guest time in instructions
(-icount shift=10,sleep=off), so a minute of waiting passes in seconds.

A second boot on the same disk (run's `disk`): drive C:'s image is kept at
a host path of the caller's; the first run makes and fills it, a later one
boots it as the last run left it, writing only its own RUN.BAT onto it.
`cache` is QEMU's cache mode of that drive (QEMU's default when None).
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

import build_paths
import machines

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# CI clones the repository with a copy of shared/ beside it.
SHARED = os.path.join(os.path.dirname(REPO), "shared")
TOOLS = build_paths.DOSTOOLS
POWEROFF = os.environ.get("QUILMARK_POWEROFF", os.path.join(TOOLS, "POWEROFF.COM"))
QEMU = "qemu-system-i386"
MTOOLS_ENV = {"MTOOLS_SKIP_CHECK": "1", "MTOOLS_NO_VFAT": "1", "TZ": "UTC"}

# POWEROFF's argument at the end of AUTOEXEC.BAT, and the exit status QEMU
# then ends with.
BATCH_ENDED = 1
BATCH_ENDED_STATUS = 2 * BATCH_ENDED + 1

# Drive C: 32 cylinders of 16 heads and 63 sectors (15.75 MB), one FAT16
# partition from sector 63, as a DOS FDISK lays it out.  Below 65,536
# sectors: MS-DOS 4.00 loads SHARE by itself on a larger partition.
HEADS, SECTORS = 16, 63
CYLINDERS = 32
PART_START = 63
DISK_SECTORS = CYLINDERS * HEADS * SECTORS
PART_SECTORS = DISK_SECTORS - PART_START
PART_KB = PART_SECTORS // 2
DRIVE_C = "C.IMG@@%d" % (PART_START * 512)
FLOPPY_SIZE = 1474560
FILLER = "FILLER.$$$"

TEXT_SCREEN = 0xB8000


class QemuPc(machines.Machine):
    """A DOS under QEMU.  A subclass names its floppy, CONFIG.SYS, the
    AUTOEXEC lines before the batch, the helpers those need on A:, how its
    drive C: is formatted, and its attributes."""

    label = "?"
    floppy = None            # the DOS's boot floppy (never written)
    config_sys = ["FILES=20", "BUFFERS=20", "LASTDRIVE=E", "SHELL=A:\\COMMAND.COM A:\\ /E:1024 /P"]
    boot_lines = []          # AUTOEXEC.BAT before C:\RUN.BAT
    boot_helpers = ()        # tests/dos helpers the boot lines run from A:
    # POWEROFF arguments the boot lines may end with, and what each means.
    boot_failures = {}

    drive_b = True
    counted_clock = True
    boot_clock = True

    def format_drive_c(self, path):
        """Formats the partition of the disk image at `path`."""
        raise NotImplementedError

    def missing(self):
        for tool in (QEMU, "mcopy", "mattrib", "mformat", "mpartition", "mkfs.fat"):
            if not shutil.which(tool):
                return "%s is not installed (make deps: qemu-system-x86, mtools, dosfstools)" % tool
        if not self.floppy or not os.path.isfile(self.floppy):
            return "the %s floppy %s is missing" % (self.label, self.floppy)
        for helper in (POWEROFF,) + tuple(os.path.join(TOOLS, h) for h in self.boot_helpers):
            if not os.path.isfile(helper):
                return "%s not built yet: run `make dos-tools`" % helper
        return None

    def run(self, drive, batch_lines, options=None, timeout=120, disk=None, cache=None):
        options = options or machines.Options()
        why = self.missing()
        if why:
            raise machines.MachineError(why)
        if options.drive_b_mode not in ("plain", "readonly", "full"):
            raise machines.MachineError("drive B: mode %r" % options.drive_b_mode)
        top = os.path.dirname(os.path.abspath(drive))
        work = tempfile.mkdtemp(prefix="%s-" % self.name, dir=top)
        try:
            return self._run_in(work, drive, batch_lines, options, timeout, disk, cache)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def _run_in(self, work, drive, batch_lines, options, timeout, disk, cache):
        floppy = os.path.join(work, "A.IMG")
        shutil.copyfile(self.floppy, floppy)
        os.chmod(floppy, 0o644)
        autoexec = list(self.boot_lines) + ["C:", "CD \\", "CALL C:\\RUN.BAT",
                                            "A:\\POWEROFF %d" % BATCH_ENDED]
        for name, lines in (("CONFIG.SYS", self.config_sys), ("AUTOEXEC.BAT", autoexec)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(machines.batch_text(lines))
        helpers = [POWEROFF] + [os.path.join(TOOLS, h) for h in self.boot_helpers]
        mtools(work, "mcopy", "-o", "-i", "A.IMG", "CONFIG.SYS", "AUTOEXEC.BAT", *helpers, "::/")

        with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
            f.write(machines.batch_text(list(batch_lines) + [machines.END_LINE]))
        if disk and os.path.exists(disk):
            os.replace(disk, os.path.join(work, "C.IMG"))
            if mtools(work, "mdir", "-b", "-i", DRIVE_C, "::/").upper().count(machines.END_MARKER):
                mtools(work, "mdel", "-i", DRIVE_C, "::/" + machines.END_MARKER)
            mtools(work, "mcopy", "-o", "-i", DRIVE_C, os.path.join(drive, "RUN.BAT"), "::/")
        else:
            make_hard_disk(work, "C.IMG")
            self.format_drive_c(os.path.join(work, "C.IMG"))
            mtools_put(work, DRIVE_C, drive)

        attrs_c = {}
        attrs_b = {}
        for path, attr in options.attributes.items():
            if path.upper().startswith("B:"):
                attrs_b[path[2:].lstrip("\\")] = attr
            else:
                attrs_c[path[2:].lstrip("\\") if path[1:2] == ":" else path] = attr
        set_attributes(work, DRIVE_C, attrs_c)

        qmp = os.path.join(work, "qmp")
        # Drive C: is the slave of the first IDE channel, with no master.
        # QEMU 7.2 carries out the BIOS's soft reset of a channel later, on
        # its main loop, and its reset leaves the channel's slave selected;
        # on a busy host that lands after SeaBIOS has selected its disk, and
        # with the disk as the master SeaBIOS then polled the empty slave
        # for its whole 32-second timeout, inside the FreeDOS kernel's
        # InitDisk (8 boots of 120, 40 side by side). With the disk as the
        # slave the late reset selects the disk SeaBIOS meant: 0 of 270.
        # DOS sees the same first hard disk (80h) through INT 13h.
        cmd = [QEMU, "-machine", "pc,accel=tcg", "-m", "16", "-display", "none",
               "-vga", "std", "-nic", "none", "-no-reboot", "-serial", "null",
               "-monitor", "none", "-qmp", "unix:%s,server=on,wait=off" % qmp,
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-drive", "file=A.IMG,format=raw,if=floppy,index=0",
               "-drive", "file=C.IMG,format=raw,if=ide,index=1" + (",cache=" + cache if cache else ""),
               "-boot", "a"]
        if options.drive_b is not None:
            make_floppy(work, "B.IMG", options.drive_b, options.drive_b_mode == "full")
            set_attributes(work, "B.IMG", attrs_b)
            ro = ",readonly=on" if options.drive_b_mode == "readonly" else ""
            cmd += ["-drive", "file=B.IMG,format=raw,if=floppy,index=1" + ro]
        elif attrs_b:
            raise machines.MachineError("attributes on drive B: without a drive B:")
        if options.start:
            cmd += ["-rtc", "base=%s,clock=vm" % options.start]
        else:
            cmd += ["-rtc", "base=localtime"]
        if options.counted_clock:
            cmd += ["-icount", "shift=10,sleep=off"]

        done = machines.run_process(
            cmd, timeout, self.label, cwd=work,
            on_hang=lambda: read_screen(qmp, os.path.join(work, "SCREEN.BIN")))
        log, seconds, status, screen = done.log, done.seconds, done.status, done.hang
        finished = status == BATCH_ENDED_STATUS
        failed_boot = {2 * n + 1: why for n, why in self.boot_failures.items()}.get(status)
        if status is None:
            log += ("%s did not power off within %d s (a hang); its screen:\n%s\n"
                    % (self.label, timeout, "\n".join(screen)))
            print("[e2e] %s hung: killed after %d s; its screen:\n%s"
                  % (self.label, timeout, "\n".join("    |" + l for l in screen)),
                  file=sys.stderr)
        elif failed_boot:
            raise machines.MachineError("%s: %s (QEMU ended with status %d before the batch)"
                                        % (self.label, failed_boot, status))
        elif not finished:
            log += "QEMU ended with status %d, not %d (POWEROFF)\n" % (status, BATCH_ENDED_STATUS)

        mtools_get(work, DRIVE_C, drive)
        if disk:
            os.replace(os.path.join(work, "C.IMG"), disk)
        if options.drive_b is not None:
            mtools_get(work, "B.IMG", options.drive_b, skip=(FILLER,))
        run = machines.MachineRun(log, seconds, machines.take_end_marker(drive) and finished,
                                  status is None)
        run.screen = screen      # the text screen of a hung machine, else None
        run.exit_status = status
        return run


# ---------------------------------------------------------------- disks

def mtools(cwd, *args, env=None):
    env = dict(os.environ, **MTOOLS_ENV, **(env or {}))
    done = subprocess.run(list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise machines.MachineError("%s failed: %s" % (" ".join(args[:1] + args[-2:]),
                                                       done.stdout.decode("utf-8", "replace")))
    return done.stdout.decode("utf-8", "replace")


def floppy_has(image, name):
    """Whether the floppy image holds the file in its root (any case)."""
    env = dict(os.environ, **MTOOLS_ENV)
    done = subprocess.run(["mdir", "-b", "-i", image, "::/"], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    found = [line.rsplit("/", 1)[-1].strip().upper() for line in done.stdout.decode("ascii", "replace").splitlines()]
    return done.returncode == 0 and name.upper() in found


def make_hard_disk(work, image):
    """An empty disk: an MBR with one active partition of type 04h (FAT16
    below 32 MB) from sector 63 to the end, not yet formatted."""
    path = os.path.join(work, image)
    with open(path, "wb") as f:
        f.truncate(DISK_SECTORS * 512)
    rc = os.path.join(work, "mtoolsrc")
    with open(rc, "w") as f:
        f.write('drive c: file="%s" partition=1\n' % path)
    for args in (["-I"], ["-c", "-a", "-T", "4", "-t", str(CYLINDERS), "-h", str(HEADS),
                          "-s", str(SECTORS), "-b", str(PART_START)]):
        mtools(work, "mpartition", *args, "c:", env={"MTOOLSRC": rc})


def mkfs_fat(path, *args):
    """mkfs.fat on the partition of the disk image at `path`."""
    done = subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(PART_START),
                           "-h", str(PART_START), "-g", "%d/%d" % (HEADS, SECTORS),
                           *args, path, str(PART_KB)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise machines.MachineError("mkfs.fat failed: %s" % done.stdout.decode())


def make_floppy(work, image, source, full):
    """A 1.44 MB floppy holding the files of the host directory `source`;
    full: then a file takes every cluster still free."""
    with open(os.path.join(work, image), "wb") as f:
        f.truncate(FLOPPY_SIZE)
    mtools(work, "mformat", "-i", image, "-f", "1440", "::")
    mtools_put(work, image, source)
    if full:
        with open(os.path.join(work, FILLER), "wb") as f:
            f.truncate(free_bytes(work, image))
        mtools(work, "mcopy", "-o", "-i", image, FILLER, "::/")
        os.remove(os.path.join(work, FILLER))
        if free_bytes(work, image):
            raise machines.MachineError("drive B: is not full")


def free_bytes(work, image):
    found = re.search(r"([\d ]+) bytes free", mtools(work, "mdir", "-i", image, "::/"))
    if not found:
        raise machines.MachineError("mdir shows no free space on %s" % image)
    return int(found.group(1).replace(" ", ""))


def mtools_put(work, image, source):
    names = sorted(os.listdir(source))
    if names:
        mtools(work, "mcopy", "-s", "-m", "-o", "-i", image,
               *[os.path.join(source, n) for n in names], "::/")


def mtools_get(work, image, dest, skip=()):
    """Replace the host directory's files with those of the disk."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if mtools(work, "mdir", "-a", "-b", "-i", image, "::/").strip():
        mtools(work, "mcopy", "-s", "-m", "-n", "-i", image, "::/*", out + "/")
    for n in skip:
        if os.path.exists(os.path.join(out, n)):
            os.remove(os.path.join(out, n))
    for n in os.listdir(dest):
        p = os.path.join(dest, n)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.remove(p)
    for n in os.listdir(out):
        shutil.move(os.path.join(out, n), os.path.join(dest, n))


def set_attributes(work, image, attributes):
    for path, attr in sorted(attributes.items()):
        flags = ["+r"] if "R" in attr.upper() else []
        flags += ["+h"] if "H" in attr.upper() else []
        if flags:
            mtools(work, "mattrib", "-i", image, *flags, "::/" + path.replace("\\", "/"))


# ---------------------------------------------------------------- QMP

class Qmp:
    """A client of QEMU's machine protocol on a unix socket: one JSON
    object a line each way; events that arrive between are passed over."""

    def __init__(self, path, timeout=5):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buffer = b""
        greeting = self._message()
        if "QMP" not in greeting:
            raise OSError("no QMP greeting: %r" % greeting)
        self.execute("qmp_capabilities")

    def close(self):
        self.sock.close()

    def _message(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("QMP connection closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        """The command's "return" value; an "error" answer raises OSError."""
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        while True:
            answer = self._message()
            if "return" in answer:
                return answer["return"]
            if "error" in answer:
                raise OSError("QMP %s: %s" % (command, answer["error"].get("desc")))


def read_screen(path, dump):
    """The guest's 80x25 text screen and where it runs, through QMP."""
    try:
        qmp = Qmp(path)
        try:
            qmp.execute("stop")
            qmp.execute("pmemsave", val=TEXT_SCREEN, size=4000, filename=dump)
            # QMP has no query of the registers: the monitor's text, asked
            # through QMP.
            regs = qmp.execute("human-monitor-command", **{"command-line": "info registers"})
        finally:
            qmp.close()
        with open(dump, "rb") as f:
            cells = f.read()
    except (OSError, ValueError) as e:
        return ["(no screen: %s)" % e]
    rows = [cells[r * 160:(r + 1) * 160:2].decode("cp437").rstrip() for r in range(25)]
    while rows and not rows[-1]:
        rows.pop()
    cs = re.search(r"CS =([0-9a-f]{4})", regs)
    ip = re.search(r"EIP=([0-9a-f]{8})", regs)
    if cs and ip:
        rows.append("(stopped at %s:%s)" % (cs.group(1).upper(), ip.group(1)[4:].upper()))
    return rows
