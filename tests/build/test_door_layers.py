"""The door's files call one another one way only: the file of a command
calls the steps it shares with the others, never the other way round.
Each door/NAME.cpp is compiled on its own; it calls another when it
needs a symbol that one defines (nm).  The graph must hold no circle.

    python3 tests/build/test_door_layers.py
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import runner  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOOR = os.path.join(REPO, "door")


def symbols(obj):
    """(defined, needed): the object file's global symbols."""
    out = subprocess.run(["nm", "-g", obj], check=True, capture_output=True, text=True).stdout
    defined, needed = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            needed.add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDBRVW":
            defined.add(parts[2])
    return defined, needed


def door_calls(tree=REPO):
    """{module: the other door modules it calls} for the door/ of the tree."""
    door = os.path.join(tree, "door")
    found = {}
    with tempfile.TemporaryDirectory() as out:
        for name in sorted(os.listdir(door)):
            stem, ext = os.path.splitext(name)
            if ext != ".cpp":
                continue
            obj = os.path.join(out, stem + ".o")
            subprocess.run(["g++", "-std=c++17", "-O0", "-I", tree, "-c", os.path.join(door, name), "-o", obj],
                           check=True)
            found[stem] = symbols(obj)
    return {a: {b for b, (defined, _) in found.items() if b != a and needed & defined}
            for a, (_, needed) in found.items()}


def circle(calls):
    """A list of modules that call round to the first again, or None."""
    state = {}

    def visit(module, path):
        state[module] = "open"
        for callee in sorted(calls.get(module, ())):
            if state.get(callee) == "open":
                return path[path.index(callee):] + [callee]
            if callee not in state:
                found = visit(callee, path + [callee])
                if found:
                    return found
        state[module] = "done"
        return None

    for module in sorted(calls):
        if module not in state:
            found = visit(module, [module])
            if found:
                return found
    return None


class DoorLayers(unittest.TestCase):
    def test_no_two_files_of_the_door_call_each_other(self):
        self.assertIsNone(circle(door_calls()))

    def test_a_circle_is_found(self):
        # END that reads CHECK's mode, as it once did: CHECK calls END's steps.
        calls = {"check": {"time_grant"}, "time_grant": {"check", "start_file"}, "start_file": set()}
        self.assertEqual(circle(calls), ["check", "time_grant", "check"])


if __name__ == "__main__":
    sys.exit(runner.run_tests(sys.modules[__name__], verbose="-v" in sys.argv))
