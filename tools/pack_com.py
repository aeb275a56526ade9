#!/usr/bin/env python3
"""Packs QUILMARK.COM: the file DOS loads becomes the start-up and the
unpacker of platform/dos/unpack.S around the program's image, packed; at
start the unpacker rebuilds the image at offset 100h and runs it.

    python3 tools/pack_com.py --image build/dos/QUILMARK.IMG --elf build/dos/quilmark.elf \\
        --stub build/dos/platform/dos/unpack.o --out build/QUILMARK.COM

The data format is described at the top of platform/dos/unpack.S. The
packed file is written only after a model of the start-up and the
unpacker, step for step, has rebuilt the image from it byte for byte, without
ever writing over a byte it has still to read and without touching
memory above what the image keeps (its _stack_top, less room for the
stack while unpacking). Any failure: a message and exit code 1.
"""

import argparse
import os
import subprocess
import sys
import tempfile

ORIGIN = 0x100                  # a .COM is loaded at offset 100h
END_OF_DATA = 256               # the new-distance number that ends the data
MAX_DISTANCE = 255 * 256        # the largest distance the high byte can say
# The unpacker runs on the stack DOS set, at the top of the block, which
# may end right at _stack_top: below that the moved data leaves room for
# DOS's zero word, the unpacker's own three words (the return into the
# image and two nested calls) and the interrupt handlers that borrow the
# stack meanwhile.
STACK_RESERVE = 256
# The search: how many earlier places of the same two bytes it tries, and
# the copy length that ends it.
CHAIN_TRIES = 64
LONG_ENOUGH = 64


class PackError(Exception):
    pass


def gamma_bits(n):
    """The bits of n in interleaved Elias gamma code."""
    return 2 * n.bit_length() - 1


# ---------------------------------------------------------------- writing

class BitWriter:
    """Bytes and bits as the unpacker reads them: a byte of bits goes in
    where the first of its bits is needed."""

    def __init__(self):
        self.data = bytearray()
        self.bits_at = 0
        self.bits_used = 8

    def bit(self, b):
        if self.bits_used == 8:
            self.bits_at = len(self.data)
            self.data.append(0)
            self.bits_used = 0
        if b:
            self.data[self.bits_at] |= 0x80 >> self.bits_used
        self.bits_used += 1

    def number(self, n):
        assert n >= 1
        for i in range(n.bit_length() - 2, -1, -1):
            self.bit(0)
            self.bit((n >> i) & 1)
        self.bit(1)

    def byte(self, b):
        self.data.append(b)


def encode(image, tokens):
    """The packed data for a parse of the image. Tokens: ("run", start,
    length), ("copy", distance, length), ("again", length). Returns the
    data and, for each run, its start in the image -> where its bytes
    sit in the data."""
    out = BitWriter()
    run_places = {}
    at = 0
    last = None
    distance_known = False
    for token in tokens:
        kind = token[0]
        if kind == "run":
            _, start, length = token
            if last == "run" or length < 1 or start != at:
                raise PackError("parse: a run where none can be")
            if last is not None:
                out.bit(0)
            out.number(length)
            run_places[start] = len(out.data)
            out.data += image[start:start + length]
            at += length
        elif kind == "copy":
            _, distance, length = token
            if last is None or not 1 <= distance <= min(at, MAX_DISTANCE) or length < 2:
                raise PackError("parse: a copy the unpacker cannot make")
            out.bit(1)
            out.number(1 + ((distance - 1) >> 8))
            out.byte(~(distance - 1) & 0xFF)
            out.number(length - 1)
            at += length
            distance_known = True
        else:
            _, length = token
            if last != "run" or not distance_known or length < 1:
                raise PackError("parse: a copy from the last distance where none can be")
            out.bit(0)
            out.number(length)
            at += length
        last = kind
    if at != len(image):
        raise PackError("parse: covers %d of %d bytes" % (at, len(image)))
    out.bit(1)
    out.number(END_OF_DATA)
    return bytes(out.data), run_places


# ---------------------------------------------------------------- parsing

class MatchEnds:
    """Lengths of repeats, asked for at positions that never go back: for
    each distance, where the repeat seen last ends."""

    def __init__(self, image):
        self.image = image
        self.ends = {}

    def length(self, p, distance):
        end = self.ends.get(distance, -1)
        if end < p:
            image, end = self.image, p
            while end < len(image) and image[end] == image[end - distance]:
                end += 1
            self.ends[distance] = end
        return end - p


def find_copies(image, max_distance, tries=CHAIN_TRIES, long_enough=LONG_ENOUGH):
    """For each position, the copies worth trying: (distance, longest
    length) for the nearest earlier places with the same two bytes."""
    n = len(image)
    last_at = {}
    chain = [-1] * n
    copies = []
    repeats = MatchEnds(image)
    for p in range(n):
        found = []
        if p + 1 < n:
            key = image[p] | image[p + 1] << 8
            q = last_at.get(key, -1)
            for _ in range(tries):
                if q < 0 or p - q > max_distance:
                    break
                length = repeats.length(p, p - q)
                found.append((p - q, length))
                if length >= long_enough:
                    break
                q = chain[q]
            chain[p] = last_at.get(key, -1)
            last_at[key] = p
        copies.append(found)
    return copies


def copy_lengths(longest, room, shortest=2):
    """Lengths to try for a copy: all the short ones, and the long end."""
    top = min(longest, room)
    if top <= 64:
        return range(shortest, top + 1)
    return list(range(shortest, 65)) + [top]


class RangeMin:
    """Minimum of (value, index) over index ranges of a list that grows
    at its end (a sparse table built as it grows)."""

    def __init__(self):
        self.levels = [[]]

    def append(self, item):
        self.levels[0].append(item)
        size = len(self.levels[0])
        t = 1
        while (1 << t) <= size:
            if len(self.levels) == t:
                self.levels.append([])
            lower = self.levels[t - 1]
            j = size - (1 << t)
            self.levels[t].append(min(lower[j], lower[j + (1 << (t - 1))]))
            t += 1

    def query(self, lo, hi):
        t = (hi - lo + 1).bit_length() - 1
        level = self.levels[t]
        return min(level[lo], level[hi - (1 << t) + 1])


INFINITE = 1 << 62


def parse(image, keep_literal=None, states_kept=16, runs_before_again=16):
    """The cheapest parse into runs and copies the search finds, in bits.
    keep_literal: (start, end), bytes that must sit together inside one
    run. States after a copy are kept per last distance, the cheapest
    states_kept at each position; a copy from the last distance is tried
    after runs of up to runs_before_again bytes."""
    n = len(image)
    if n == 0:
        raise PackError("an empty image cannot be packed")
    k0, k1 = keep_literal if keep_literal else (n + 1, n + 1)
    copies = find_copies(image, min(n, MAX_DISTANCE))
    # after[p]: last distance -> (bits, back): the states after a copy
    # ending at p. back: (p0, state0, run_from, length, kind), the copy
    # from position p0 in state0, or from a run run_from..p0 that came
    # after state0 at run_from.
    after = [dict() for _ in range(n + 1)]
    after[0][0] = (0, None)             # the start; no last distance
    cheapest = [None] * (n + 1)         # per position: (bits, distance)
    run_starts = RangeMin()             # bits - 8 * position, before a run
    repeats = MatchEnds(image)

    def offer(at, distance, bits, back):
        state = after[at].get(distance)
        if state is None or bits < state[0]:
            after[at][distance] = (bits, back)

    for p in range(n + 1):
        states = after[p]
        if len(states) > states_kept:
            kept = sorted(states.items(), key=lambda s: (s[1][0], s[0]))[:states_kept]
            states = after[p] = dict(kept)
        if states and not k0 < p < k1:
            distance, (bits, _) = min(states.items(), key=lambda s: (s[1][0], s[0]))
            cheapest[p] = (bits, distance)
            flag = 0 if p == 0 else 1
            run_starts.append((bits + flag - 8 * p, p))
        else:
            cheapest[p] = None
            run_starts.append((INFINITE, p))
        if p == n:
            break
        # The cheapest run ending at p, by the length classes of its count.
        best_run = None
        if p > 0 and not k0 < p < k1:
            t = 0
            while (1 << t) <= p:
                lo = max(0, p - (2 << t) + 1)
                hi = p - (1 << t)
                value, j = run_starts.query(lo, hi)
                if value < INFINITE:
                    bits = value + 8 * p + gamma_bits(p - j)
                    if best_run is None or bits < best_run[0]:
                        best_run = (bits, j)
                t += 1
        # Copies from the last distance, after short runs ending at p.
        again = {}
        if best_run is not None:
            for j in range(max(0, p - runs_before_again), p):
                if k0 < j < k1:
                    continue
                run_bits = 1 + gamma_bits(p - j) + 8 * (p - j)
                for distance, (bits, _) in after[j].items():
                    if distance == 0 or distance > p:
                        continue
                    if image[p - distance] != image[p]:
                        continue
                    total = bits + run_bits
                    if distance not in again or total < again[distance][0]:
                        again[distance] = (total, j)
        room = k0 - p if p < k0 else (n - p if p >= k1 else 0)
        if room < 1:
            continue
        # Where a copy can start from: the cheapest state at p, or a run.
        froms = []
        if cheapest[p] is not None and p > 0:
            froms.append((cheapest[p][0], (p, cheapest[p][1], None)))
        if best_run is not None:
            j = best_run[1]
            froms.append((best_run[0], (p, cheapest[j][1], j)))
        if froms:
            start_bits, origin = min(froms, key=lambda f: f[0])
            for distance, longest in copies[p]:
                fixed = start_bits + 1 + gamma_bits(1 + ((distance - 1) >> 8)) + 8
                for length in copy_lengths(longest, room):
                    offer(p + length, distance, fixed + gamma_bits(length - 1),
                          origin + (length, "copy"))
        for distance, (bits, j) in again.items():
            longest = repeats.length(p, distance)
            for length in copy_lengths(longest, room, 1):
                offer(p + length, distance, bits + 1 + gamma_bits(length),
                      (p, distance, j, length, "again"))

    return _trace_back(after, cheapest, run_starts, n, k0, k1)


def _trace_back(after, cheapest, run_starts, n, k0, k1):
    ends = []
    if cheapest[n] is not None:
        ends.append((cheapest[n][0], (n, cheapest[n][1], None)))
    t = 0
    while n > 0 and (1 << t) <= n and not k0 < n < k1:
        value, j = run_starts.query(max(0, n - (2 << t) + 1), n - (1 << t))
        if value < INFINITE:
            ends.append((value + 8 * n + gamma_bits(n - j), (n, cheapest[j][1], j)))
        t += 1
    if not ends:
        raise PackError("no parse keeps the literal bytes together")
    _, (p, state, run_from) = min(ends, key=lambda e: e[0])
    tokens = []
    while True:
        if run_from is not None:
            tokens.append(("run", run_from, p - run_from))
            p = run_from
        if p == 0:
            break
        _, back = after[p][state]
        p0, state0, run_from0, length, kind = back
        if kind == "copy":
            tokens.append(("copy", state, length))
        else:
            tokens.append(("again", length))
        p, state, run_from = p0, state0, run_from0
    tokens.reverse()
    return tokens


def compress(image, keep_literal=None):
    """The packed data and where the bytes kept literal sit in it."""
    tokens = parse(image, keep_literal)
    data, run_places = encode(image, tokens)
    kept_at = None
    if keep_literal:
        start = max(s for s in run_places if s <= keep_literal[0])
        kept_at = run_places[start] + keep_literal[0] - start
        if data[kept_at:kept_at + keep_literal[1] - keep_literal[0]] != image[keep_literal[0]:keep_literal[1]]:
            raise PackError("the literal bytes are not together in the data")
    return data, kept_at


# ---------------------------------------------------------------- the model

def unpack_in_model(data, image_size):
    """Unpacks the data alone, as the unpacker would, into a buffer of its
    own (the round trip of the format, without the file around it)."""
    return bytes(_unpack_apart(data, image_size)[0])


def _unpack_apart(data, image_size):
    """The unpacked bytes, and the least (bytes read - bytes written) at a
    write: the lead the data needs over the image where they share memory."""
    out = bytearray(image_size + 1)
    state = _Unpacker(data, 0, len(data), out, 0, len(out), check_overtaking=False)
    state.run()
    return out[:state.di], state.nearest


class _Unpacker:
    """The unpacker of platform/dos/unpack.S, step by step: SI reads from
    `source` (up to `source_end`), DI writes to `target`. When both are
    the same memory, no write may reach a byte still to be read."""

    def __init__(self, source, si, source_end, target, di, target_end, check_overtaking=True):
        self.source, self.si, self.source_end = source, si, source_end
        self.target, self.di, self.target_end = target, di, target_end
        self.check_overtaking = check_overtaking
        self.bl = 0x80
        self.ax = 0
        self.nearest = None      # the least SI - DI seen at a write

    def read(self):
        if self.si >= self.source_end:
            raise PackError("the unpacker reads past the packed data at %04Xh" % self.si)
        b = self.source[self.si]
        self.si += 1
        return b

    def write(self, b):
        if self.di >= self.target_end:
            raise PackError("the unpacker writes past the image at %04Xh" % self.di)
        gap = self.si - self.di
        if self.nearest is None or gap < self.nearest:
            self.nearest = gap
        if self.check_overtaking and gap < 1:
            raise PackError("the image overtakes the packed data at %04Xh" % self.di)
        self.target[self.di] = b
        self.di += 1

    def getbit(self):
        self.bl <<= 1
        carry, self.bl = self.bl >> 8, self.bl & 0xFF
        if self.bl == 0:
            self.bl = self.read() << 1 | carry
            carry, self.bl = self.bl >> 8, self.bl & 0xFF
        return carry

    def gamma(self):
        cx = 1
        while not self.getbit():
            cx = (cx << 1 | self.getbit()) & 0xFFFF
        return cx

    def copy(self, cx, first):
        source = (self.di + self.ax) & 0xFFFF
        if source < first or source >= self.di:
            raise PackError("a copy from outside the image at %04Xh" % self.di)
        for _ in range(cx):
            self.write(self.target[source])
            source += 1

    def run(self, first=0):
        """Until the end of the data."""
        state = "run"
        while True:
            if state == "run":
                for _ in range(self.gamma()):
                    self.write(self.read())
                state = "again" if not self.getbit() else "new"
            if state == "new":
                n = self.gamma()
                high = -n & 0xFF
                if high == 0:
                    return
                self.ax = high << 8 | self.read()
                self.copy(self.gamma() + 1, first)
            else:
                self.copy(self.gamma(), first)
            state = "run" if not self.getbit() else "new"


# ---------------------------------------------------------------- the file

class Stub:
    """The start-up and the unpacker, assembled, with the places of the
    words the packer fills in."""

    FIELDS = ("memory_field", "source_field", "target_field", "count_field",
              "jump_field", "message_field")

    def __init__(self, code, labels):
        missing = [name for name in self.FIELDS + ("unpacker", "unpack_entry") if name not in labels]
        if missing:
            raise PackError("the unpacker lacks the labels %s" % ", ".join(missing))
        self.start_up = code[:labels["unpacker"]]
        self.unpacker = code[labels["unpacker"]:]
        self.entry = labels["unpack_entry"] - labels["unpacker"]
        self.fields = {name: labels[name] - 2 for name in self.FIELDS}

    @classmethod
    def from_object(cls, path, nm="nm", objcopy="objcopy"):
        with tempfile.TemporaryDirectory() as scratch:
            raw = os.path.join(scratch, "unpack.bin")
            _run([objcopy, "-O", "binary", "-j", ".text", path, raw])
            with open(raw, "rb") as f:
                code = f.read()
        return cls(code, read_symbols(path, nm))


class Packed:
    """A packed file and the figures of its layout."""

    def __init__(self, **figures):
        self.__dict__.update(figures)


def _word(buf, at):
    return buf[at] | buf[at + 1] << 8


def _put_word(buf, at, value):
    if not 0 <= value <= 0xFFFF:
        raise PackError("a value of the layout does not fit in a word: %d" % value)
    buf[at] = value & 0xFF
    buf[at + 1] = value >> 8


def _lay_out(stub, data, message_at, move, memory_paragraphs):
    out = bytearray(stub.start_up) + data + stub.unpacker
    last = ORIGIN + len(out) - 1
    moved_entry = ORIGIN + len(stub.start_up) + len(data) + move + stub.entry
    fields = stub.fields
    _put_word(out, fields["memory_field"], memory_paragraphs)
    _put_word(out, fields["source_field"], last)
    _put_word(out, fields["target_field"], last + move)
    _put_word(out, fields["count_field"], len(data) + len(stub.unpacker))
    _put_word(out, fields["jump_field"], (moved_entry - (ORIGIN + fields["jump_field"] + 2)) & 0xFFFF)
    _put_word(out, fields["message_field"], ORIGIN + len(stub.start_up) + message_at)
    return out


def run_file(stub, packed_file, image_size, limit):
    """What the start-up and the unpacker do with the file, as they do it,
    reading every value from the file's own bytes: the memory after the
    unpacking, and the highest address written plus one."""
    memory = bytearray(0x10000)
    memory[ORIGIN:ORIGIN + len(packed_file)] = packed_file
    fields = stub.fields
    si = _word(packed_file, fields["source_field"])
    di = _word(packed_file, fields["target_field"])
    cx = _word(packed_file, fields["count_field"])
    top = di + 1
    if top > limit:
        raise PackError("the move reaches %04Xh, above the %04Xh the image keeps for it" % (top, limit))
    while cx:                                   # std; rep movsb
        memory[di] = memory[si]
        si, di, cx = (si - 1) & 0xFFFF, (di - 1) & 0xFFFF, cx - 1
    after_jump = ORIGIN + fields["jump_field"] + 2
    entry = (after_jump + _word(packed_file, fields["jump_field"])) & 0xFFFF
    unpacker_at = entry - stub.entry
    if memory[unpacker_at:unpacker_at + len(stub.unpacker)] != stub.unpacker:
        raise PackError("the jump does not reach the moved unpacker")
    unpacker = _Unpacker(memory, di + 1, unpacker_at, memory, ORIGIN, ORIGIN + image_size)
    unpacker.run(first=ORIGIN)
    if unpacker.di != ORIGIN + image_size:
        raise PackError("the unpacker rebuilt %d of %d bytes" % (unpacker.di - ORIGIN, image_size))
    return memory, top


def pack(image, symbols, stub):
    """The packed file for the image; symbols: from the image's ELF."""
    for name in ("_memory_paragraphs", "_stack_top", "_image_end", "no_memory_text"):
        if name not in symbols:
            raise PackError("the image's ELF has no symbol %s" % name)
    if symbols["_image_end"] - ORIGIN != len(image):
        raise PackError("the image has %d bytes, its ELF says %d" % (len(image), symbols["_image_end"] - ORIGIN))
    paragraphs = symbols["_memory_paragraphs"]
    stack_top = symbols["_stack_top"]
    if paragraphs * 16 < stack_top or stack_top > 0x10000:
        raise PackError("_memory_paragraphs (%d) does not cover _stack_top (%04Xh)" % (paragraphs, stack_top))
    limit = stack_top - STACK_RESERVE
    message = symbols["no_memory_text"] - ORIGIN
    dollar = image.find(b"$", message) if 0 <= message < len(image) else -1
    if dollar < 0:
        raise PackError("crt0's no_memory_text is not a $-ended text in the image")
    keep = (message, dollar + 1)

    data, message_at = compress(image, keep)
    unpacked, lead = _unpack_apart(data, len(image))
    if unpacked != image:
        raise PackError("the packed data does not unpack to the image")
    # The data moves up just far enough that each write stays below the
    # next byte to read.
    data_start = len(stub.start_up)
    move = max(0, 1 - data_start - lead)
    top = ORIGIN + data_start + len(data) + len(stub.unpacker) + move
    if top > limit:
        raise PackError("unpacking needs memory up to %04Xh, above the %04Xh the image keeps for it"
                        % (top, limit))
    out = bytes(_lay_out(stub, data, message_at, move, paragraphs))

    memory, top = run_file(stub, out, len(image), limit)
    if memory[ORIGIN:ORIGIN + len(image)] != image:
        raise PackError("the unpacked image differs from the image")
    shown = _word(out, stub.fields["message_field"]) - ORIGIN
    if out[shown:shown + keep[1] - keep[0]] != image[keep[0]:keep[1]]:
        raise PackError("the refusal would not show crt0's text")
    return Packed(file=out, image=len(image), data=len(data), stub=len(stub.start_up) + len(stub.unpacker),
                  move=move, top=top, limit=limit, stack_top=stack_top)


# ---------------------------------------------------------------- command

def _run(command):
    try:
        return subprocess.run(command, check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise PackError("%s failed: %s" % (command[0], getattr(e, "stderr", "") or e))


def read_symbols(path, nm="nm"):
    symbols = {}
    for line in _run([nm, path]).splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    return symbols


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", required=True, help="the unpacked .COM")
    parser.add_argument("--elf", required=True, help="its ELF, for the symbols")
    parser.add_argument("--stub", required=True, help="platform/dos/unpack.S, assembled")
    parser.add_argument("--out", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--objcopy", default="objcopy")
    args = parser.parse_args(argv)
    try:
        with open(args.image, "rb") as f:
            image = f.read()
        stub = Stub.from_object(args.stub, args.nm, args.objcopy)
        packed = pack(image, read_symbols(args.elf, args.nm), stub)
    except (OSError, PackError) as e:
        print("pack_com: %s" % e, file=sys.stderr)
        return 1
    with open(args.out + ".tmp", "wb") as f:
        f.write(packed.file)
    os.replace(args.out + ".tmp", args.out)
    print("%s: %d bytes (image %d, unpacker %d, packed data %d); unpacks up to %04Xh, %d bytes below "
          "_stack_top %04Xh" % (os.path.basename(args.out), len(packed.file), packed.image, packed.stub,
                               packed.data, packed.top, packed.stack_top - packed.top, packed.stack_top))
    return 0


if __name__ == "__main__":
    sys.exit(main())
