"""The sysop's package: dist/QUILMARK.ZIP as tools/make_dist.py builds it,
the manual, the file-area description and the sample node batch file.

    python3 tests/package/test_package.py [--com build/QUILMARK.COM] [-v] [Class.test ...]

The archive is built from the current sources into a scratch directory.
The console messages the manual must explain are read from the program's
table of messages (platform/messages.h, through tests/e2e/messages.py),
so a message added to the program without documentation fails here.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_support as ps  # noqa: E402
sys.path.insert(0, os.path.join(ps.REPO, "tools"))
import make_dist  # noqa: E402

REPO = ps.REPO
DOCS = os.path.join(REPO, "docs")
COM = ps.DEFAULT_COM
ARCHIVE = None

# The package's contents: archive name -> the repository file it comes
# from (None: the DOS program).
CONTENTS = {
    "QUILMARK.COM": None,
    "QUILMARK.DOC": "docs/QUILMARK.DOC",
    "FILE_ID.DIZ": "docs/FILE_ID.DIZ",
    "NODE.BAT": "docs/NODE.BAT",
}
TEXT_FILES = [name for name, source in CONTENTS.items() if source]
DOS_NAME = re.compile(r"^[A-Z0-9_$~!#%&'@^(){}-]{1,8}(\.[A-Z0-9_$~!#%&'@^(){}-]{0,3})?$")


def setUpModule():
    global ARCHIVE
    ARCHIVE = ps.Archive(COM)


def tearDownModule():
    if ARCHIVE:
        ARCHIVE.close()


def read_doc(name):
    with open(os.path.join(DOCS, name), "rb") as f:
        return f.read()


def manual_text():
    return read_doc("QUILMARK.DOC").decode("ascii")


def manual_section(title):
    """The text of the manual's section whose heading line holds `title`."""
    lines = manual_text().split("\n")
    heading = re.compile(r"^ \d+\. (.*)$")
    start = next(i for i, l in enumerate(lines) if heading.match(l) and title in l)
    end = next((i for i in range(start + 1, len(lines)) if heading.match(lines[i])), len(lines))
    return "\n".join(lines[start + 1:end])


def program_version():
    """"Quillmark v1.2", as the program's banner shows it."""
    return ps.messages.BANNER_START


def batch_lines():
    return read_doc("NODE.BAT").decode("ascii").split("\n")


def errorlevel_ladder(lines, after):
    """[(level, label)] of the IF ERRORLEVEL lines right after line `after`."""
    out = []
    for line in lines[after + 1:]:
        m = re.match(r"^IF ERRORLEVEL (\d+) GOTO (\w+)\s*$", line.strip(), re.I)
        if not m:
            break
        out.append((int(m.group(1)), m.group(2).upper()))
    return out


def branch_for(ladder, code):
    """The label DOS jumps to for an exit code: the first IF ERRORLEVEL n
    with code >= n, or None when none holds."""
    return next((label for level, label in ladder if code >= level), None)


def line_index(lines, pattern, start=0):
    rx = re.compile(pattern, re.I)
    return next(i for i in range(start, len(lines)) if rx.match(lines[i].strip()))


# ---------------------------------------------------------------- the archive

class TheArchive(unittest.TestCase):
    def setUp(self):
        self.assertEqual(ARCHIVE.code, 0, "make_dist failed:\n" + ARCHIVE.output)

    def test_holds_exactly_the_four_files_under_dos_names(self):
        with ARCHIVE.zip() as z:
            names = z.namelist()
        self.assertEqual(sorted(names), sorted(CONTENTS))
        for name in names:
            with self.subTest(name):
                self.assertRegex(name, DOS_NAME)

    def test_entries_are_plain_enough_for_dos_unzip_tools(self):
        data = ARCHIVE.data
        self.assertNotIn(b"PK\x06\x06", data, "zip64 end record")
        self.assertNotIn(b"PK\x06\x07", data, "zip64 locator")
        self.assertNotIn(b"PK\x07\x08", data, "data descriptor")
        with ARCHIVE.zip() as z:
            infos = z.infolist()
            self.assertEqual(z.comment, b"")
        for info in infos:
            with self.subTest(info.filename):
                self.assertEqual(info.create_system, 0, "made by MS-DOS")
                self.assertIn(info.compress_type, (0, 8), "stored or deflated")
                self.assertLessEqual(info.extract_version, 20)
                self.assertEqual(info.flag_bits & (0x01 | 0x08 | 0x800), 0,
                                 "no encryption, data descriptor or UTF-8 flag")
                self.assertEqual(info.extra, b"", "central directory extra field")
                self.assertEqual(info.comment, b"")
                self.assertEqual(info.external_attr & ~0xFF, 0, "DOS attributes only")
                signature, version, flags, method, _, _, _, _, _, name_length, extra_length = \
                    struct.unpack_from("<IHHHHHIIIHH", data, info.header_offset)
                self.assertEqual(signature, 0x04034B50)
                self.assertEqual(extra_length, 0, "local header extra field")
                self.assertEqual(data[info.header_offset + 30:info.header_offset + 30 + name_length],
                                 info.filename.encode("ascii"))
                year, month, day, hour, minute, second = info.date_time
                self.assertGreaterEqual(year, 1980)
                self.assertEqual(second % 2, 0, "DOS times count two-second steps")

    def test_every_entry_carries_the_same_fixed_date(self):
        with ARCHIVE.zip() as z:
            stamps = {i.date_time for i in z.infolist()}
        self.assertEqual(len(stamps), 1, stamps)

    def test_the_same_sources_give_the_same_bytes(self):
        again = ps.Archive(COM)
        try:
            self.assertEqual(again.code, 0, again.output)
            self.assertEqual(again.data, ARCHIVE.data)
        finally:
            again.close()

    def test_unzip_extracts_every_file_intact(self):
        unzip = shutil.which("unzip")
        if not unzip:
            self.skipTest("unzip is not installed (make deps)")
        proc = subprocess.run([unzip, "-tq", ARCHIVE.path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout)

    def test_the_program_is_the_build(self):
        with open(COM, "rb") as f:
            self.assertEqual(ARCHIVE.member("QUILMARK.COM"), f.read())

    def test_text_files_have_dos_line_ends_and_the_current_text(self):
        for name in TEXT_FILES:
            with self.subTest(name):
                packed = ARCHIVE.member(name)
                self.assertTrue(packed.endswith(b"\r\n"))
                self.assertNotRegex(packed, rb"(?<!\r)\n", "a line end without CR")
                self.assertNotRegex(packed, rb"\r(?!\n)", "a CR without LF")
                self.assertEqual(packed.replace(b"\r\n", b"\n"), read_doc(os.path.basename(CONTENTS[name])))

    def test_no_archive_without_the_program(self):
        out = os.path.join(ARCHIVE.dir, "NONE.ZIP")
        code, output = ps.build_archive(out, com=os.path.join(ARCHIVE.dir, "MISSING.COM"))
        self.assertNotEqual(code, 0)
        self.assertIn("MISSING.COM", output)
        self.assertFalse(os.path.exists(out))


# ---------------------------------------------------------------- the documents

class TheDocuments(unittest.TestCase):
    def assert_plain_ascii_lines(self, name, width):
        data = read_doc(name)
        self.assertNotIn(b"\r", data, "%s is kept with LF line ends; the archive gets CR LF" % name)
        self.assertTrue(data.endswith(b"\n"))
        bad = []
        for n, line in enumerate(data.split(b"\n"), 1):
            if re.search(rb"[^\x20-\x7e]", line):
                bad.append("line %d: not printable ASCII: %r" % (n, line))
            elif len(line) > width:
                bad.append("line %d: %d columns" % (n, len(line)))
        self.assertEqual(bad, [], name)

    def test_manual_is_plain_ascii_of_79_columns(self):
        self.assert_plain_ascii_lines("QUILMARK.DOC", 79)

    def test_file_id_diz_fits_a_file_area(self):
        self.assert_plain_ascii_lines("FILE_ID.DIZ", 45)
        lines = read_doc("FILE_ID.DIZ").decode("ascii").rstrip("\n").split("\n")
        self.assertLessEqual(len(lines), 10)
        self.assertTrue(lines[0].startswith(program_version()), lines[0])

    def test_manual_names_the_version_of_the_program(self):
        number = program_version().split("v", 1)[1]
        self.assertIn("Version %s" % number, manual_text()[:800])

    def test_every_message_the_program_can_show_is_explained(self):
        manual = ps.normalize(manual_text())
        for message in ps.program_messages():
            with self.subTest(message.text, at=message.where):
                self.assertRegex(manual, message.pattern())

    def test_the_help_screen_shown_is_the_one_the_program_shows(self):
        # The block of lines under the banner in the section of messages,
        # from the first keyword line to the empty line after it.
        lines = manual_section("MESSAGE").split("\n")
        help_lines = [l for l in ps.messages.TEXT["kHelpText"].split("\0") if l]
        first = lines.index(help_lines[0])
        end = lines.index("", first)
        self.assertEqual(lines[first:end], help_lines)

    def test_every_exit_code_has_a_row_in_the_table(self):
        codes = ps.program_exit_codes()
        self.assertTrue({0, 1, 2, 8, 9, 10} <= codes, codes)
        table = manual_section("EXIT CODES")
        for code in sorted(codes):
            with self.subTest(code=code):
                self.assertRegex(table, r"(?m)^\s+%d\s{2,}\S" % code)
        self.assertRegex(table, r"(?m)^\s+other\s{2,}\S", "the row for runtime errors")

    def test_every_error_number_the_program_names_is_explained(self):
        text = manual_section("EXIT CODES") + manual_section("MESSAGE")
        for name, number in sorted(ps.io_result_numbers().items(), key=lambda kv: kv[1]):
            with self.subTest(name, number=number):
                self.assertRegex(text, r"(?<![\w.:])%d(?![\w:])" % number)

    def test_the_figures_are_those_of_the_bench(self):
        with open(os.path.join(ps.REPO, "docs", "BENCH.md"), encoding="utf-8") as f:
            bench = f.read()
        manual = manual_text()
        self.assertEqual(make_dist.manual_with_bench_figures(manual, bench), manual,
                         "run `python3 tools/make_dist.py --manual-figures`")
        self.assertNotRegex(manual, r"(?i)\babout [\d.]+ ?KB\b", "a figure typed by hand")

    def test_every_section_has_its_rule_lines(self):
        lines = manual_text().split("\n")
        rule = "=" * 78
        for n, line in enumerate(lines):
            if re.match(r"^ \d+\. [A-Z]", line):
                with self.subTest(line.strip()):
                    self.assertEqual((lines[n - 1], lines[n + 1]), (rule, rule))

    def test_the_files_and_pictures_named_are_the_packages_and_the_trees(self):
        listed = re.findall(r"(?m)^    ([A-Z_]+\.[A-Z]{3}) ", manual_section("THE FILES IN THIS PACKAGE"))
        self.assertEqual(sorted(listed), sorted(name for name, _, _ in make_dist.CONTENTS))
        pictures = re.findall(r"(?m)^    ([a-z0-9-]+\.png) ", manual_section("THE SCREENS IN PICTURES"))
        screens_dir = os.path.join(ps.REPO, "docs", "screens")
        self.assertEqual(sorted(pictures), sorted(n for n in os.listdir(screens_dir) if n.endswith(".png")))
        self.assertNotIn(".png", " ".join(make_dist.CONTENTS[i][0] for i in range(len(make_dist.CONTENTS))).lower())

    def test_the_step_by_step_batch_is_the_sample_batch_files(self):
        step = re.search(r"(?s)\n5\.  In the batch file.*?\n\n((?:        \S[^\n]*\n)+)", manual_text())
        self.assertIsNotNone(step)
        shown = [l.strip() for l in step.group(1).split("\n") if l.strip()]
        node = next(m.group(1) for m in (re.search(r"^CD \\SLBBS\\NODE(\d+)$", l, re.I) for l in shown) if m)
        # The sample's commands for that node, from BEGIN to END.
        commands = [l.strip().replace("%1", node) for l in batch_lines()
                    if l.strip() and not l.upper().startswith(("REM", "@", "IF ERRORLEVEL", "ECHO"))]
        first = commands.index(shown[0])
        end = commands.index("QUILMARK END", first)
        sample = [c for c in commands[first:end + 1] if not c.upper().startswith(("C:", "CD \\DOORS"))]
        self.assertEqual(shown, sample)

    def test_manual_shows_the_sample_batch_file_as_shipped(self):
        manual = manual_text().split("\n")
        sample = batch_lines()
        while sample and not sample[-1]:
            sample.pop()
        first = manual.index("    " + sample[0])
        shown = [l[4:] if l.startswith("    ") else l for l in manual[first:first + len(sample)]]
        self.assertEqual(shown, sample)


# ---------------------------------------------------------------- NODE.BAT

class TheSampleBatchFile(unittest.TestCase):
    def setUp(self):
        self.lines = batch_lines()

    def test_is_a_dos_batch_file(self):
        for n, line in enumerate(self.lines, 1):
            with self.subTest(line=n):
                self.assertRegex(line, r"^[\x20-\x7e]*$")
                self.assertLessEqual(len(line), 127, "DOS command lines hold 127 characters")

    def test_runs_the_featured_door_between_begin_and_end(self):
        begin = line_index(self.lines, r"^QUILMARK BEGIN$")
        door = line_index(self.lines, r"^FEATURED\.EXE$", begin)
        end = line_index(self.lines, r"^QUILMARK END$", door)
        self.assertLess(begin, door)
        self.assertLess(door, end)
        def last_cd(lines):
            found = [l.strip().upper() for l in lines if l.strip().upper().startswith("CD ")]
            return found[-1] if found else None
        self.assertIsNotNone(last_cd(self.lines[:begin]), "BEGIN runs in the node's directory")
        self.assertEqual(last_cd(self.lines[door:end]), last_cd(self.lines[:begin]),
                         "back to BEGIN's directory before END: the door may have moved")

    def test_the_start_time_is_not_deleted_before_begin(self):
        # END uses the start time up and BEGIN rewrites the file in place:
        # a delete would only make DOS free and allocate its cluster.
        begin = line_index(self.lines, r"^QUILMARK BEGIN$")
        self.assertFalse(any(re.match(r"^(IF EXIST \S+ )?DEL QUIL(%1|\d+)\.DAT$", l.strip(), re.I)
                             for l in self.lines[:begin]))

    def test_a_failed_begin_skips_end(self):
        begin = line_index(self.lines, r"^QUILMARK BEGIN$")
        ladder = errorlevel_ladder(self.lines, begin)
        self.assertEqual([level for level, _ in ladder], [1], "any failure of BEGIN")
        label = line_index(self.lines, r"^:%s$" % ladder[0][1])
        after = next(i for i in range(label + 1, len(self.lines)) if self.lines[i].upper().startswith("GOTO "))
        branch = [l.strip().upper() for l in self.lines[label:after]]
        self.assertNotIn("QUILMARK END", branch)
        self.assertIn("FEATURED.EXE", branch, "the caller still plays the door")

    def test_every_exit_code_of_end_takes_its_own_branch(self):
        end = line_index(self.lines, r"^QUILMARK END$")
        ladder = errorlevel_ladder(self.lines, end)
        levels = [level for level, _ in ladder]
        self.assertEqual(levels, sorted(levels, reverse=True), "IF ERRORLEVEL checks go highest first")
        self.assertIsNone(branch_for(ladder, 0), "exit code 0 is no trouble")
        # CHECK's own code for a refusal: END never ends with it.
        codes = sorted(ps.program_exit_codes() - {0, ps.messages.EXIT_CODES["kExitCheckWouldRefuse"]})
        branches = {code: branch_for(ladder, code) for code in codes}
        runtime = {code: branch_for(ladder, code) for code in (3, 4, 5, 33, 100, 101, 106, 255)}
        for code, label in branches.items():
            with self.subTest(code=code):
                self.assertIsNotNone(label)
                others = [l for c, l in branches.items() if c != code]
                self.assertNotIn(label, others, "exit codes %s share a branch" % codes)
                self.assertNotIn(label, runtime.values())
        self.assertEqual(len(set(runtime.values())), 1, runtime)
        self.assertIsNotNone(set(runtime.values()).pop())

    def test_the_comment_of_a_failed_begin_names_its_exit_codes(self):
        label = line_index(self.lines, r"^:NOSTART$")
        block = []
        for line in self.lines[label + 1:]:
            if not line.upper().startswith("REM"):
                break
            block.append(line)
        comment = " ".join(block)
        # Every code BEGIN can end with but a runtime error's, 2 included
        # (BEGIN first finishes a grant that a power cut left unfinished,
        # which opens USER.SL2); not CHECK's.
        codes = ps.program_exit_codes() - {0, ps.messages.EXIT_CODES["kExitCheckWouldRefuse"]}
        for code in sorted(codes):
            with self.subTest(code=code):
                self.assertRegex(comment, r"(?<!\d)%d(?!\d)" % code)

    def test_each_node_has_its_own_log_named_from_its_number(self):
        begin = line_index(self.lines, r"^QUILMARK BEGIN$")
        logs = [re.match(r"^SET QUILLOG=(\S+)$", l.strip(), re.I) for l in self.lines[:begin]]
        logs = [m.group(1) for m in logs if m]
        self.assertEqual(len(logs), 1, "QUILLOG set once before BEGIN")
        self.assertRegex(logs[0], r"\\QUIL%1\.LOG$")
        self.assertTrue(any(re.match(r"^SET QUILLOG=$", l.strip(), re.I) for l in self.lines[begin:]),
                        "QUILLOG cleared at the end")

    def test_the_node_number_is_its_first_parameter(self):
        commands = [l for l in self.lines if l.strip() and not l.upper().startswith("REM")]
        # No node written into a command: every node runs the one file.
        for line in commands:
            with self.subTest(line=line):
                self.assertNotRegex(line, r"(?i)(NODE|QUIL)\d")
        self.assertRegex(commands[1], r'^IF "%1"=="" GOTO \w+$', "no node number: no run")
        self.assertTrue(any(re.match(r"^CD \\\S+%1$", l.strip(), re.I) for l in commands))

    def test_its_own_trouble_lines_never_go_into_quillog(self):
        echoes = [l for l in self.lines if re.match(r"^ECHO .*>>", l.strip(), re.I)]
        self.assertTrue(echoes)
        for line in echoes:
            with self.subTest(line=line):
                target = line.rsplit(">>", 1)[1].strip()
                self.assertNotIn("QUILLOG", target.upper())
                self.assertNotRegex(target, r"(?i)QUIL.*\.LOG")

    def test_every_goto_has_its_label(self):
        labels = {l.strip()[1:].upper() for l in self.lines if l.startswith(":")}
        for n, line in enumerate(self.lines, 1):
            m = re.search(r"\bGOTO (\w+)", line, re.I)
            if m and not line.upper().startswith("REM"):
                with self.subTest(line=n):
                    self.assertIn(m.group(1).upper(), labels)


# ---------------------------------------------------------------- the table

class TheTableOfMessages(unittest.TestCase):
    def test_is_the_only_place_the_program_takes_a_message_or_exit_code_from(self):
        self.assertEqual(ps.texts_outside_the_table(), [],
                         "a text or exit code written in the code: give it a name in platform/messages.h")

    def test_every_piece_of_a_built_line_lies_in_its_shape(self):
        self.assertTrue(ps.messages.BUILT)
        for shapes, names in ps.messages.BUILT:
            with self.subTest(shapes[0]):
                self.assertTrue(names, "a shape without its pieces")
                for name in names:
                    piece = ps.messages.shape_pattern(ps.messages.shape_of(ps.messages.TEXT[name].strip()))
                    self.assertTrue(any(piece.search(s) for s in shapes), "%s (%r) in none of %s" % (name, piece, shapes))

    def test_a_definition_the_reader_cannot_take_stops_it(self):
        cases = [
            ("another name", 'inline constexpr char kA[] = kB;\n', "more than literals"),
            ("a pointer", 'inline constexpr const char* kA = "x";\n', "another form"),
            ("a call", 'inline constexpr char kA[] =\n    "x" Suffix();\n', "more than literals"),
        ]
        for name, text, error in cases:
            with self.subTest(name), tempfile.NamedTemporaryFile("w", suffix=".h") as f:
                f.write(text)
                f.flush()
                with self.assertRaisesRegex(ValueError, error):
                    ps.messages.read_table(f.name)

    def test_reads_texts_lists_shapes_and_exit_codes(self):
        table = (
            'enum : uint8_t {\n    kExitDone = 0,\n    kExitLate = 7,\n};\n\n'
            'inline constexpr char kHello[] = "Hello, \\"you\\"";\n\n'
            '// Built: "Got N from NAME"\n'
            'inline constexpr char kGot[] = "Got ";\n'
            'inline constexpr char kFrom[] = " from ";\n\n'
            'inline constexpr char kLines[] =\n    "one\\0"\n    "two\\0";\n')
        with tempfile.NamedTemporaryFile("w", suffix=".h") as f:
            f.write(table)
            f.flush()
            texts, built, codes = ps.messages.read_table(f.name)
        self.assertEqual(texts, {"kHello": 'Hello, "you"', "kGot": "Got ", "kFrom": " from ",
                                 "kLines": "one\0two\0"})
        self.assertEqual(built, [(["Got N from NAME"], ["kGot", "kFrom"])])
        self.assertEqual(codes, {"kExitDone": 0, "kExitLate": 7})
        pattern = ps.messages.shape_pattern("Got N from NAME")
        self.assertRegex("Got 33 from C:\\BBS\\USER.SL2", pattern)
        self.assertNotRegex("Got from C:\\USER.SL2", pattern)


def main(argv):
    global COM
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--com", default=COM, help="the DOS program to pack")
    parser.add_argument("-v", action="store_true", help="name each test")
    parser.add_argument("names", nargs="*", help="Class or Class.test to run")
    args = parser.parse_args(argv)
    COM = args.com
    return ps.run_tests(sys.modules[__name__], args.names, args.v)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
