"""Helpers of the package tests: the program's own console messages read
from its sources, the archive built into a scratch directory, and the
test runner of tests/e2e/runner.py, that ends with the line "N passed,
N failed".

The messages are taken from the code itself, so that a message added to
the program without a word in the manual fails the tests:

  - every argument of ConsoleWriteLine and BackendWriteStandardOutput (the
    console and standard output), and of every function that hands one
    of its parameters on to them (Refuse, for instance), found by
    following the calls;
  - an argument that is a string literal, a file-level string constant,
    or a choice between those (`a ? "READ" : "WRITE"`) is the message;
  - an argument that is a local buffer is the line built in it: its
    initial text, then each AppendText (a literal stays text, anything
    else is a value), AppendDecimal and AppendNumber (values), in the
    order of the function's code;
  - the strings of the DOS entry code (.ascii in platform/dos/*.S).

A value stands for whatever the program fills in (a number, a file
name): the manual shows it as a word such as N or NAME. An argument the
reader cannot follow is reported, so a new way of printing cannot slip
past the tests unread.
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

# The test runner is the end-to-end tests' one.
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from runner import run_tests  # noqa: E402,F401
import build_paths  # noqa: E402

SINKS = {"ConsoleWriteLine": 0, "BackendWriteStandardOutput": 0}
CPP_SOURCES = ("door/*.cpp", "bbsdata/*.cpp", "timing/*.cpp", "platform/*.cpp", "platform/dos/*.cpp")
ASM_SOURCES = ("platform/dos/*.S",)

VALUE = object()   # a piece of a message that the program fills in


# ---------------------------------------------------------------- tokens

_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'",
            "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}
_PUNCT = ("::", "->", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "++", "--",
          "+=", "-=", "*=", "/=", "|=", "&=", "^=", "%=")


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return "%s:%r" % (self.kind, self.text)


def _decode_escapes(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(_ESCAPES.get(e, e))
            i += 2
    return "".join(out)


def tokenize(source):
    """C++ tokens: 'str' (adjacent literals joined), 'chr', 'id', 'num', 'op'.
    Comments and preprocessor lines are dropped."""
    tokens, i, line, n = [], 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":
            while i < n and source[i] != "\n":
                if source[i] == "\\" and i + 1 < n and source[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            while i < n and source[i] != "\n":
                i += 1
            continue
        if source.startswith("/*", i):
            end = source.index("*/", i + 2)
            line += source.count("\n", i, end)
            i = end + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"', source[i:])
        if m:
            text = _decode_escapes(m.group(1))
            if tokens and tokens[-1].kind == "str":
                tokens[-1].text += text
            else:
                tokens.append(Token("str", text, line))
            i += m.end()
            continue
        m = re.match(r"(?:u8|u|U|L)?'((?:[^'\\\n]|\\.)*)'", source[i:])
        if m:
            tokens.append(Token("chr", m.group(1), line))
            i += m.end()
            continue
        m = re.match(r"[A-Za-z_]\w*", source[i:])
        if m:
            tokens.append(Token("id", m.group(0), line))
            i += m.end()
            continue
        m = re.match(r"\.?\d[\w.']*", source[i:])
        if m:
            tokens.append(Token("num", m.group(0), line))
            i += m.end()
            continue
        for p in _PUNCT:
            if source.startswith(p, i):
                tokens.append(Token("op", p, line))
                i += len(p)
                break
        else:
            tokens.append(Token("op", c, line))
            i += 1
    return tokens


def _match(tokens, i, open_, close):
    """Index of the token that closes the bracket at i."""
    depth = 0
    for j in range(i, len(tokens)):
        t = tokens[j]
        if t.kind == "op" and t.text == open_:
            depth += 1
        elif t.kind == "op" and t.text == close:
            depth -= 1
            if depth == 0:
                return j
    raise ValueError("unbalanced %s at line %d" % (open_, tokens[i].line))


def _split_args(tokens):
    """Top-level comma-separated pieces of a token list."""
    out, cur, depth = [], [], 0
    for t in tokens:
        if t.kind == "op" and t.text in "([{":
            depth += 1
        elif t.kind == "op" and t.text in ")]}":
            depth -= 1
        if depth == 0 and t.kind == "op" and t.text == ",":
            out.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur or out:
        out.append(cur)
    return out


# ---------------------------------------------------------------- functions

class Function:
    def __init__(self, path, name, params, body):
        self.path, self.name, self.params, self.body = path, name, params, body


_NOT_FUNCTIONS = {"if", "while", "for", "switch", "return", "sizeof", "catch", "defined",
                  "__attribute__", "alignas", "decltype", "static_assert"}
_AFTER_PARAMS = {"const", "noexcept", "override", "final"}


def _param_name(tokens):
    ids = [t.text for t in tokens if t.kind == "id"]
    if "=" in [t.text for t in tokens if t.kind == "op"]:
        cut = [t.text for t in tokens].index("=")
        ids = [t.text for t in tokens[:cut] if t.kind == "id"]
    return ids[-1] if ids and ids != ["void"] else None


def read_cpp(path, source):
    """(functions, string constants at file level) of one C++ file."""
    tokens = tokenize(source)
    functions, constants = [], {}
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.kind == "op" and t.text == "{":
            j = i - 1
            while j >= 0 and tokens[j].kind == "id" and tokens[j].text in _AFTER_PARAMS:
                j -= 1
            if j >= 0 and tokens[j].kind == "op" and tokens[j].text == ")":
                depth, k = 0, j
                while k >= 0:
                    if tokens[k].text == ")" and tokens[k].kind == "op":
                        depth += 1
                    elif tokens[k].text == "(" and tokens[k].kind == "op":
                        depth -= 1
                        if depth == 0:
                            break
                    k -= 1
                name = tokens[k - 1] if k > 0 else None
                if name is not None and name.kind == "id" and name.text not in _NOT_FUNCTIONS:
                    end = _match(tokens, i, "{", "}")
                    params = [_param_name(p) for p in _split_args(tokens[k + 1:j])]
                    functions.append(Function(path, name.text, params, tokens[i + 1:end]))
                    i = end + 1
                    continue
            i += 1
            continue
        # NAME[] = "text";  NAME = "text";  (outside any function)
        if t.kind == "id" and i + 1 < len(tokens):
            k = i + 1
            if tokens[k].text == "[":
                k = _match(tokens, k, "[", "]") + 1
            if k + 1 < len(tokens) and tokens[k].text == "=" and tokens[k + 1].kind == "str":
                constants[t.text] = tokens[k + 1].text
        i += 1
    return functions, constants


def read_asm_strings(source):
    """The .ascii/.asciz/.string texts of an assembly file, with line numbers."""
    out = []
    for n, text in enumerate(source.splitlines(), 1):
        text = text.split("#", 1)[0] if not re.search(r'"[^"]*#', text) else text
        m = re.search(r'\.(?:ascii|asciz|string)\s+"((?:[^"\\]|\\.)*)"', text)
        if m:
            out.append((n, _decode_escapes(m.group(1))))
    return out


# ---------------------------------------------------------------- messages

class Message:
    """One line the program can show: pieces of text and VALUEs."""

    def __init__(self, pieces, where):
        self.pieces = tuple(pieces)
        self.where = where

    def text(self):
        """The message with each value shown as '...' (for reports)."""
        return normalize("".join("..." if p is VALUE else p for p in self.pieces))

    def pattern(self):
        """A regular expression that finds the message in normalized text,
        a value standing for one word (a number, a file name, N, NAME)."""
        pieces = [p if p is VALUE else normalize_piece(p) for p in self.pieces]
        if pieces and pieces[0] is not VALUE:
            pieces[0] = pieces[0].lstrip()
        if pieces and pieces[-1] is not VALUE:
            pieces[-1] = pieces[-1].rstrip()
        body = "".join(r"\S+" if p is VALUE else re.escape(p) for p in pieces)
        return re.compile(r"(?<!\S)" + body)

    def key(self):
        return tuple("\0" if p is VALUE else p for p in self.pieces)


def normalize_piece(text):
    """Line ends and the DOS '$' end mark dropped, runs of blanks made one."""
    text = text.replace("\r", " ").replace("\n", " ")
    return re.sub(r"\s+", " ", text)


def normalize(text):
    return re.sub(r"\s+", " ", text.replace("\r", " ")).strip()


class Reader:
    def __init__(self):
        self.functions = []
        self.constants = {}
        self.messages = []
        self.unreadable = []     # "path:line: what"
        self.exit_codes = set()

    def add_cpp(self, path, source):
        functions, constants = read_cpp(path, source)
        self.functions += functions
        self.constants.update(constants)
        for f in functions:
            for i, t in enumerate(f.body):
                if t.kind == "id" and t.text == "Halt" and i + 3 < len(f.body) \
                        and f.body[i + 1].text == "(" and f.body[i + 2].kind == "num" \
                        and f.body[i + 3].text == ")":
                    self.exit_codes.add(int(f.body[i + 2].text, 0))

    def add_asm(self, path, source):
        for line, text in read_asm_strings(source):
            text = text[:-1] if text.endswith("$") else text
            if normalize(text):
                self.messages.append(Message([text], "%s:%d" % (path, line)))
        for m in re.finditer(r"\$0x4[cC]([0-9A-Fa-f]{2})\s*,\s*%ax", source):
            self.exit_codes.add(int(m.group(1), 16))

    # -- following the calls

    def _forwarders(self):
        """{function name: [argument indexes that reach the console]}."""
        reach = {name: {index} for name, index in SINKS.items()}
        changed = True
        while changed:
            changed = False
            for f in self.functions:
                for callee, args, _ in self._calls(f, reach):
                    for index in reach[callee]:
                        if index < len(args) and len(args[index]) == 1 and args[index][0].kind == "id" \
                                and args[index][0].text in f.params:
                            p = f.params.index(args[index][0].text)
                            if p not in reach.setdefault(f.name, set()):
                                reach[f.name].add(p)
                                changed = True
        return reach

    @staticmethod
    def _calls(f, names):
        body = f.body
        for i, t in enumerate(body):
            if t.kind == "id" and t.text in names and i + 1 < len(body) and body[i + 1].text == "(" \
                    and not (i > 0 and body[i - 1].text in (".", "->", "::")):
                end = _match(body, i + 1, "(", ")")
                yield t.text, _split_args(body[i + 2:end]), i

    def collect(self):
        reach = self._forwarders()
        for f in self.functions:
            for callee, args, at in self._calls(f, reach):
                for index in sorted(reach[callee]):
                    if index >= len(args):
                        continue
                    where = "%s:%d" % (f.path, f.body[at].line)
                    arg = args[index]
                    if len(arg) == 1 and arg[0].kind == "id" and arg[0].text in f.params:
                        continue   # handed on from the caller: read there
                    for pieces in self._resolve(f, arg, at, where):
                        self.messages.append(Message(pieces, where))
        unique = {}
        for m in self.messages:
            unique.setdefault(m.key(), m)
        self.messages = [m for m in unique.values() if normalize(m.text().replace("...", "x"))]
        return self

    def _resolve(self, f, arg, at, where):
        """The possible texts of an argument: a list of piece lists."""
        texts = [t.text for t in arg]
        if not arg or texts in (["nullptr"], ["NULL"], ["0"]):
            return []
        if len(arg) == 1 and arg[0].kind == "str":
            return [[arg[0].text]]
        choice = self._choice(arg)
        if choice:
            out = []
            for part in choice:
                out += self._resolve(f, part, at, where)
            return out
        if len(arg) == 1 and arg[0].kind == "id":
            name = arg[0].text
            built = self._built_line(f, name, at)
            if built is not None:
                return built
            if name in self.constants:
                return [[self.constants[name]]]
        self.unreadable.append("%s: %s(... %s ...)" % (where, f.name, " ".join(texts)))
        return []

    @staticmethod
    def _choice(arg):
        """[then, else] of `condition ? then : else` at the top level."""
        depth, q = 0, None
        for i, t in enumerate(arg):
            if t.kind == "op" and t.text in "([{":
                depth += 1
            elif t.kind == "op" and t.text in ")]}":
                depth -= 1
            elif depth == 0 and t.kind == "op" and t.text == "?" and q is None:
                q = i
            elif depth == 0 and t.kind == "op" and t.text == ":" and q is not None:
                return [arg[q + 1:i], arg[i + 1:]]
        return None

    def _built_line(self, f, name, at):
        """The lines built in the local buffer `name` up to body index `at`,
        or None when `name` is no local character buffer."""
        body = f.body
        start = None
        lines = None
        for i in range(at):
            t = body[i]
            # char name[...] = "text";   char name[...];
            if t.kind == "id" and t.text == "char" and i + 2 < at and body[i + 1].text == name \
                    and body[i + 2].text == "[":
                close = _match(body, i + 2, "[", "]")
                start = close + 1
                if close + 2 < len(body) and body[close + 1].text == "=" and body[close + 2].kind == "str":
                    lines = [[body[close + 2].text]]
                else:
                    lines = [[]]
        if start is None:
            return None
        i = start
        while i < at:
            t = body[i]
            # name[0] = 0;
            if t.text == name and i + 5 < at and [x.text for x in body[i + 1:i + 6]] == ["[", "0", "]", "=", "0"]:
                lines = [[]]
                i += 6
                continue
            if t.kind == "id" and i + 2 < at and body[i + 1].text == "(" and body[i + 2].text == name \
                    and not (i > 0 and body[i - 1].text in (".", "->", "::")):
                end = _match(body, i + 1, "(", ")")
                args = _split_args(body[i + 2:end])
                if t.text == "AppendText" and len(args) == 3:
                    added = self._piece_choices(args[2])
                elif t.text in ("AppendDecimal", "AppendNumber"):
                    added = [[VALUE]]
                else:
                    added = None    # filled by something else: one value
                if added is None:
                    lines = [[VALUE]]
                else:
                    lines = [l + a for l in lines for a in added]
                i = end + 1
                continue
            i += 1
        return lines

    def _piece_choices(self, arg):
        if len(arg) == 1 and arg[0].kind == "str":
            return [[arg[0].text]]
        if len(arg) == 1 and arg[0].kind == "id" and arg[0].text in self.constants:
            return [[self.constants[arg[0].text]]]
        choice = self._choice(arg)
        if choice:
            parts = [self._piece_choices(c) for c in choice]
            return [p for ps in parts for p in ps]
        return [[VALUE]]


def read_program(root=REPO):
    """The Reader of the program's sources below root, messages collected."""
    reader = Reader()
    for pattern in CPP_SOURCES:
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            with open(path, encoding="latin-1") as f:
                reader.add_cpp(os.path.relpath(path, root), f.read())
    for pattern in ASM_SOURCES:
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            with open(path, encoding="latin-1") as f:
                reader.add_asm(os.path.relpath(path, root), f.read())
    return reader.collect()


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
