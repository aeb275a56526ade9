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
DOSBox 0.74 commits nothing, so the other node's bytes would stay in its
buffers: the scenario cannot be played there and the module is skipped.

The node is that of test_end, with two users in USER.SL2 and the caller
on record 3, the one the other node adds.

    python3 tests/e2e/test_other_node_refresh.py --machine freedos --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
import test_held_files as held  # noqa: E402
from harness import BANNER, Scenario  # noqa: E402
from test_share_locks import othernod  # noqa: E402

OPTIONS = None
BATCH = None
MACHINE = None

USER_FILE = held.USER_FILE
NEW_CALLER = 3
USERS = bbs.make_record_file(list(bbs.USER_TIME_WORDS[:2]))
APPENDED = bbs.record_of(bbs.make_record_file(list(bbs.USER_TIME_WORDS)), NEW_CALLER)
CHANGED_TIME_WORD = 500
CHANGED = bbs.record_of(bbs.make_record_file([1, 2, CHANGED_TIME_WORD], seed=300), NEW_CALLER)
NAME = "another node adds the caller and changes the record"


def scenario():
    files = bbs.node_files(h.dos_dir(1), start=held.START, users=USERS, user_record=NEW_CALLER,
                           extra={"APPEND.REC": APPENDED, "CHANGE.REC": CHANGED})
    return Scenario(NAME, files=files, steps=[
        h.setclk("11:05"), othernod("%s GROW APPEND.REC CHANGE.REC" % USER_FILE),
        h.run("E1", "END"), othernod("/END {LOG}\\NODE.TXT")])


def setUpModule():
    global BATCH, MACHINE
    com, tools = h.built_door(OPTIONS)
    if not os.path.isfile(os.path.join(tools, "OTHERNOD.COM")):
        raise unittest.SkipTest("OTHERNOD.COM missing in %s: run `make dos-tools`" % tools)
    MACHINE = machines.machine(h.module_machine(OPTIONS))
    if not MACHINE.commit_writes_through:
        raise unittest.SkipTest("%s's commit does nothing: the other node's bytes would wait in "
                                "its buffers until it seeks or closes the file" % MACHINE.name)
    BATCH = h.module_batch(OPTIONS, [scenario()], "test_other_node_refresh")
    res = BATCH[NAME]
    if "NODE.TXT" in res.logs:
        report = held.parse_report(res.logs["NODE.TXT"])
        print("[e2e] %s: the door opened USER.SL2 %d times; the other node grew it %d, changed it %d"
              % (MACHINE.name, report["OPENS"], report["GROWN"], report["CHANGED"]), file=sys.stderr)


class OtherNodeAddsTheCaller(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.res = h.checked_result(self, BATCH, NAME)
        self.assertIn("NODE.TXT", self.res.logs)
        self.report = held.parse_report(self.res.logs["NODE.TXT"])

    def test_the_door_grants_once_and_shows_only_the_banner(self):
        r = self.res.run("E1")
        self.assertEqual(len(r.lines()), 1, r.lines())
        self.assertTrue(r.lines()[0].startswith(BANNER), r.lines())
        self.assertEqual((r.exit_code, r.stdout_bytes), (0, b""))

    def test_the_other_nodes_change_survives_under_the_grant(self):
        # Where the door had to learn the size, the other node's change came
        # in between; elsewhere the door read the record as appended.
        refreshed = MACHINE.handle_keeps_size
        record = CHANGED if refreshed else APPENDED
        self.assertEqual((self.report["OPENS"], self.report["GROWN"], self.report["CHANGED"],
                          self.report["OWN_ERRORS"]), (2 if refreshed else 1, 1, int(refreshed), 0),
                         self.report)
        found = self.res.files[USER_FILE]
        self.assertEqual(bbs.user_time_word(bbs.record_of(found, NEW_CALLER)),
                         bbs.user_time_word(record) + held.MINUTES, "the new caller's time word")
        files = self.res.scenario.entries()
        files["CONFIG.SL2"] = bbs.with_config_field(files["CONFIG.SL2"], "time_word",
                                                    bbs.CONFIG_TIME_WORD + held.MINUTES)
        files[USER_FILE] = bbs.with_user_time_word(USERS + record, NEW_CALLER,
                                                   bbs.user_time_word(record) + held.MINUTES)
        h.assert_files(self, self.res, files, held.BOTH_FILES)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
