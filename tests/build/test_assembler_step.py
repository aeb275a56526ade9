"""The DOS build's assembler step (platform/dos/toolchain/as): 16-bit near
calls and returns, stack arguments moved by the 2 bytes the return address
no longer takes, and a refusal for every frame it cannot follow.

    python3 tests/build/test_assembler_step.py
"""

import os
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
STEP = os.path.join(REPO, "platform", "dos", "toolchain", "as")

# The step is a program without a .py name: loaded as a module by hand.
step = types.ModuleType("assembler_step")
step.__file__ = STEP
with open(STEP) as source:
    exec(compile(source.read(), STEP, "exec"), step.__dict__)


def function(body, name="f"):
    return ["\t.code16gcc\n", "\t.type\t%s, @function\n" % name, "%s:\n" % name,
            "\t.cfi_startproc\n"] + ["\t%s\n" % line for line in body] + ["\t.cfi_endproc\n"]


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
                "movb\t$0, 8(%esp,%eax)",    # a local array
                "pushl\t24(%esp)", ".cfi_def_cfa_offset 24",
                "movl\t28(%esp), %eax",
                "addl\t$16, %esp", ".cfi_def_cfa_offset 8",
                "popl\t%ebx", ".cfi_def_cfa_offset 4",
                "ret\t$8"]
        self.assertEqual(instructions(step.rewrite(function(body))), [
            "pushl\t%ebx", "movl\t6(%esp), %eax", "leal\t10(%esp), %edx",
            "movl\t4(%esp), %ecx", "movl\t0(%esp), %ecx", "subl\t$12, %esp",
            "movb\t$0, 8(%esp,%eax)", "pushl\t22(%esp)", "movl\t26(%esp), %eax",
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

    def test_real_assembler_gets_short_encodings(self):
        source = function(["call\tg", "ret"]) + function(["ret"], "g")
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


if __name__ == "__main__":
    unittest.main()
