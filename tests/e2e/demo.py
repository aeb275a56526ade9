"""The demo: QUILMARK.COM on a sample BBS node on a DOS machine (DOSBox
unless another is named).

BEGIN runs at 10:50 before the featured door, the clock moves on to 11:05
while the caller is in the door, then END gives the 15 minutes back. Shows
the screen the door left after each run (with its colours), the start-time
file, and the caller's two time words before and after.

    python3 tests/e2e/demo.py [--machine dosbox] --com build/QUILMARK.COM --tools build/dostools
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
import screen_render as screen  # noqa: E402


def show_screen(title, run):
    """The rows the door wrote, in their colours on a terminal (unless
    NO_COLOR), else as text with the colours named."""
    print("%s (exit code %d):" % (title, run.exit_code))
    for line in screen.screen_lines(run.chars, run.attrs, screen.use_colour(sys.stdout)):
        print("    | " + line)
    if run.stdout:
        print("    standard output: %r" % run.stdout)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--machine", default=h.DEFAULT_MACHINE,
                        help="the DOS machine (%s)" % ", ".join(machines.MACHINES))
    parser.add_argument("--com", default=h.DEFAULT_COM)
    parser.add_argument("--tools", default=h.DEFAULT_TOOLS)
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

    unavailable = h.unavailable_machine(options.machine)
    if unavailable:
        print("demo: %s" % unavailable[1], file=sys.stderr)
        return unavailable[0]
    print("Sample BBS node 1: CONFIG.SL2 in C:\\S01, USER.SL2 and ALIAS.SL2 in %s" % data_path)
    print("The caller is user record 2. Running on %s ...\n" % options.machine)
    try:
        batch = h.Batch([node], com=options.com, tools=options.tools, machine=options.machine,
                        label="demo").run()
    except (h.HarnessError, machines.MachineError) as e:
        print("demo: %s" % e, file=sys.stderr)
        return 2
    result = batch[node.name]
    if "BEGIN" not in result.runs or "END" not in result.runs:
        print("demo: the door did not run on %s; its output:\n%s" % (options.machine, batch.log),
              file=sys.stderr)
        return 1

    show_screen("QUILMARK BEGIN at 10:50", result.run("BEGIN"))
    start = result.files.get("QUIL1.DAT", b"")
    show_screen("QUILMARK END at 11:05", result.run("END"))
    print("QUIL1.DAT after END: BEGIN's start time and date, END's grant and the mark\n"
          "that the start time is used up:\n    %r\n" % start)

    before_config = bbs.parse_config(config)["time_word"]
    after_config = bbs.parse_config(result.files["CONFIG.SL2"])["time_word"]
    before_user = bbs.user_time_word(bbs.record_of(users, 2))
    after_user = bbs.user_time_word(bbs.record_of(result.files["DATA\\USER.SL2"], 2))
    print("Time word              before   after")
    print("CONFIG.SL2 (offset %d) %6d  %6d" % (bbs.CONFIG_TIME_WORD_OFFSET, before_config, after_config))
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
