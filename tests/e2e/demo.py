"""The demo: QUILMARK.COM on a sample BBS node in DOSBox.

BEGIN runs at 10:50 before the featured door, the clock moves on to 11:05
while the caller is in the door, then END gives the 15 minutes back. Shows
the screen the door left after each run (with its colours), the start-time
file, and the caller's two time words before and after.

    python3 tests/e2e/demo.py --com build/QUILMARK.COM --tools build/dostools
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import dosbox_harness as h  # noqa: E402

COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
           "dark grey", "light blue", "light green", "light cyan", "light red",
           "light magenta", "yellow", "white"]
ANSI = [30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97]


def describe(attr):
    text = COLOURS[attr & 0x0F]
    if attr & 0x80:
        text = "blinking " + text
    return text


def show_screen(title, run):
    print("%s (exit code %d):" % (title, run.exit_code))
    colour = sys.stdout.isatty()
    for i, line in enumerate(run.lines()):
        attr = run.attr_of_line(i) or 0x07
        shown = "\033[%dm%s\033[0m" % (ANSI[attr & 0x0F], line) if colour else line
        print("    | %s    [%s]" % (shown, describe(attr)))
    if run.stdout:
        print("    standard output: %r" % run.stdout)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--com", default=h.DEFAULT_COM)
    parser.add_argument("--tools", default=h.DEFAULT_TOOLS)
    parser.add_argument("--machine", default=h.DEFAULT_MACHINE,
                        help="the DOS machine to run it on (dosbox, dosboxx, ...)")
    options = parser.parse_args()

    # Scenario 1 of the batch runs in C:\S01; the BBS data lives below it.
    data_path = "C:\\S01\\DATA\\"
    config = bbs.make_config(node=1, data_path=data_path, user_record=2, time_word=30)
    users = bbs.make_record_file([120, 45, 300])
    aliases = bbs.make_record_file([0, 0, 0], seed=7)
    node = h.Scenario("demo node", files={
        "CONFIG.SL2": config,
        "DATA\\USER.SL2": users,
        "DATA\\ALIAS.SL2": aliases,
    }, steps=[
        h.setclk("10:50"),
        h.run("BEGIN", "BEGIN"),
        h.setclk("11:05"),
        h.run("END", "END"),
    ])

    print("Sample BBS node 1: CONFIG.SL2 in C:\\S01, USER.SL2 and ALIAS.SL2 in %s" % data_path)
    print("The caller is user record 2. Running on %s ...\n" % options.machine)
    result = h.Batch([node], com=options.com, tools=options.tools,
                     machine=options.machine).run()[node.name]

    show_screen("QUILMARK BEGIN at 10:50", result.run("BEGIN"))
    start = result.files.get("QUIL1.DAT", b"")
    print("QUIL1.DAT written by BEGIN: %r\n" % start)
    show_screen("QUILMARK END at 11:05", result.run("END"))

    before_config = bbs.parse_config(config)["time_word"]
    after_config = bbs.parse_config(result.files["CONFIG.SL2"])["time_word"]
    before_user = bbs.user_time_word(bbs.record_of(users, 2))
    after_user = bbs.user_time_word(bbs.record_of(result.files["DATA\\USER.SL2"], 2))
    print("Time word              before   after")
    print("CONFIG.SL2 (offset 695) %6d  %6d" % (before_config, after_config))
    print("USER.SL2 record 2       %6d  %6d" % (before_user, after_user))
    granted = after_user - before_user
    print("\nThe caller got %d minutes back." % granted)
    unchanged = result.files["DATA\\ALIAS.SL2"] == aliases
    print("ALIAS.SL2 unchanged: %s; USER.SL2 size %d bytes (was %d)."
          % ("yes" if unchanged else "NO", len(result.files["DATA\\USER.SL2"]), len(users)))
    ok = granted == 15 and after_config - before_config == 15 and unchanged
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
