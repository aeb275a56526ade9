#!/usr/bin/env python3
"""What FreeDOS does with a write it deferred to a write-protected floppy:
WPWRITE (tests/dos) run on the FreeDOS machine of the end-to-end tests,
B:\\X.DAT on a write-protected floppy, with the door's DOS handlers or
DOS's and the shell's own.  Prints what WPWRITE said and its exit code,
or the screen of a machine that hung.

    python3 tests/dos/freedos_deferred_write.py [H|HO|O|-] [SECONDS]   (see WPWRITE.S)

Needs `make dos dos-tools`.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import harness as h  # noqa: E402
import machines  # noqa: E402


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "H"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    floppy = tempfile.mkdtemp(prefix="quillmark-floppy-")
    try:
        with open(os.path.join(floppy, "X.DAT"), "wb") as f:
            f.write(b"o" * 100)
        steps = h.raw("C:\\BIN\\WPWRITE %s > OUT.TXT" % ("" if mode == "-" else mode),
                      "ECHO ended %ERRORLEVEL% >> OUT.TXT")
        batch = h.Batch([h.Scenario("deferred write", steps=[steps])], machine="freedos", timeout=seconds,
                        options=machines.Options(drive_b=floppy, drive_b_mode="readonly"),
                        label="WPWRITE").run()
    finally:
        shutil.rmtree(floppy, ignore_errors=True)
    res = batch["deferred write"]
    if res.completed:
        print("powered off; WPWRITE said:")
        print(res.files.get("OUT.TXT", b"(nothing)").decode("cp437").rstrip())
    else:
        print("FreeDOS did not finish: its screen is shown above")


if __name__ == "__main__":
    main()
