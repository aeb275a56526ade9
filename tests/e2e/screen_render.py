"""The door's 80x25 text screen as a sysop sees it: in a terminal with ANSI
colours, as plain text with colour names, or as a PNG picture drawn cell by
cell with the VGA font of code page 437.

A screen here is what RUNDOOR recorded: 25 rows of 80 character bytes
(`chars`) and 80 attribute bytes (`attrs`), as a RunResult holds them.  An
attribute is the PC's text attribute: bits 0-3 the foreground colour (bit 3
bright), bits 4-6 the background, bit 7 blink.
"""

import gzip
import os
import struct
import zlib

COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
           "dark grey", "light blue", "light green", "light cyan", "light red",
           "light magenta", "yellow", "white"]

# The 16 text colours of the VGA's default palette, as RGB.
VGA_PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
LIGHT_GREY = 7
DARK_GREY = 8

# ANSI numbers its eight colours red-green-blue from bit 0; the PC from blue.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]
SGR_BRIGHT = 1
SGR_BLINK = 5

# The VGA font of code page 437, from Debian's console-data.
FONT_PATH = "/usr/share/consolefonts/default8x16.psf.gz"
FONT_PACKAGE = "console-data"


# ---------------------------------------------------------------- attributes

def foreground(attr):
    return attr & 0x0F


def background(attr):
    return (attr >> 4) & 0x07


def blinks(attr):
    return bool(attr & 0x80)


def describe(attr):
    """The colour of an attribute in words: "blinking light red"."""
    text = COLOURS[foreground(attr)]
    if background(attr):
        text += " on " + COLOURS[background(attr)]
    return "blinking " + text if blinks(attr) else text


def sgr(attr):
    """The ANSI escape that sets the colours of an attribute (from a reset)."""
    codes = [0]
    if attr & 0x08:
        codes.append(SGR_BRIGHT)
    if blinks(attr):
        codes.append(SGR_BLINK)
    codes.append(30 + ANSI_OF_PC[attr & 0x07])
    if background(attr):
        codes.append(40 + ANSI_OF_PC[background(attr)])
    return "\033[%sm" % ";".join(str(c) for c in codes)


def runs_of(row_chars, row_attrs):
    """[(attribute, text)] of one row: cells of one attribute together,
    trailing blanks dropped when they show no background."""
    text = bytes(row_chars).replace(b"\0", b" ").decode("cp437")
    end = len(text)
    while end and text[end - 1] == " " and background(row_attrs[end - 1]) == 0:
        end -= 1
    out = []
    for c in range(end):
        if out and out[-1][0] == row_attrs[c]:
            out[-1][1].append(text[c])
        else:
            out.append((row_attrs[c], [text[c]]))
    return [(a, "".join(t)) for a, t in out]


# ---------------------------------------------------------------- terminal

def written_rows(chars):
    """Rows 0 up to the last one that shows a character: what the door
    wrote on its cleared screen."""
    shown = [r for r in range(len(chars)) if bytes(chars[r]).strip(b" \0")]
    return list(range(shown[-1] + 1)) if shown else []


def use_colour(stream, environ=None):
    """ANSI colours for a terminal, unless NO_COLOR is set (to anything)."""
    environ = os.environ if environ is None else environ
    if environ.get("NO_COLOR", "") != "":
        return False
    return hasattr(stream, "isatty") and stream.isatty()


def ansi_row(row_chars, row_attrs):
    """One row in its colours, back to the terminal's own at the end."""
    parts = ["%s%s" % (sgr(a), t) for a, t in runs_of(row_chars, row_attrs)]
    return "".join(parts) + ("\033[0m" if parts else "")


def plain_row(row_chars, row_attrs):
    """One row as text, followed by its colours in words."""
    runs = [(a, t) for a, t in runs_of(row_chars, row_attrs)]
    text = "".join(t for _, t in runs)
    colours = []
    for a, t in runs:
        if t.strip() or background(a):
            name = describe(a)
            if name not in colours:
                colours.append(name)
    return "%s    [%s]" % (text, ", ".join(colours)) if colours else text


def screen_lines(chars, attrs, colour):
    """The written rows of a screen, for a terminal (colour) or as text."""
    row = ansi_row if colour else plain_row
    return [row(chars[r], attrs[r]) for r in written_rows(chars)]


# ---------------------------------------------------------------- the font

class FontError(Exception):
    pass


# What code page 437 shows for the bytes below 32 and 127.
CP437_LOW = ("\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
             "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193"
             "\u2192\u2190\u221f\u2194\u25b2\u25bc")


def cp437_char(byte):
    if byte < 32:
        return CP437_LOW[byte]
    if byte == 127:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def read_psf(data):
    """(height, [glyph bitmaps], {character: glyph number}) of a PC screen
    font of version 1, 8 dots wide, with its character table."""
    if data[:2] != b"\x36\x04":
        raise FontError("not a PC screen font of version 1")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    if not mode & 6:
        raise FontError("the font has no character table")
    table, at = {}, 4 + count * height
    for i in range(count):
        in_sequence = False           # after FFFE: combining sequences, not kept
        while True:
            u, = struct.unpack_from("<H", data, at)
            at += 2
            if u == 0xFFFF:
                break
            in_sequence = in_sequence or u == 0xFFFE
            if not in_sequence:
                table.setdefault(chr(u), i)
    return height, glyphs, table


def load_font(path=FONT_PATH):
    """The 256 glyphs of the VGA font, glyph n for the byte n.  Refuses a
    font whose own character table puts any code page 437 character (the
    line drawings, the accented letters, ...) elsewhere than at its place."""
    if not os.path.isfile(path):
        raise FontError("%s missing: install %s (make deps)" % (path, FONT_PACKAGE))
    with open(path, "rb") as f:
        height, glyphs, table = read_psf(gzip.decompress(f.read()))
    if height != 16:
        raise FontError("%s: glyphs %d lines high, not 16" % (path, height))
    wrong = [b for b in range(1, 256) if table.get(cp437_char(b)) != b]
    if wrong:
        raise FontError("%s is not in code page 437 order: %s" % (
            path, " ".join("%02X" % b for b in wrong[:16])))
    return glyphs[:256]


# ---------------------------------------------------------------- pictures

CELL_W, CELL_H = 8, 16
MARGIN = 8


def png(width, height, pixels, palette):
    """A PNG of 4-bit palette pixels (a list of rows of colour numbers).
    Nothing in it depends on the time or the machine: the same pixels give
    the same bytes."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)                      # no filter
        padded = list(row) + [0] * (len(row) % 2)
        raw.extend((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    header = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"PLTE", b"".join(bytes(c) for c in palette))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def _draw_row(glyphs, row_chars, row_attrs):
    """The 16 pixel lines of one text row."""
    lines = [[] for _ in range(CELL_H)]
    for ch, attr in zip(row_chars, row_attrs):
        glyph = glyphs[ch]
        fg, bg = foreground(attr), background(attr)   # blink shows its colour
        for y in range(CELL_H):
            bits = glyph[y]
            lines[y].extend(fg if bits & (0x80 >> x) else bg for x in range(CELL_W))
    return lines


def screen_png(glyphs, chars, attrs, rows, stdout_lines=()):
    """The picture of a screen's rows, with a black margin around them;
    lines the run wrote on standard output follow under a rule, in light
    grey, as they would below the screen."""
    columns = len(chars[0])
    width = 2 * MARGIN + columns * CELL_W
    blank = [0] * width
    pixels = [blank] * MARGIN
    for r in rows:
        for line in _draw_row(glyphs, chars[r], attrs[r]):
            pixels.append([0] * MARGIN + line + [0] * MARGIN)
    if stdout_lines:
        pixels += [blank] * MARGIN
        pixels.append([0] * MARGIN + [DARK_GREY] * (columns * CELL_W) + [0] * MARGIN)
        pixels += [blank] * MARGIN
        for text in stdout_lines:
            cells = text.encode("cp437")[:columns].ljust(columns)
            for line in _draw_row(glyphs, cells, [LIGHT_GREY] * columns):
                pixels.append([0] * MARGIN + line + [0] * MARGIN)
    pixels += [blank] * MARGIN
    return png(width, len(pixels), pixels, VGA_PALETTE)
