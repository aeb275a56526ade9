#!/usr/bin/env python3
"""Builds the sysop's package, dist/QUILMARK.ZIP.

The archive holds QUILMARK.COM (from the DOS build), the manual, the
file-area description and the sample node batch file, with DOS line ends
(CR LF) in the text files. It is made for the unzip tools of a DOS BBS:
8.3 upper-case names, "made by MS-DOS" entries with DOS attributes, no
extra fields, no zip64 records, no data descriptors, and one fixed DOS
date and time on every entry, so the same inputs always give the same
bytes.

    python3 tools/make_dist.py [--com build/QUILMARK.COM] [--out dist/QUILMARK.ZIP]

The manual's figures of the program's size and memory are those of
docs/BENCH.md (`make bench-docs` writes it); after a new bench,

    python3 tools/make_dist.py --manual-figures

writes them into docs/QUILMARK.DOC.
"""

import argparse
import os
import re
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Every entry carries this DOS date and time (01:20 for version 1.2).
ENTRY_DATE_TIME = (1996, 4, 1, 1, 20, 0)
DOS_ARCHIVE_ATTRIBUTE = 0x20
MADE_BY_MSDOS = 0

# (name in the archive, source below the repository, is text)
CONTENTS = [
    ("QUILMARK.COM", None, False),
    ("QUILMARK.DOC", "docs/QUILMARK.DOC", True),
    ("FILE_ID.DIZ", "docs/FILE_ID.DIZ", True),
    ("NODE.BAT", "docs/NODE.BAT", True),
]

MANUAL = os.path.join(ROOT, "docs", "QUILMARK.DOC")
BENCH = os.path.join(ROOT, "docs", "BENCH.md")
# Each figure of the manual: (its row of docs/BENCH.md, by the start of
# the measure's name; the manual's words around the figure).
MANUAL_FIGURES = [
    ("QUILMARK.COM size", re.compile(r"(QUILMARK\.COM +the program \()([\d,]+)( bytes)")),
    ("Conventional memory kept, from the linker", re.compile(r"(- )([\d,]+)( bytes of free conventional memory)")),
]

SHORT_NAME = re.compile(r"^[A-Z0-9_$~!#%&'@^(){}-]{1,8}(\.[A-Z0-9_$~!#%&'@^(){}-]{1,3})?$")


class PackageError(Exception):
    pass


def dos_text(data, name):
    """The text with CR LF line ends and a final line end; ASCII only."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        raise PackageError(f"{name}: not plain ASCII at byte {error.start}")
    text = text.replace("\r\n", "\n")
    if "\r" in text:
        raise PackageError(f"{name}: a lone carriage return")
    if text and not text.endswith("\n"):
        text += "\n"
    return text.replace("\n", "\r\n").encode("ascii")


def bench_figure(bench_text, measure):
    """The figure of the BENCH.md row whose measure starts so, in bytes
    as the row writes them ("9,197")."""
    for line in bench_text.split("\n"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) > 1 and cells[0].startswith(measure):
            m = re.match(r"([\d,]+) B\b", cells[1])
            if m:
                return m.group(1)
    raise PackageError(f"{BENCH}: no row for {measure!r}")


def manual_with_bench_figures(manual_text, bench_text):
    """The manual with each figure of MANUAL_FIGURES as BENCH.md gives it."""
    for measure, words in MANUAL_FIGURES:
        figure = bench_figure(bench_text, measure)
        manual_text, found = words.subn(lambda m: m.group(1) + figure + m.group(3), manual_text)
        if found != 1:
            raise PackageError(f"{MANUAL}: {found} places for the figure of {measure!r}")
    return manual_text


def entry(name, is_text):
    info = zipfile.ZipInfo(name, date_time=ENTRY_DATE_TIME)
    info.create_system = MADE_BY_MSDOS
    info.external_attr = DOS_ARCHIVE_ATTRIBUTE
    info.internal_attr = 1 if is_text else 0   # "apparently text"
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def archive_members(com_path):
    """The (name, bytes, is text) of each file of the archive, in order."""
    members = []
    for name, source, is_text in CONTENTS:
        if not SHORT_NAME.match(name):
            raise PackageError(f"{name}: not an 8.3 upper-case DOS name")
        path = com_path if source is None else os.path.join(ROOT, source)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            hint = " (run `make dos` first)" if source is None else ""
            raise PackageError(f"{path}: {error.strerror}{hint}")
        if not data:
            raise PackageError(f"{path}: empty")
        members.append((name, dos_text(data, name) if is_text else data, is_text))
    return members


def write_archive(out_path, members):
    directory = os.path.dirname(out_path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    temporary = out_path + ".tmp"
    with zipfile.ZipFile(temporary, "w", allowZip64=False) as archive:
        for name, data, is_text in members:
            archive.writestr(entry(name, is_text), data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(temporary, out_path)


def main(argv):
    parser = argparse.ArgumentParser(description="Builds dist/QUILMARK.ZIP, the sysop's package.")
    parser.add_argument("--com", default=os.path.join(ROOT, "build", "QUILMARK.COM"),
                        help="the DOS program to pack (default: build/QUILMARK.COM)")
    parser.add_argument("--out", default=os.path.join(ROOT, "dist", "QUILMARK.ZIP"),
                        help="the archive to write (default: dist/QUILMARK.ZIP)")
    parser.add_argument("--manual-figures", action="store_true",
                        help="write docs/BENCH.md's figures into docs/QUILMARK.DOC and stop")
    args = parser.parse_args(argv)
    if args.manual_figures:
        try:
            with open(MANUAL, encoding="ascii") as f:
                manual = f.read()
            with open(BENCH, encoding="utf-8") as f:
                updated = manual_with_bench_figures(manual, f.read())
        except (OSError, PackageError) as error:
            print(f"make_dist: {error}", file=sys.stderr)
            return 1
        with open(MANUAL, "w", encoding="ascii") as f:
            f.write(updated)
        print(f"{os.path.relpath(MANUAL)}: figures of {os.path.relpath(BENCH)}")
        return 0
    try:
        members = archive_members(args.com)
        write_archive(args.out, members)
    except PackageError as error:
        print(f"make_dist: {error}", file=sys.stderr)
        return 1
    size = os.path.getsize(args.out)
    print(f"{os.path.relpath(args.out)}: {', '.join(member[0] for member in members)} ({size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
