"""End-to-end: another node adds the caller's record to USER.SL2 after
QUILMARK.COM END opened it, then changes that record while the door
catches up with the file's new size.

The other node is OTHERNOD GROW (tests/dos), resident on the same DOS:
when the door opens USER.SL2 it appends the caller's new record through
its own handle and commits.  Where a handle keeps the size it was opened
with (the machine's class says `handle_keeps_size`: FreeDOS), the door's
read of that record comes up short and it opens the file afresh to learn
the new size; when the door then comes back to its first handle (to
close it, or to write anything through it), the other node writes its
change of the record (another caller's details and a time word of its
own) and commits, before the door's call goes on.  The change must
survive and the caller's 15 minutes land on top of it: the door writes
nothing while it learns the size.  A door that copied the tail it read
through the fresh handle back through the first one would put the
record back as it was before the change.

Where every handle sees the file grow at once (MS-DOS with SHARE,
DOSBox-X), the door reads the new record straight away: no second open,
the change never comes, and the grant lands on the record as appended.
So on a machine with SHARE the scenario runs a second time, side by side,
on a boot without it (SHARECHK confirms it is gone), where MS-DOS keeps a
handle's size as FreeDOS does and the refresh runs.
DOSBox 0.74 commits nothing, so the other node's bytes would stay in its
buffers: the scenario cannot be played there and the module is skipped.

The node is that of test_end, with two users in USER.SL2 and the caller
on record 3, the one the other node adds.

    python3 tests/e2e/test_other_node_refresh.py --machine freedos --com build/QUILMARK.COM --tools build/dostools
"""

import concurrent.futures
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
import test_held_files as held  # noqa: E402
from harness import BANNER, Scenario, raw  # noqa: E402
from test_share_locks import othernod  # noqa: E402

OPTIONS = None
STARTS = []         # (label, machine, ScenarioResult)

USER_FILE = held.USER_FILE
NEW_CALLER = 3
USERS = bbs.make_record_file(list(bbs.USER_TIME_WORDS[:2]))
APPENDED = bbs.record_of(bbs.make_record_file(list(bbs.USER_TIME_WORDS)), NEW_CALLER)
CHANGED_TIME_WORD = 500
CHANGED = bbs.record_of(bbs.make_record_file([1, 2, CHANGED_TIME_WORD], seed=300), NEW_CALLER)
NAME = "another node adds the caller and changes the record"


def scenario(share_gone):
    """The scenario; `share_gone` adds the check that SHARE is not loaded:
    a directory NOSHARE in the scenario's directory when SHARECHK finds
    none."""
    files = bbs.node_files(h.dos_dir(1), start=held.START, users=USERS, user_record=NEW_CALLER,
                           extra={"APPEND.REC": APPENDED, "CHANGE.REC": CHANGED})
    check = [] if not share_gone else [raw("C:\\BIN\\SHARECHK", "IF ERRORLEVEL 1 MD NOSHARE")]
    return Scenario(NAME, files=files, steps=check + [
        h.setdate(bbs.DAY), h.setclk("11:05"), othernod("%s GROW APPEND.REC CHANGE.REC" % USER_FILE),
        h.run("E1", "END"), othernod("/END {LOG}\\NODE.TXT")])


def without_share(machine):
    """The machine booted without SHARE: its boot lines less the ones that
    load SHARE and stop a boot without it."""
    machine.boot_lines = [l for l in machine.boot_lines if "SHARE" not in l and "POWEROFF" not in l]
    machine.sharing_enforced = False
    # MS-DOS without SHARE keeps a handle's size as FreeDOS does.
    machine.handle_keeps_size = True
    machine.share_gone = True
    return machine


def run_start(label, machine, com, tools):
    batch = h.Batch([scenario(getattr(machine, "share_gone", False))], com=com, tools=tools, label=label,
                    keep=h.keep_drive(OPTIONS))
    batch.machine = machine
    res = batch.run()[NAME]
    if "NODE.TXT" in res.logs:
        report = held.parse_report(res.logs["NODE.TXT"])
        print("[e2e] %s: the door opened USER.SL2 %d times; the other node grew it %d, changed it %d"
              % (label, report["OPENS"], report["GROWN"], report["CHANGED"]), file=sys.stderr)
    return res


def setUpModule():
    com, tools = h.built_door(OPTIONS, ["OTHERNOD"])
    name = h.module_machine(OPTIONS)
    machine = machines.machine(name)
    if not machine.commit_writes_through:
        raise unittest.SkipTest("%s's commit does nothing: the other node's bytes would wait in "
                                "its buffers until it seeks or closes the file" % name)
    starts = [(name, machine)]
    if machine.sharing_enforced:
        starts.append(("%s without SHARE" % name, without_share(machines.machine(name))))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(starts)) as pool:
        done = [(label, m, pool.submit(run_start, label, m, com, tools)) for label, m in starts]
    for label, m, res in done:
        STARTS.append((label, m, res.result()))


class OtherNodeAddsTheCaller(unittest.TestCase):
    maxDiff = None

    def checked(self, res):
        """OTHERNOD's report of a start that ran to its end."""
        self.assertEqual(res.failed_steps, [])
        self.assertTrue(res.completed)
        self.assertIn("NODE.TXT", res.logs)
        return held.parse_report(res.logs["NODE.TXT"])

    def test_the_door_grants_once_and_shows_only_the_banner(self):
        for label, _, res in STARTS:
            with self.subTest(label):
                self.checked(res)
                r = res.run("E1")
                self.assertEqual(len(r.lines()), 1, r.lines())
                self.assertTrue(r.lines()[0].startswith(BANNER), r.lines())
                self.assertEqual((r.exit_code, r.stdout_bytes), (0, b""))

    def test_the_other_nodes_change_survives_under_the_grant(self):
        for label, machine, res in STARTS:
            with self.subTest(label):
                report = self.checked(res)
                # Where the door had to learn the size, the other node's change
                # came in between; elsewhere the door read the record as added.
                refreshed = machine.handle_keeps_size
                record = CHANGED if refreshed else APPENDED
                self.assertEqual((report["OPENS"], report["GROWN"], report["CHANGED"],
                                  report["OWN_ERRORS"]), (2 if refreshed else 1, 1, int(refreshed), 0),
                                 report)
                found = res.files[USER_FILE]
                self.assertEqual(bbs.user_time_word(bbs.record_of(found, NEW_CALLER)),
                                 bbs.user_time_word(record) + held.MINUTES, "the new caller's time word")
                files = res.scenario.entries()
                if getattr(machine, "share_gone", False):
                    files["NOSHARE"] = h.DIRECTORY
                files["CONFIG.SL2"] = bbs.with_config_field(files["CONFIG.SL2"], "time_word",
                                                            bbs.CONFIG_TIME_WORD + held.MINUTES)
                word = bbs.user_time_word(record)
                files[USER_FILE] = bbs.with_user_time_word(USERS + record, NEW_CALLER, word + held.MINUTES)
                files["QUIL3.DAT"] = bbs.start_file(
                    10, 50, "", grant=(held.MINUTES, NEW_CALLER, bbs.CONFIG_TIME_WORD,
                                       bbs.CONFIG_TIME_WORD + held.MINUTES, word, word + held.MINUTES),
                    used=(bbs.DAY, "11:05"))
                h.assert_files(self, res, files, held.BOTH_FILES + ["QUIL3.DAT"])


if __name__ == "__main__":
    h.run_unittest_module(__name__)
