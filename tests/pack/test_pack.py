"""The packer of QUILMARK.COM (tools/pack_com.py) and its unpacker
(platform/dos/unpack.S).

    python3 tests/pack/test_pack.py [--com build/dos/QUILMARK.IMG] [--elf build/dos/quilmark.elf] [-v] [Class.test ...]

The data format round-trips through the packer's own model; the packed
file is run, start-up and unpacker as assembled, on a small interpreter
of the 8086 instructions (any other instruction stops it) with DOS's
start of a .COM around it: the image must come out byte for byte with
AX, SP, DF and the memory as the image expects them, and a block too
small must be refused with crt0's message and exit code 8.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import pack_com as pc  # noqa: E402
from runner import run_tests  # noqa: E402

COM = os.path.join(REPO, "build", "dos", "QUILMARK.IMG")
ELF = os.path.join(REPO, "build", "dos", "quilmark.elf")
PSP_SEGMENT = 0x0950
DOS_AX = 0xFF00            # drive flags: the first drive valid, the second not


class Refused(Exception):
    pass


class Cpu8086:
    """The 8086 instructions the unpacker may use, on one 64 KiB segment
    (CS = DS = ES = SS). Counts instructions and records the lowest stack
    pointer and every address written."""

    REG16 = ("ax", "cx", "dx", "bx", "sp", "bp", "si", "di")

    def __init__(self, memory, **regs):
        self.m = memory
        self.r = dict.fromkeys(self.REG16, 0)
        self.r.update(regs)
        self.ip = 0x100
        self.cf = self.zf = self.sf = self.of = False
        self.df = True                      # as DOS might leave it; the unpacker must clear it
        self.steps = 0
        self.repeated = 0                   # bytes moved by REP MOVSB
        self.lowest_sp = self.r["sp"]
        self.written = set()
        self.output = bytearray()
        self.exit_code = None

    # -- registers and memory
    def reg8(self, i):
        v = self.r[self.REG16[i & 3]]
        return v >> 8 if i & 4 else v & 0xFF

    def set_reg8(self, i, v):
        name = self.REG16[i & 3]
        old = self.r[name]
        self.r[name] = (old & 0x00FF) | (v << 8) if i & 4 else (old & 0xFF00) | v

    def byte(self, a):
        return self.m[a & 0xFFFF]

    def word(self, a):
        return self.byte(a) | self.byte(a + 1) << 8

    def put_byte(self, a, v):
        self.m[a & 0xFFFF] = v & 0xFF
        self.written.add(a & 0xFFFF)

    def put_word(self, a, v):
        self.put_byte(a, v)
        self.put_byte(a + 1, v >> 8)

    def fetch(self):
        b = self.byte(self.ip)
        self.ip = (self.ip + 1) & 0xFFFF
        return b

    def fetch16(self):
        return self.fetch() | self.fetch() << 8

    def push(self, v):
        self.r["sp"] = (self.r["sp"] - 2) & 0xFFFF
        self.lowest_sp = min(self.lowest_sp, self.r["sp"])
        self.put_word(self.r["sp"], v)

    def pop(self):
        v = self.word(self.r["sp"])
        self.r["sp"] = (self.r["sp"] + 2) & 0xFFFF
        return v

    def modrm(self):
        """(mod, reg, rm, address or None for a register)."""
        b = self.fetch()
        mod, reg, rm = b >> 6, (b >> 3) & 7, b & 7
        if mod == 3:
            return mod, reg, rm, None
        r = self.r
        base = (r["bx"] + r["si"], r["bx"] + r["di"], r["bp"] + r["si"], r["bp"] + r["di"],
                r["si"], r["di"], r["bp"], r["bx"])[rm]
        if mod == 0 and rm == 6:
            base = self.fetch16()
        elif mod == 1:
            d = self.fetch()
            base += d - 256 if d & 0x80 else d
        elif mod == 2:
            base += self.fetch16()
        return mod, reg, rm, base & 0xFFFF

    def operand(self, rm, address, wide):
        if address is not None:
            return self.word(address) if wide else self.byte(address)
        return self.r[self.REG16[rm]] if wide else self.reg8(rm)

    def set_operand(self, rm, address, wide, v):
        if address is not None:
            (self.put_word if wide else self.put_byte)(address, v)
        elif wide:
            self.r[self.REG16[rm]] = v & 0xFFFF
        else:
            self.set_reg8(rm, v & 0xFF)

    # -- arithmetic
    def alu(self, op, a, b, wide):
        bits = 16 if wide else 8
        mask, sign = (1 << bits) - 1, 1 << (bits - 1)
        if op in ("add", "adc"):
            carry = int(self.cf) if op == "adc" else 0
            full = a + b + carry
            result = full & mask
            self.cf = full > mask
            self.of = bool(~(a ^ b) & (a ^ result) & sign)
        else:                               # sub, cmp
            full = a - b
            result = full & mask
            self.cf = full < 0
            self.of = bool((a ^ b) & (a ^ result) & sign)
        self.zf, self.sf = result == 0, bool(result & sign)
        return result

    def jump_if(self, taken):
        d = self.fetch()
        if taken:
            self.ip = (self.ip + (d - 256 if d & 0x80 else d)) & 0xFFFF

    def dos(self):
        ah = self.r["ax"] >> 8
        if ah == 0x09:
            a = self.r["dx"]
            while self.byte(a) != ord("$"):
                self.output.append(self.byte(a))
                a += 1
        elif ah == 0x4C:
            self.exit_code = self.r["ax"] & 0xFF
            raise Refused()
        else:
            raise AssertionError("INT 21h AH=%02Xh" % ah)

    ALU_OPS = {0x00: "add", 0x10: "adc", 0x28: "sub", 0x38: "cmp"}

    def step(self):
        at = self.ip
        op = self.fetch()
        self.steps += 1
        r = self.r
        if op & 7 < 4 and op & 0xF8 in self.ALU_OPS:                    # ALU r/m, r and r, r/m
            name = self.ALU_OPS[op & 0xF8]
            wide, to_reg = bool(op & 1), bool(op & 2)
            _, reg, rm, address = self.modrm()
            a = self.operand(rm, address, wide)
            b = r[self.REG16[reg]] if wide else self.reg8(reg)
            if to_reg:
                a, b = b, a
            result = self.alu(name, a, b, wide)
            if name != "cmp":
                if to_reg:
                    self.set_operand(reg, None, wide, result)
                else:
                    self.set_operand(rm, address, wide, result)
        elif op == 0x3D:
            self.alu("cmp", r["ax"], self.fetch16(), True)
        elif 0x40 <= op <= 0x4F:
            name = self.REG16[op & 7]
            cf = self.cf
            r[name] = self.alu("add" if op < 0x48 else "sub", r[name], 1, True)
            self.cf = cf
        elif 0x50 <= op <= 0x57:
            self.push(r[self.REG16[op & 7]])
        elif 0x58 <= op <= 0x5F:
            r[self.REG16[op & 7]] = self.pop()
        elif op in (0x72, 0x73, 0x74, 0x75):
            self.jump_if((self.cf, not self.cf, self.zf, not self.zf)[op - 0x72])
        elif op in (0x88, 0x89, 0x8A, 0x8B):
            wide, to_reg = bool(op & 1), bool(op & 2)
            _, reg, rm, address = self.modrm()
            if to_reg:
                self.set_operand(reg, None, wide, self.operand(rm, address, wide))
            else:
                self.set_operand(rm, address, wide, r[self.REG16[reg]] if wide else self.reg8(reg))
        elif op == 0x8C:
            _, reg, rm, address = self.modrm()
            if reg > 3:
                raise AssertionError("not an 8086 segment register at %04Xh" % at)
            self.set_operand(rm, address, True, PSP_SEGMENT)
        elif op == 0x8D:
            _, reg, rm, address = self.modrm()
            if address is None:
                raise AssertionError("LEA of a register at %04Xh" % at)
            r[self.REG16[reg]] = address
        elif 0x91 <= op <= 0x97:
            name = self.REG16[op & 7]
            r["ax"], r[name] = r[name], r["ax"]
        elif op == 0xA1:
            r["ax"] = self.word(self.fetch16())
        elif op == 0xAC:
            self.set_reg8(0, self.byte(r["si"]))
            r["si"] = (r["si"] + (-1 if self.df else 1)) & 0xFFFF
        elif 0xB0 <= op <= 0xB7:
            self.set_reg8(op & 7, self.fetch())
        elif 0xB8 <= op <= 0xBF:
            r[self.REG16[op & 7]] = self.fetch16()
        elif op == 0xC3:
            self.ip = self.pop()
        elif op == 0xCD:
            if self.fetch() != 0x21:
                raise AssertionError("an interrupt other than 21h at %04Xh" % at)
            self.dos()
        elif op == 0xE8:
            d = self.fetch16()
            self.push(self.ip)
            self.ip = (self.ip + d) & 0xFFFF
        elif op == 0xE9:
            d = self.fetch16()
            self.ip = (self.ip + d) & 0xFFFF
        elif op == 0xEB:
            self.jump_if(True)
        elif op == 0xF3 and self.byte(self.ip) == 0xA4:
            self.fetch()
            step = -1 if self.df else 1
            while r["cx"]:
                self.put_byte(r["di"], self.byte(r["si"]))
                r["si"], r["di"] = (r["si"] + step) & 0xFFFF, (r["di"] + step) & 0xFFFF
                r["cx"] -= 1
                self.repeated += 1
        elif op == 0xF6:
            _, reg, rm, address = self.modrm()
            if reg != 3:
                raise AssertionError("F6 /%d at %04Xh" % (reg, at))
            v = self.operand(rm, address, False)
            self.set_operand(rm, address, False, self.alu("sub", 0, v, False))
        elif op == 0xFC:
            self.df = False
        elif op == 0xFD:
            self.df = True
        else:
            raise AssertionError("opcode %02Xh at %04Xh is not one the interpreter knows" % (op, at))

    def run_until_image(self, limit=5_000_000):
        """Steps until the jump into the image at 100h; Refused on exit."""
        while True:
            self.step()
            if self.ip == 0x100:
                return
            if self.steps > limit:
                raise AssertionError("the unpacker does not end")


def start_com(packed_file, paragraphs):
    """DOS's start of a .COM in a block of `paragraphs`: the PSP, the file
    at 100h, SP at the top of the block or of the segment, a zero word on
    the stack; the rest of memory is left over from earlier programs."""
    memory = bytearray(random.Random(len(packed_file)).randbytes(0x10000))
    memory[0:0x100] = bytes(0x100)
    memory[0x02:0x04] = ((PSP_SEGMENT + paragraphs) & 0xFFFF).to_bytes(2, "little")
    memory[0x100:0x100 + len(packed_file)] = packed_file
    sp = min(0xFFFE, paragraphs * 16 - 2)
    memory[sp:sp + 2] = b"\0\0"
    return Cpu8086(memory, ax=DOS_AX, sp=sp, bx=0, cx=len(packed_file), bp=0x091C, si=0x100, di=sp)


def assemble_stub(scratch):
    source = os.path.join(REPO, "platform", "dos", "unpack.S")
    obj = os.path.join(scratch, "unpack.o")
    subprocess.run(["g++", "-m16", "-Wa,--noexecstack", "-c", source, "-o", obj], check=True)
    return pc.Stub.from_object(obj)


NO_MEMORY = b"Not enough memory to run QUILMARK.\r\n$"


def fake_image(payload, bss=0x800):
    """An image with a start like crt0's (a jump over its refusal text)
    and the payload; its symbols as the link would give them."""
    head = b"\xeb" + bytes([len(NO_MEMORY)]) + NO_MEMORY
    image = head + payload
    image_end = 0x100 + len(image)
    stack_top = (image_end + bss + 15) & ~15
    symbols = {"_image_end": image_end, "_stack_top": stack_top, "__bss_start": image_end,
               "_memory_paragraphs": (stack_top + 15) // 16, "no_memory_text": 0x102}
    return image, symbols


def repeat_at(distance, length, seed):
    """Bytes whose only long repeat is `length` bytes at `distance`."""
    rng = random.Random(seed)
    block = rng.randbytes(length)
    return block + rng.randbytes(distance - length) + block


def awkward_inputs():
    rng = random.Random(1994)
    return [
        ("one byte", b"\x90"),
        ("two bytes", b"\x66\x66"),
        ("zero bytes, 300", bytes(300)),
        ("zero bytes to the end of the segment", bytes(0xFE00 - 0x100 - len(NO_MEMORY) - 0x900)),
        ("a byte repeated, 65 and 66 times", b"a" * 65 + b"b" + b"c" * 66),
        ("copies back to back, no runs between", b"xyz" + b"xyz" * 40 + b"abxyzab" * 30),
        ("incompressible", rng.randbytes(3000)),
        ("runs of 1 to 40 bytes between copies",
         b"".join(rng.randbytes(k) + b"QUILMARK" for k in range(1, 41))),
        ("the same distance again after a run", b"".join(b"mov ax," + bytes([k]) + b"," for k in range(120))),
        ("distance 255", repeat_at(255, 20, 1)),
        ("distance 256", repeat_at(256, 20, 2)),
        ("distance 257", repeat_at(257, 20, 3)),
        ("distance 512", repeat_at(512, 20, 4)),
        ("distance 8191", repeat_at(8191, 40, 5)),
        ("the largest distance the segment allows", repeat_at(0xE000, 100, 6)),
        ("a copy of 1000 bytes", repeat_at(1000, 1000, 7)),
        ("a copy of 20000 bytes", repeat_at(20000, 20000, 8)),
    ]


class FormatTest(unittest.TestCase):
    """The packed data unpacks to what was packed."""

    def test_awkward_inputs_round_trip(self):
        for name, payload in awkward_inputs():
            with self.subTest(name):
                data, _ = pc.compress(payload)
                self.assertEqual(pc.unpack_in_model(data, len(payload)), payload)

    def test_bytes_kept_literal_sit_together_in_the_data(self):
        payload = b"memory memory memory Not enough memory to run QUILMARK.\r\n$ memory QUILMARK"
        keep = (21, 59)
        data, at = pc.compress(payload, keep)
        self.assertEqual(data[at:at + 38], payload[21:59])
        self.assertEqual(pc.unpack_in_model(data, len(payload)), payload)

    def test_far_repeats_are_found(self):
        payload = repeat_at(8191, 200, 9)
        data, _ = pc.compress(payload)
        self.assertLess(len(data), len(payload) - 150)

    def test_an_empty_image_is_refused(self):
        with self.assertRaisesRegex(pc.PackError, "empty"):
            pc.compress(b"")

    def test_a_parse_the_unpacker_cannot_follow_is_refused(self):
        for name, tokens in [("a copy first", [("copy", 1, 4)]),
                             ("two runs in a row", [("run", 0, 2), ("run", 2, 2)]),
                             ("the last distance before any", [("run", 0, 2), ("again", 2)]),
                             ("a copy from before the image", [("run", 0, 2), ("copy", 3, 2)])]:
            with self.subTest(name):
                with self.assertRaises(pc.PackError):
                    pc.encode(b"abab", tokens)


class StubCase(unittest.TestCase):
    stub = None

    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as scratch:
            StubCase.stub = assemble_stub(scratch)

    def start(self, image, symbols, paragraphs=None):
        """Packs the image and runs the file in a block of `paragraphs`
        (the least the image keeps by default) up to the jump into the
        image; returns the packing and the processor."""
        packed = pc.pack(image, symbols, self.stub)
        cpu = start_com(packed.file, paragraphs or symbols["_memory_paragraphs"])
        return packed, cpu

    def check_unpacks(self, image, symbols):
        """In the least block the image keeps, with SP at its top."""
        packed, cpu = self.start(image, symbols)
        entry_sp = cpu.r["sp"]
        cpu.run_until_image()
        self.assertEqual(bytes(cpu.m[0x100:0x100 + len(image)]), image)
        self.assertEqual(cpu.r["ax"], DOS_AX)
        self.assertEqual(cpu.r["sp"], entry_sp)
        self.assertEqual(cpu.word(entry_sp), 0, "DOS's zero word on the stack")
        self.assertFalse(cpu.df)
        stack = set(range(cpu.lowest_sp, entry_sp))
        self.assertLessEqual(entry_sp + 2 - cpu.lowest_sp, pc.STACK_RESERVE)
        self.assertGreaterEqual(min(cpu.written), 0x100, "the PSP is left alone")
        self.assertLessEqual(max(cpu.written - stack), packed.limit - 1, "writes above what the image keeps")
        self.assertGreaterEqual(cpu.lowest_sp, packed.top, "the stack meets the moved data")
        return packed, cpu


class UnpackerTest(StubCase):
    """The packed file, run instruction by instruction."""

    def test_awkward_inputs_unpack_in_place(self):
        for name, payload in awkward_inputs():
            with self.subTest(name):
                self.check_unpacks(*fake_image(payload))

    def test_the_move_is_the_least_that_is_safe(self):
        image, symbols = fake_image(b"".join(bytes([k & 0xFF]) * (k % 7 + 1) for k in range(2000)))
        packed = pc.pack(image, symbols, self.stub)
        data, at = pc.compress(image, (2, 2 + len(NO_MEMORY)))
        closer = pc._lay_out(self.stub, data, at, packed.move - 1, symbols["_memory_paragraphs"])
        with self.assertRaisesRegex(pc.PackError, "overtakes"):
            pc.run_file(self.stub, closer, len(image), 0x10000)

    def test_memory_the_image_does_not_keep_is_refused(self):
        image, symbols = fake_image(bytes(range(256)) * 8, bss=0)
        roomy = {**symbols, "_stack_top": 0xFFF0, "_memory_paragraphs": 0xFFF}
        needed = pc.pack(image, roomy, self.stub).top + pc.STACK_RESERVE
        for stack_top, fits in [(needed, True), (needed - 1, False), (needed - 64, False)]:
            with self.subTest(stack_top=hex(stack_top)):
                tight = {**symbols, "_stack_top": stack_top, "_memory_paragraphs": (stack_top + 15) // 16}
                if fits:
                    self.check_unpacks(image, tight)
                else:
                    with self.assertRaisesRegex(pc.PackError, "above"):
                        pc.pack(image, tight, self.stub)

    def test_a_block_too_small_is_refused_as_crt0_does(self):
        image, symbols = fake_image(b"payload" * 100)
        needed = symbols["_memory_paragraphs"]
        for paragraphs, refused in [(needed - 1, True), (needed // 2, True), (needed, False), (0x1000, False)]:
            with self.subTest(paragraphs=paragraphs):
                packed, cpu = self.start(image, symbols, paragraphs)
                if refused:
                    with self.assertRaises(Refused):
                        cpu.run_until_image()
                    self.assertEqual(bytes(cpu.output), NO_MEMORY[:-1])
                    self.assertEqual(cpu.exit_code, 8)
                    self.assertEqual(cpu.written, set(), "nothing written before the refusal")
                else:
                    cpu.run_until_image()
                    self.assertEqual(bytes(cpu.m[0x100:0x100 + len(image)]), image)


def crt0_text(label):
    with open(os.path.join(REPO, "platform", "dos", "crt0.S")) as f:
        source = f.read()
    quoted = re.search(label + r':\s*\.ascii\s+"((?:[^"\\]|\\.)*)"', source).group(1)
    return quoted.encode().decode("unicode_escape").encode("latin-1")


class RealImageTest(StubCase):
    """QUILMARK.COM as built."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not (os.path.exists(COM) and os.path.exists(ELF)):
            raise unittest.SkipTest("%s or %s not built (make dos)" % (COM, ELF))
        with open(COM, "rb") as f:
            cls.image = f.read()
        cls.symbols = pc.read_symbols(ELF)

    def test_unpacks_to_the_image(self):
        packed, cpu = self.check_unpacks(self.image, self.symbols)
        self.assertLess(len(packed.file), len(self.image))
        print("\n  image %d bytes, packed %d (unpacker %d, data %d); up to %04Xh, %d below _stack_top; "
              "%d instructions and %d bytes moved by REP MOVSB"
              % (packed.image, len(packed.file), packed.stub, packed.data, packed.top,
                 packed.stack_top - packed.top, cpu.steps, cpu.repeated))

    def test_refuses_a_small_block_with_crt0s_text(self):
        packed, cpu = self.start(self.image, self.symbols, self.symbols["_memory_paragraphs"] - 1)
        with self.assertRaises(Refused):
            cpu.run_until_image()
        self.assertEqual(bytes(cpu.output) + b"$", crt0_text("no_memory_text"))
        self.assertEqual(cpu.exit_code, 8)

    def test_the_command_writes_the_same_bytes_every_time(self):
        with tempfile.TemporaryDirectory() as scratch:
            stub_object = os.path.join(scratch, "unpack.o")
            subprocess.run(["g++", "-m16", "-Wa,--noexecstack", "-c",
                            os.path.join(REPO, "platform", "dos", "unpack.S"), "-o", stub_object], check=True)
            files = []
            for seed in ("1", "2"):
                out = os.path.join(scratch, "PACKED%s.COM" % seed)
                subprocess.run([sys.executable, os.path.join(REPO, "tools", "pack_com.py"), "--image", COM,
                                "--elf", ELF, "--stub", stub_object, "--out", out],
                               check=True, capture_output=True, env={**os.environ, "PYTHONHASHSEED": seed})
                with open(out, "rb") as f:
                    files.append(f.read())
            self.assertEqual(files[0], files[1])
            self.assertEqual(files[0], pc.pack(self.image, self.symbols, self.stub).file)

    def test_the_command_fails_without_the_symbols(self):
        with tempfile.TemporaryDirectory() as scratch:
            stub_object = os.path.join(scratch, "unpack.o")
            subprocess.run(["g++", "-m16", "-Wa,--noexecstack", "-c",
                            os.path.join(REPO, "platform", "dos", "unpack.S"), "-o", stub_object], check=True)
            out = os.path.join(scratch, "PACKED.COM")
            run = subprocess.run([sys.executable, os.path.join(REPO, "tools", "pack_com.py"), "--image", COM,
                                  "--elf", stub_object, "--stub", stub_object, "--out", out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("no symbol", run.stderr)
            self.assertFalse(os.path.exists(out))


def main(argv):
    global COM, ELF
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--com", default=COM, help="the unpacked image")
    parser.add_argument("--elf", default=ELF, help="its ELF")
    parser.add_argument("-v", action="store_true", help="name each test")
    parser.add_argument("names", nargs="*", help="Class or Class.test to run")
    args = parser.parse_args(argv)
    COM, ELF = args.com, args.elf
    return run_tests(sys.modules[__name__], args.names, args.v)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
