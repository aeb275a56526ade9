"""The door's messages and exit codes, read from its one table,
platform/messages.h, for the end-to-end and package tests.

    TEXT["kBannerText"]              a text as the door holds it
    screen_lines("kAdviceForNoHandles")  an advice text's lines as the
                                     screen shows them, the empty line last
    BUILT                            [(shapes, piece names)]: the lines the
                                     door builds from pieces and values
    EXIT_CODES                       {"kExitOldDos": 10, ...}
    ENTRY_TEXTS                      [(where, text)] the DOS entry's own
                                     messages (platform/dos/*.S)

The table keeps each text one literal (or, for an advice text, one
literal a line) on the lines of its definition, so reading it takes a
few regular expressions, not a C++ parser.
"""

import glob
import os
import re

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(REPO, "platform", "messages.h")

_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ENTRY = re.compile(r"^inline constexpr char (k\w+)\[\] =(.*)$")
_BUILT = re.compile(r'^// Built: "(.*)"$')
_EXIT = re.compile(r"^\s+(kExit\w+) = (\d+),")
_ESCAPES = {"0": "\0", "r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"', "1": "\1", "2": "\2", "3": "\3", "4": "\4", "5": "\5"}
# A piece's placeholders (platform/text.h: AppendFormat) and the value
# words of a shape they stand for.
PLACEHOLDERS = {"\1": "N", "\2": "NAME", "\3": "N", "\4": "NNN", "\5": "N"}
# What each placeholder shows: a group for each but the hexadecimal one.
_SHOWN = {"\1": r"(\d+)", "\2": r"(.+?)", "\3": r"(\d\d+)", "\4": r"(\d{3})", "\5": r"[0-9A-F]{4}"}
# The words of a shape that stand for what the door fills in.
VALUE_WORDS = re.compile(r"\b(?:N|NNN|NAME|SSSS:OOOO)\b")


def _decode(body):
    return re.sub(r"\\(.)", lambda m: _ESCAPES[m.group(1)], body)


def read_table(path=TABLE):
    """(texts, built, exit codes) of the table at path.  An entry or shape
    it cannot read raises ValueError naming the line."""
    texts, built, exit_codes = {}, [], {}
    group = None   # the open group of "Built:" shapes, until a blank line
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        where = "%s:%d" % (os.path.relpath(path, REPO), i + 1)
        if not line.strip():
            group = None
        elif _BUILT.match(line):
            if group is None:
                group = ([], [])
                built.append(group)
            group[0].append(_BUILT.match(line).group(1))
        elif _EXIT.match(line):
            m = _EXIT.match(line)
            exit_codes[m.group(1)] = int(m.group(2))
        elif line.startswith("inline constexpr"):
            m = _ENTRY.match(line)
            if not m:
                raise ValueError("%s: an entry of another form than 'inline constexpr char kName[] ='" % where)
            name, rest, text = m.group(1), m.group(2), ""
            while True:
                code = _LITERAL.sub("", rest).strip()
                text += "".join(_decode(b) for b in _LITERAL.findall(rest))
                if code == ";":
                    break
                if code:
                    raise ValueError("%s: %s holds more than literals: %r" % (where, name, code))
                i += 1
                rest = lines[i]
            texts[name] = text
            if group is not None:
                group[1].append(name)
        i += 1
    return texts, built, exit_codes


def read_entry_texts(root=REPO):
    """[(where, text)] of the .ascii strings of the DOS entry code, the
    DOS end mark '$' and line ends dropped."""
    out = []
    for path in sorted(glob.glob(os.path.join(root, "platform", "dos", "*.S"))):
        with open(path, encoding="ascii") as f:
            for n, line in enumerate(f, 1):
                m = re.search(r'\.(?:ascii|asciz|string)\s+"((?:[^"\\]|\\.)*)"', line)
                if m:
                    text = _decode(m.group(1)).rstrip("$").strip()
                    if text:
                        out.append(("%s:%d" % (os.path.relpath(path, root), n), text))
    return out


def read_entry_exit_codes(root=REPO):
    """The exit codes the DOS entry code ends with (movw $0x4Cnn)."""
    codes = set()
    for path in glob.glob(os.path.join(root, "platform", "dos", "*.S")):
        with open(path, encoding="ascii") as f:
            codes |= {int(c, 16) for c in re.findall(r"\$0x4[cC]([0-9A-Fa-f]{2})\s*,\s*%[abcd]x", f.read())}
    return codes


TEXT, BUILT, EXIT_CODES = read_table()
ENTRY_TEXTS = read_entry_texts()


def screen_lines(name):
    """The lines of a text that holds several (each ending with a NUL), as
    the screen shows them: each line, then the empty line."""
    return TEXT[name].split("\0")[:-1] + [""]


def shape_of(piece):
    """A piece with its placeholders written as the value words of a shape."""
    return "".join(PLACEHOLDERS.get(c, c) for c in piece)


def text_pattern(name):
    """A regular expression for the text of a piece as shown: each number
    placeholder a group of digits, each text one of characters."""
    return "".join(_SHOWN.get(c, re.escape(c)) for c in TEXT[name])


def fill(name, *values):
    """The text of a piece with its placeholders filled with the values, in
    order, as the door fills them."""
    values = list(values)
    shown = {"\1": "%d", "\2": "%s", "\3": "%02d", "\4": "%03d", "\5": "%04X"}
    return "".join(shown[c] % (values.pop(0) if c == "\2" else int(values.pop(0))) if c in shown else c
                   for c in TEXT[name])


def shape_pattern(shape):
    """A regular expression for the lines of a shape: each value word
    stands for one word the door fills in."""
    parts = VALUE_WORDS.split(shape)
    return re.compile("".join(re.escape(p) + r"\S+" for p in parts[:-1]) + re.escape(parts[-1]))


BANNER = TEXT["kBannerText"]
# The banner's first words, the program's name and version, that RunResult
# looks for on the screen.
BANNER_START = re.match(r"Quillmark v\d+(?:\.\d+)*", BANNER).group(0)
RUNTIME_ERROR = re.compile(text_pattern("kRuntimeErrorText") + r"\Z")


def io_error_line(code):
    """"I/O Error Code = N" for the number."""
    return fill("kIoErrorCodeText", code)


def file_report(reading, code, name):
    """"READ Error N on file NAME" (reading) or the WRITE report."""
    return fill("kReadErrorText" if reading else "kWriteErrorText", code, name)
