"""The DOS build's assembler step (platform/dos/toolchain/as): 16-bit near
calls and returns, stack arguments moved by the 2 bytes the return address
no longer takes, and a refusal for every frame or line it cannot follow;
and the scan of the linked program (platform/dos/toolchain/check_near_calls)
for 32-bit calls and returns.

    python3 tests/build/test_assembler_step.py
"""

import os
import subprocess
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
STEP = os.path.join(REPO, "platform", "dos", "toolchain", "as")
SCAN = os.path.join(REPO, "platform", "dos", "toolchain", "check_near_calls")

# The step is a program without a .py name: loaded as a module by hand.
step = types.ModuleType("assembler_step")
step.__file__ = STEP
with open(STEP) as source:
    exec(compile(source.read(), STEP, "exec"), step.__dict__)
scan = types.ModuleType("near_call_scan")
scan.__file__ = SCAN
with open(SCAN) as source:
    exec(compile(source.read(), SCAN, "exec"), scan.__dict__)


def function(body, name="f"):
    return ["\t.code16gcc\n", "\t.type\t%s, @function\n" % name, "%s:\n" % name,
            "\t.cfi_startproc\n"] + ["\t%s\n" % line for line in body] + ["\t.cfi_endproc\n"]


def recorded(switches):
    """The compiler's record of its switches, as g++ writes it: pieces of
    .ascii and a closing .string."""
    text = "GNU C++17 12.2.0 -m16 " + switches
    pieces = [text[i:i + 20] for i in range(0, len(text), 20)]
    return (["\t.section\t.GCC.command.line,\"MS\",@progbits,1\n"] +
            ["\t.ascii\t\"%s\"\n" % p for p in pieces[:-1]] + ["\t.string\t\"%s\"\n" % pieces[-1], "\t.text\n"])


def instructions(lines):
    return [l.strip() for l in lines if l.strip() and not l.strip().startswith(".")
            and not l.strip().endswith(":")]


class Rewrite(unittest.TestCase):
    def test_calls_and_returns(self):
        cases = [
            ("call\t_Z3Foov", "callw\t_Z3Foov"),
            ("call\t*%eax", "callw\t*%ax"),
            ("call\t*(%ebx)", "callw\t*(%ebx)"),
            ("call\t*4(%ebx)", "callw\t*4(%ebx)"),
            ("ret", "retw"),
            ("ret\t$8", "retw\t$8"),
            ("jmp\t_Z3Barv", "jmp\t_Z3Barv"),
        ]
        for given, expected in cases:
            with self.subTest(given):
                self.assertEqual(instructions(step.rewrite(function([given]))), [expected])

    def test_stack_arguments_move_by_two_and_locals_stay(self):
        body = ["pushl\t%ebx", ".cfi_def_cfa_offset 8",
                "movl\t8(%esp), %eax",       # first stack argument
                "leal\t12(%esp), %edx",      # address of the second
                "movl\t4(%esp), %ecx",       # the return address slot
                "movl\t(%esp), %ecx",        # a local
                "subl\t$12, %esp", ".cfi_def_cfa_offset 20",
                "pushl\t24(%esp)", ".cfi_def_cfa_offset 24",
                "movl\t28(%esp), %eax",
                "addl\t$16, %esp", ".cfi_def_cfa_offset 8",
                "popl\t%ebx", ".cfi_def_cfa_offset 4",
                "ret\t$8"]
        self.assertEqual(instructions(step.rewrite(function(body))), [
            "pushl\t%ebx", "movl\t6(%esp), %eax", "leal\t10(%esp), %edx",
            "movl\t4(%esp), %ecx", "movl\t0(%esp), %ecx", "subl\t$12, %esp",
            "pushl\t22(%esp)", "movl\t26(%esp), %eax",
            "addl\t$16, %esp", "popl\t%ebx", "retw\t$8"])

    def test_remembered_frames_come_back(self):
        body = ["pushl\t%ebx", ".cfi_def_cfa_offset 8", ".cfi_remember_state",
                "popl\t%ebx", ".cfi_def_cfa_offset 4", "ret",
                ".cfi_restore_state", "movl\t8(%esp), %eax"]
        self.assertIn("movl\t6(%esp), %eax", instructions(step.rewrite(function(body))))

    def test_frames_it_cannot_follow_stop_the_build(self):
        cases = [
            ("frame pointer", ["pushl\t%ebp", ".cfi_def_cfa_offset 8", "movl\t%esp, %ebp",
                               ".cfi_def_cfa_register 5", "movl\t8(%ebp), %eax"]),
            ("pop to the stack", ["popl\t4(%esp)"]),
        ]
        for name, body in cases:
            with self.subTest(name), self.assertRaises(step.FrameError):
                step.rewrite(function(body))

    # (a line in a function whose frame is 8 bytes deep, what the refusal says)
    REFUSED = [
        ("movl\t0x10(%esp), %eax", "not a plain decimal number: 0x10"),
        ("movl\tframe+4(%esp), %eax", "not a plain decimal number: frame+4"),
        ("movl\t010(%esp), %eax", "not a plain decimal number: 010"),
        ("pushl\t0x8(%esp)", "not a plain decimal number"),
        ("call\t*0x8(%esp)", "not a plain decimal number"),
        ("calll\tg", "calll: a call or return that already has its width"),
        ("callw\tg", "callw: a call or return that already has its width"),
        ("retl", "retl: a call or return that already has its width"),
        ("retw\t$4", "retw: a call or return that already has its width"),
        ("lcall\t*(%eax)", "lcall: a call or return that already has its width or is not near"),
        ("rep ret", "not the line's first word"),
        ("data32 call\tg", "not the line's first word"),
        ("1: call\tg", "a label and an instruction on one line"),
        (".L7: ret", "a label and an instruction on one line"),
        ("movl\t%eax, %ebx; ret", "several instructions on one line"),
        ("andl\t$-16, %esp", "ESP used in a way the step cannot follow"),
        ("pushl\t%esp", "ESP used in a way the step cannot follow"),
        ("movl\t%eax, %esp", "ESP used in a way the step cannot follow"),
        ("movw\t%sp, %ax", "SP used by its 16-bit name"),
    ]

    def test_lines_it_does_not_understand_stop_the_build(self):
        body_before = ["pushl\t%ebx", ".cfi_def_cfa_offset 8"]
        for given, said in self.REFUSED:
            with self.subTest(given):
                with self.assertRaises(step.FrameError) as raised:
                    step.rewrite(function(body_before + [given], name="_Z4Markv"))
                message = str(raised.exception)
                self.assertIn(said, message)
                self.assertIn("line 7 (_Z4Markv)", message)

    def test_intel_syntax_stops_the_build(self):
        source = function(["ret"]) + ["\t.intel_syntax noprefix\n"]
        with self.assertRaisesRegex(step.FrameError, r"line \d+ \(f\): .intel_syntax is not followed"):
            step.rewrite(source)

    # A frame of 8 bytes of locals under the return address: the arguments
    # begin at 12(%esp).  (name, lines, whether a function that reads its
    # own stack arguments refuses them, and one that does not)
    FRAME = ["subl\t$8, %esp", ".cfi_def_cfa_offset 12"]
    COPIES = [
        ("a local", ["movl\t%esp, %eax", "movb\t$0, 7(%eax)"], None, None),
        ("the second argument", ["leal\t16(%esp), %ecx", "movl\t4(%ecx), %edx"], None, None),
        ("the call's answer", ["movl\t%esp, %eax", "call\tg", "movl\t40(%eax), %edx"], None, None),
        ("a new value", ["movl\t%esp, %ebx", "movl\t$0, %ebx", "movl\t40(%ebx), %edx"], None, None),
        ("the first argument", ["movl\t%esp, %eax", "movl\t12(%eax), %edx"], "a stack argument reached", "same"),
        ("the same, from a local", ["leal\t4(%esp), %ecx", "movl\t8(%ecx), %edx"], "a stack argument reached",
         "same"),
        ("an argument's copy back to a local", ["leal\t16(%esp), %ecx", "movl\t-8(%ecx), %edx"],
         "a local reached from the arguments' side", "same"),
        ("a hex displacement", ["movl\t%esp, %eax", "movl\t0x10(%eax), %edx"], "not a plain decimal", "same"),
        # Changed by a constant or copied: followed to the argument offset.
        ("a copy changed", ["leal\t4(%esp), %ebx", "addl\t$16, %ebx", "movl\t(%ebx), %eax"],
         "a stack argument reached", "same"),
        ("a copy copied", ["movl\t%esp, %ebx", "movl\t%ebx, %ecx", "movl\t12(%ecx), %eax"],
         "a stack argument reached", "same"),
        ("a copy changed, then copied", ["leal\t2(%esp), %ebx", "incl\t%ebx", "leal\t1(%ebx), %ecx",
                                         "movl\t8(%ecx), %eax"], "a stack argument reached", "same"),
        ("a copy kept in the frame and loaded back", ["movl\t%esp, %ebx", "movl\t%ebx, 4(%esp)",
                                                      "movl\t$0, %ebx", "movl\t4(%esp), %ecx",
                                                      "movl\t12(%ecx), %eax"], "a stack argument reached", "same"),
        ("a copy moved by a constant, inside the locals",
         ["leal\t4(%esp), %ebx", "addl\t$2, %ebx", "movw\t(%ebx), %ax"], None, None),
        # Changed in a way it cannot follow: poisoned, not forgotten.
        ("a copy changed by a register", ["movl\t%esp, %ebx", "addl\t%eax, %ebx", "movl\t(%ebx), %ecx"],
         "through %ebx, a copy of ESP the step no longer follows (line 8: changed by addl)", None),
        ("a copy changed in its low half", ["movl\t%esp, %ebx", "movw\t$4, %bx", "movl\t(%ebx), %ecx"],
         "through %ebx, a copy of ESP the step no longer follows (line 8: changed by movw)", None),
        ("a copy made into another by a register", ["movl\t%esp, %ebx", "leal\t(%ebx,%eax), %ecx",
                                                    "movl\t(%ecx), %edx"], "through %ecx, a copy of ESP", None),
        ("an instruction whose writes it does not know", ["movl\t%esp, %ebx", "int\t$33", "movl\t(%ebx), %ecx"],
         "(line 8: int, whose register writes the step does not know)", None),
        ("a copy on one road and not on another",
         ["movl\t%esp, %ebx", "testl\t%eax, %eax", "je\t.L1", "movl\t$0, %ebx", ".L1:", "movl\t12(%ebx), %ecx"],
         "a stack argument reached", "same"),
        ("a copy of the locals on one road and of the arguments on another",
         ["movl\t%esp, %ebx", "testl\t%eax, %eax", "je\t.L1", "leal\t16(%esp), %ebx", ".L1:",
          "movl\t(%ebx), %ecx"], "(line 11: a copy of the arguments on one road into it and of the locals on another)",
         "same"),  # taking the arguments' address is reading them
        ("a copy walking up the locals in a loop",
         ["leal\t4(%esp), %ebx", ".L1:", "movb\t$0, (%ebx)", "incl\t%ebx", "cmpl\t%eax, %ebx", "jne\t.L1"],
         None, None),
        ("a loop that starts a copy of the locals on the arguments",
         ["leal\t8(%esp), %ebx", ".L1:", "addl\t$4, %ebx", "movl\t(%ebx), %ecx", "cmpl\t%eax, %ebx", "jne\t.L1"],
         "a stack argument reached", "same"),
        ("a copy walking up the arguments in a loop",
         ["leal\t12(%esp), %ebx", ".L1:", "movl\t(%ebx), %ecx", "addl\t$4, %ebx", "cmpl\t%eax, %ebx", "jne\t.L1"],
         None, None),
        ("a copy walking down the locals in a loop",
         ["leal\t8(%esp), %ebx", ".L1:", "movb\t$0, -1(%ebx)", "decl\t%ebx", "cmpl\t%eax, %ebx", "jne\t.L1"],
         None, None),
        ("an indexed local through a copy", ["leal\t4(%esp), %eax", "movl\t(%eax,%edx), %ecx"],
         "an indexed operand through %eax, a copy of ESP", None),
    ]

    def test_a_copy_of_esp_is_followed_to_the_argument_offset(self):
        # The same lines in a function that pops 4 bytes of stack arguments
        # on return and in one that takes none.
        for name, body, with_arguments, without in self.COPIES:
            for returns, said in (("ret\t$4", with_arguments), ("ret", without)):
                with self.subTest(name, returns=returns):
                    source = function(self.FRAME + body + ["addl\t$8, %esp", ".cfi_def_cfa_offset 4", returns])
                    if said is None:
                        step.rewrite(source)
                        continue
                    if said == "same":
                        said = with_arguments
                    with self.assertRaises(step.FrameError) as raised:
                        step.rewrite(source)
                    self.assertRegex(str(raised.exception), r"line \d+ \(f\): ")
                    self.assertIn(said, str(raised.exception))

    def test_an_indexed_stack_operand_in_a_function_with_stack_arguments_stops_the_build(self):
        # The displacement of (%esp,%esi,4) says nothing of which side of
        # the argument offset the index takes it to.
        indexed = "movl\t(%esp,%esi,4), %eax"
        cases = [
            ("pops its arguments", [indexed, "ret\t$8"], True),
            ("reads one", ["movl\t12(%esp), %esi", indexed, "ret"], True),
            ("takes its address", ["leal\t16(%esp), %edx", indexed, "ret"], True),
            ("takes none", [indexed, "ret"], False),
            ("takes none and never returns", ["movb\t$0, 5(%esp,%esi)", "jmp\tg"], False),
        ]
        for name, body, refused in cases:
            with self.subTest(name):
                source = function(["pushl\t%ebx", ".cfi_def_cfa_offset 8"] + body, name="_Z1fiii1Si")
                if not refused:
                    step.rewrite(source)
                    continue
                with self.assertRaisesRegex(step.FrameError, r"line \d+ \(_Z1fiii1Si\): an indexed operand on the "
                                                             r"stack.*reads its own stack arguments"):
                    step.rewrite(source)

    def test_real_assembler_gets_short_encodings(self):
        source = recorded(" ".join(step.CALLING)) + function(["call\tg", "ret"]) + function(["ret"], "g")
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "t.s")
            with open(path, "w") as f:
                f.writelines(source)
            obj = os.path.join(scratch, "t.o")
            self.assertEqual(step.main(["--32", "-o", obj, path]), 0)
            raw = os.path.join(scratch, "t.bin")
            subprocess.check_call(["objcopy", "-O", "binary", "-j", ".text", obj, raw])
            with open(raw, "rb") as f:
                code = f.read()
        # E8 rel16 (3 bytes) to g at offset 4, RET, then g's RET.
        self.assertEqual(code, bytes([0xE8, 0x01, 0x00, 0xC3, 0xC3]))


# The DOS build's own flags for a C++ file, the step among them.
class Convention(unittest.TestCase):
    """The step follows the calling convention of platform/dos/calling.h and
    stops on a file the compiler made with another one."""

    def test_each_file_is_checked_against_the_header(self):
        contract = " ".join(step.CALLING)
        cases = [
            (contract, None),
            ("-Oz " + contract + " -fno-pic", None),
            ("-mregparm=2 " + contract, None),                 # the last one counts
            (contract + " -mregparm=2", "-mregparm=2 where it has -mregparm=3"),
            (contract + " -mno-rtd", "-mno-rtd where it has -mrtd"),
            (contract + " -fcall-used-edi", "-fcall-used-edi where it has nothing for edi"),
            (contract + " -fcall-saved-esi", "-fcall-saved-esi where it has -fcall-used-esi"),
            (contract + " -fpcc-struct-return", "-fpcc-struct-return where it has -freg-struct-return"),
            (contract.replace("-fcall-used-esi", ""), "nothing for esi where it has -fcall-used-esi"),
            ("", "no -mregparm where it has -mregparm=3; no -mrtd where it has -mrtd"),
        ]
        for switches, said in cases:
            with self.subTest(switches):
                error = step.convention_error(recorded(switches) + function(["ret"]))
                if said is None:
                    self.assertIsNone(error)
                else:
                    self.assertIn("than platform/dos/calling.h (%s), " % contract, error)
                    self.assertIn(said, error)

    def test_a_file_without_the_record_is_refused(self):
        self.assertIn("not recorded", step.convention_error(function(["ret"])))

    def test_what_a_call_leaves_undefined_comes_from_the_header(self):
        self.assertEqual(step.CALL_CLOBBERED, ("eax", "ecx", "edx", "esi"))


DOS_FLAGS = subprocess.run(["make", "--no-print-directory", "-s", "dos-flags"], cwd=REPO, check=True,
                           capture_output=True, text=True).stdout.split()


class PlantedInTheBuild(unittest.TestCase):
    """What a sysop's build would do with such a line written into the
    program: g++ through the step, the link, the scan."""

    def compile(self, source):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "planted.cpp")
            with open(path, "w") as f:
                f.write(source)
            return subprocess.run(["g++"] + DOS_FLAGS + ["-c", path, "-o", os.path.join(scratch, "planted.o")],
                                  cwd=REPO, capture_output=True, text=True)

    def test_inline_calll_and_hex_displacement_fail_naming_the_place(self):
        cases = [
            ('void Planted() { asm volatile("calll Planted"); }', "_Z7Plantedv", "already has its width"),
            ('int Planted() { int v; asm volatile("movl 0x10(%%esp), %0" : "=r"(v)); return v; }',
             "_Z7Plantedv", "not a plain decimal number: 0x10"),
        ]
        for source, name, said in cases:
            with self.subTest(said):
                result = self.compile(source)
                self.assertNotEqual(result.returncode, 0)
                self.assertRegex(result.stderr, r"line \d+ \(%s\): .*%s" % (name, said))

    def test_an_argument_read_through_an_index_fails_and_a_local_one_builds(self):
        # s.a[i - 1]: the compiler folds the -1 into the index's base, so
        # the operand's displacement lies below the arguments it reads.
        argument = "struct S { int a[4]; };\nint f(int, int, int, S s, int i) { return s.a[i - 1]; }\n"
        result = self.compile(argument)
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(result.stderr, r"line \d+ \(_Z1fiii1Si\): an indexed operand on the stack")
        local = "int g(char*);\nint f(int i) { char b[8]; g(b); return b[i]; }\n"
        result = self.compile(local)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_scan_fails_a_program_with_a_32_bit_call(self):
        # A hand-written .S is not the compiler's: it passes the step
        # untouched, and the scan of the linked code finds the call.
        source = ("\t.code16\n\t.text\n\t.globl _start\n_start:\n\tcallw f\n\tretw\n"
                  "f:\n\tcalll _start\n\tretl\n")
        with tempfile.TemporaryDirectory() as scratch:
            s_file, elf = os.path.join(scratch, "planted.S"), os.path.join(scratch, "planted.elf")
            with open(s_file, "w") as f:
                f.write(source)
            subprocess.check_call(["g++", "-m16", "-nostdlib", "-static", "-Wl,-m,elf_i386", "-Wl,-Ttext,0x100",
                                   "-Wl,--build-id=none", s_file, "-o", elf])
            result = subprocess.run([SCAN, elf], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        self.assertIn("32-bit call or return at 0104 in f: calll", lines[0])
        self.assertIn("at 010A in f: retl", lines[1])

    def test_the_scan_knows_each_form(self):
        cases = [
            (bytes([0x66, 0xE8, 0, 0, 0, 0]), True), (bytes([0xE8, 0, 0]), False),
            (bytes([0x66, 0xC3]), True), (bytes([0xC3]), False), (bytes([0x66, 0xC2, 4, 0]), True),
            (bytes([0x66, 0xCB]), True), (bytes([0x66, 0xCA, 4, 0]), True),
            (bytes([0x66, 0xFF, 0xD0]), True),           # call *%eax
            (bytes([0x66, 0x2E, 0xFF, 0x17]), True),     # call *%cs:(%bx), 32-bit
            (bytes([0x66, 0xFF, 0x1F]), True),           # lcall, 32-bit
            (bytes([0x67, 0xFF, 0x13]), False),          # call *(%ebx): 16-bit push
            (bytes([0x66, 0xFF, 0x27]), False),          # jmp *(%bx)
            (bytes([0x66, 0x50]), False),                # push %eax
            (bytes([0xF3, 0x66, 0xC3]), True),
        ]
        for code, wide in cases:
            with self.subTest(code.hex()):
                self.assertEqual(scan.is_32_bit_call_or_return(code), wide)


if __name__ == "__main__":
    unittest.main()
