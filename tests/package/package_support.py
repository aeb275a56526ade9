"""Helpers of the package tests: the program's console messages and exit
codes, read from its table of messages (tests/e2e/messages.py reads
platform/messages.h and the DOS entry's strings), the archive built into
a scratch directory, and the test runner of tests/e2e/runner.py, that
ends with the line "N passed, N failed".
"""

import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The test runner and the table of messages are the end-to-end tests' own.
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from runner import run_tests  # noqa: E402,F401
import build_paths  # noqa: E402
import messages  # noqa: E402

# The program's sources, where no text may reach the screen but from the table.
CORE_SOURCES = ("door/*.cpp", "bbsdata/*.cpp", "timing/*.cpp", "platform/*.cpp", "platform/dos/*.cpp")


def normalize(text):
    """Line ends dropped and runs of blanks made one."""
    return re.sub(r"\s+", " ", text.replace("\r", " ")).strip()


class Message:
    """One line the program can show, as the table gives it: a text, or the
    shape of a built line (N, NAME... stand for one word each)."""

    def __init__(self, text, where, shape=False):
        self.text, self.where, self.shape = text, where, shape

    def pattern(self):
        """A regular expression that finds the message in normalized text."""
        if self.shape:
            return re.compile(r"(?<!\S)" + messages.shape_pattern(normalize(self.text)).pattern)
        return re.compile(r"(?<!\S)" + re.escape(normalize(self.text)))


def program_messages():
    """Every line the program can show: the table's texts (each line of an
    advice text), the shapes of its built lines, the DOS entry's texts."""
    table = os.path.relpath(messages.TABLE, REPO)
    pieces = {name for _, names in messages.BUILT for name in names}
    out = []
    for name, text in messages.TEXT.items():
        if name in pieces:
            continue
        for line in text.split("\0"):
            if line.strip():
                out.append(Message(line, "%s: %s" % (table, name)))
    out += [Message(shape, table, shape=True) for shapes, _ in messages.BUILT for shape in shapes]
    out += [Message(text, where) for where, text in messages.ENTRY_TEXTS]
    return out


def program_exit_codes():
    """The exit codes of the table and of the DOS entry code."""
    return set(messages.EXIT_CODES.values()) | messages.read_entry_exit_codes()


def texts_outside_the_table(root=REPO):
    """["path:line: text"] of literals written to the screen, or exit codes
    given as numbers, in the program's sources: every one belongs in the
    table. An empty line ("") is no message."""
    shown = re.compile(r'\b(?:ConsoleWriteLine|Refuse|BackendWriteStandardOutput)\s*\([^;]*?"(?:[^"\\]|\\.)+"')
    halt = re.compile(r"\bHalt\s*\(\s*\d")
    out = []
    for pattern in CORE_SOURCES:
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            with open(path, encoding="latin-1") as f:
                for n, line in enumerate(f, 1):
                    if shown.search(line) or halt.search(line):
                        out.append("%s:%d: %s" % (os.path.relpath(path, root), n, line.strip()))
    return out


def io_result_numbers(root=REPO):
    """{name: number} of the DOS and I/O results named in platform/types.h."""
    with open(os.path.join(root, "platform", "types.h")) as f:
        text = f.read()
    return {m.group(1): int(m.group(2), 0) for m in re.finditer(r"\b(k\w+)\s*=\s*(\d+)\s*,", text)
            if int(m.group(2), 0) != 0}


# ---------------------------------------------------------------- the archive

DEFAULT_COM = build_paths.COM
MAKE_DIST = os.path.join(REPO, "tools", "make_dist.py")


def build_archive(out_path, com=DEFAULT_COM):
    """Runs tools/make_dist.py; returns (exit code, its output)."""
    proc = subprocess.run([sys.executable, MAKE_DIST, "--com", com, "--out", out_path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


class Archive:
    """The archive made from the current sources, in a scratch directory."""

    def __init__(self, com=DEFAULT_COM):
        self.dir = tempfile.mkdtemp(prefix="quillmark-dist-")
        self.path = os.path.join(self.dir, "QUILMARK.ZIP")
        self.code, self.output = build_archive(self.path, com)
        self.data = b""
        if self.code == 0:
            with open(self.path, "rb") as f:
                self.data = f.read()

    def zip(self):
        return zipfile.ZipFile(io.BytesIO(self.data))

    def member(self, name):
        with self.zip() as z:
            return z.read(name)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
