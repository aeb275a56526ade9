"""The door's screens rendered for a terminal, as text and as pictures
(screen_render.py): the ANSI colours are the attributes the door wrote, the
font is code page 437, the PNG's pixels are the cells' colours.  No DOS
machine: the known screens are those of docs/screens/screens.json, captured
from the door in DOSBox by `make screens`.

    python3 tests/e2e/test_screen_render.py
"""

import os
import re
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import screen_render as sr  # noqa: E402
import screens  # noqa: E402

OPTIONS = None

# ANSI's colour numbers as the PC's, written out apart from the renderer.
PC_OF_ANSI = {0: 0, 1: 4, 2: 2, 3: 6, 4: 1, 5: 5, 6: 3, 7: 7}
SGR = re.compile(r"\033\[([0-9;]*)m")


def attrs_from_ansi(line):
    """[(attribute, character)] of a line of ANSI text, read back."""
    out, attr, pos = [], None, 0
    for m in SGR.finditer(line):
        out += [(attr, ch) for ch in line[pos:m.start()]]
        pos = m.end()
        attr = 0
        for code in map(int, m.group(1).split(";")):
            if code == 0:
                attr = 0
            elif code == 1:
                attr |= 0x08
            elif code == 5:
                attr |= 0x80
            elif 30 <= code <= 37:
                attr |= PC_OF_ANSI[code - 30]
            elif 40 <= code <= 47:
                attr |= PC_OF_ANSI[code - 40] << 4
    out += [(attr, ch) for ch in line[pos:]]
    return out


def record_screen(record):
    chars = [row["text"].encode("cp437").ljust(80) for row in record["rows"]]
    return chars, [screens.attrs_of_runs(row["attrs"]) for row in record["rows"]]


def screen_of(rows):
    """chars and attrs of a 25-row screen whose first rows are [(text, attr)]."""
    chars = [b" " * 80 for _ in range(25)]
    attrs = [[0x07] * 80 for _ in range(25)]
    for r, (text, attr) in enumerate(rows):
        chars[r] = text.encode("cp437").ljust(80)
        attrs[r] = [attr] * len(text) + [0x07] * (80 - len(text))
    return chars, attrs


def decode_png(data):
    """(width, height, palette, rows of colour numbers) of a 4-bit palette PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, {}
    while pos < len(data):
        n, = struct.unpack_from(">I", data, pos)
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        crc, = struct.unpack_from(">I", data, pos + 8 + n)
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, kind
        chunks[kind] = chunks.get(kind, b"") + body
        pos += 12 + n
    width, height, depth, kind = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, kind) == (4, 3)
    palette = [tuple(chunks[b"PLTE"][i:i + 3]) for i in range(0, len(chunks[b"PLTE"]), 3)]
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = (width + 1) // 2 + 1
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0
        rows.append([v for b in line[1:] for v in (b >> 4, b & 15)][:width])
    return width, height, palette, rows


class AnsiColours(unittest.TestCase):
    def test_escape_of_each_colour_the_door_writes(self):
        cases = [
            (0x07, "\033[0;37m"),       # the shell's normal colour
            (0x0D, "\033[0;1;35m"),     # light magenta: the banner
            (0x0C, "\033[0;1;31m"),     # light red: BEGIN first
            (0x09, "\033[0;1;34m"),     # light blue: the event
            (0x8C, "\033[0;1;5;31m"),   # blinking light red: a file not opened
            (0x06, "\033[0;33m"),       # brown
            (0x1E, "\033[0;1;33;44m"),  # yellow on blue
        ]
        for attr, escape in cases:
            with self.subTest("%02X" % attr):
                self.assertEqual(sr.sgr(attr), escape)

    def test_a_refusal_row_by_row(self):
        chars, attrs = screen_of([("The USER.SL2 file could not be opened!", 0x8C),
                                  ("I/O Error Code = 2", 0x07)])
        self.assertEqual(sr.screen_lines(chars, attrs, colour=True), [
            "\033[0;1;5;31mThe USER.SL2 file could not be opened!\033[0m",
            "\033[0;37mI/O Error Code = 2\033[0m"])
        self.assertEqual(sr.screen_lines(chars, attrs, colour=False), [
            "The USER.SL2 file could not be opened!    [blinking light red]",
            "I/O Error Code = 2    [light grey]"])

    def test_every_recorded_screen_reads_back_as_the_door_wrote_it(self):
        for record in screens.read_records():
            with self.subTest(record["name"]):
                chars, attrs = record_screen(record)
                lines = sr.screen_lines(chars, attrs, colour=True)
                self.assertEqual(len(lines), len(record["rows"]))
                for row, line in zip(record["rows"], lines):
                    cells = attrs_from_ansi(line)
                    self.assertEqual("".join(ch for _, ch in cells), row["text"])
                    want = screens.attrs_of_runs(row["attrs"])
                    self.assertEqual([a for a, _ in cells], want[:len(cells)])

    def test_rows_between_the_door_s_lines_are_kept(self):
        chars, attrs = screen_of([("one", 0x0D), ("", 0x07), ("three", 0x0D)])
        self.assertEqual(sr.screen_lines(chars, attrs, colour=False),
                         ["one    [light magenta]", "", "three    [light magenta]"])

    def test_colour_only_on_a_terminal_without_no_color(self):
        class Stream:
            def __init__(self, tty):
                self.tty = tty

            def isatty(self):
                return self.tty

        cases = [(True, {}, True), (False, {}, False), (True, {"NO_COLOR": "1"}, False),
                 (True, {"NO_COLOR": ""}, True)]
        for tty, env, want in cases:
            with self.subTest(tty=tty, env=env):
                self.assertEqual(sr.use_colour(Stream(tty), env), want)


class FontCase(unittest.TestCase):
    """The code page 437 font, or the tests skipped where it is not installed."""
    @classmethod
    def setUpClass(cls):
        try:
            cls.glyphs = sr.load_font()
        except sr.FontError as e:
            raise unittest.SkipTest(str(e))


class Font(FontCase):
    def full_lines(self, byte):
        return [y for y, bits in enumerate(self.glyphs[byte]) if bits == 0xFF]

    def test_line_drawings_and_blocks_at_their_code_page_437_places(self):
        self.assertEqual(len(self.full_lines(0xC4)), 1)      # single horizontal line
        self.assertEqual(len(self.full_lines(0xCD)), 2)      # double horizontal line
        self.assertEqual(len(self.full_lines(0xDB)), 16)     # full block
        lower_half = self.glyphs[0xDC]
        self.assertEqual(lower_half[:7], bytes(7))
        self.assertEqual(lower_half[8:], b"\xff" * 8)

    def test_accented_letters_at_their_code_page_437_places(self):
        # e acute (82h) and e grave (8Ah) are an e with marks above it.
        for accented in (0x82, 0x8A):
            with self.subTest("%02X" % accented):
                e = self.glyphs[ord("e")]
                glyph = self.glyphs[accented]
                self.assertEqual(glyph[8:], e[8:])
                self.assertNotEqual(glyph[:5], e[:5])


class Pictures(FontCase):
    def test_cells_in_their_colours_blink_as_its_colour(self):
        chars, attrs = screen_of([("\u2588", 0x8C), ("x", 0x0D)])
        attrs[1][1] = 0x1E                          # a blank on blue
        data = sr.screen_png(self.glyphs, chars, attrs, [0, 1], ["Runtime error 106"])
        width, height, palette, rows = decode_png(data)
        m = sr.MARGIN
        self.assertEqual(palette, sr.VGA_PALETTE)
        self.assertEqual(palette[0x0C], (0xFF, 0x55, 0x55))
        self.assertEqual(width, 2 * m + 640)
        # Two rows, the rule, standard output: 8 + 32 + 8 + 1 + 8 + 16 + 8.
        self.assertEqual(height, 2 * m + 32 + m + 1 + m + 16)

        def cell(r, c, y0=m):
            return {rows[y0 + r * 16 + y][m + c * 8 + x] for y in range(16) for x in range(8)}

        self.assertEqual(cell(0, 0), {0x0C})        # the block in light red
        self.assertEqual(cell(1, 0), {0x0D, 0})     # x in light magenta on black
        self.assertEqual(cell(1, 1), {0x01})        # the background blue
        self.assertEqual(cell(1, 2), {0})
        self.assertEqual(set(rows[0]), {0})         # the margin
        rule = m + 32 + m
        self.assertEqual(rows[rule][m:m + 640], [sr.DARK_GREY] * 640)
        self.assertEqual(cell(0, 0, rule + 1 + m), {sr.LIGHT_GREY, 0})   # "R"


if __name__ == "__main__":
    h.run_unittest_module(__name__)
