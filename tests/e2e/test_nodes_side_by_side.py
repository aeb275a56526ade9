"""End-to-end: eight nodes of one BBS at once, the way a BBS runs them in
DOSBox today: eight machine starts side by side on one BBS tree (a
machine whose class says `shares_drive`; elsewhere the module is
skipped), while the BBS adds new users to USER.SL2 beside them.

Drive C: is one host directory for all of them.  Node n has its own
directory C:\\Snn with its CONFIG.SL2 (node n, its caller on record n+1 of
USER.SL2, the data directory C:\\DATA\\) and runs rounds of BEGIN at 10:00,
the featured door (DUMMYDOR), and END at 10:(n + round): n + round
minutes each time.  USER.SL2 and ALIAS.SL2 in C:\\DATA are everyone's.
The new-user writer is a host thread that, from the first BEGIN on,
appends records to USER.SL2 as fast as the host takes them (each with
its own number) until the last node ended, so that the file grows while
each END has it open.

The same thread, between its appends, keeps changing another field of
every node's caller's record: a counter in its first four bytes, read
back before each change; END writes only the time word, so the counter
always holds what the BBS wrote last.

What must hold: every BEGIN and END shows only the banner and ends with
0; each node's CONFIG.SL2 and its caller's record carry exactly the sum of
that node's grants; every other byte of USER.SL2 is as it was, as the
writer appended it or as it changed the callers' counters; ALIAS.SL2 is
untouched.

    python3 tests/e2e/test_nodes_side_by_side.py --machine dosbox --com build/QUILMARK.COM --tools build/dostools
"""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import machines  # noqa: E402
from harness import BANNER, Scenario, raw, run, setclk  # noqa: E402

OPTIONS = None
RESULT = None

NODES = 8
ROUNDS = 5
USERS = [100 + 10 * k for k in range(1, NODES + 3)]     # records 1 .. NODES+2
USER_FILE = "DATA\\USER.SL2"
ALIAS_FILE = "DATA\\ALIAS.SL2"
NEW_USERS = 20000              # at most: 5 MB
APPEND_PAUSE = 0.0005


def caller(node):
    return node + 1


def minutes(node, round_no):
    return node + round_no


def granted(node):
    return sum(minutes(node, r) for r in range(ROUNDS))


def node_scenario(node):
    config = bbs.make_config(node=node, user_record=caller(node), data_path="C:\\DATA\\",
                             time_word=bbs.CONFIG_TIME_WORD)
    steps = []
    for r in range(ROUNDS):
        steps += [setclk("10:00"), run("B%d" % r, "BEGIN"), raw("C:\\BIN\\DUMMYDOR"),
                  setclk("10:%02d" % minutes(node, r)), run("E%d" % r, "END")]
    return Scenario("node %d" % node, files={"CONFIG.SL2": config}, steps=steps)


class Beside:
    """What the BBS's thread did: the records it appended, the callers'
    counters as it last wrote them ({record position: bytes}) and each
    counter it found other than it wrote (a write over its change)."""

    def __init__(self):
        self.appended, self.counters, self.overwritten = b"", {}, []


def new_user_writer(pattern, callers):
    """The BBS adding new users: from the first BEGIN on, records appended
    to USER.SL2 one by one (the pattern with the record's number in its
    first four bytes) until the nodes ended, and after each the counter of
    every caller's record (at its position in `callers`) read back and
    moved on."""
    def write(drive, stop):
        begun = [os.path.join(drive, "S%02d" % n, "QUIL%d.DAT" % n) for n in range(1, NODES + 1)]
        while not stop.is_set() and not any(os.path.exists(p) for p in begun):
            time.sleep(0.001)
        path = os.path.join(drive, *USER_FILE.split("\\"))
        done = Beside()
        written = []
        fd = os.open(path, os.O_RDWR)
        try:
            end = os.fstat(fd).st_size
            done.counters = {p: os.pread(fd, 4, p) for p in callers}
            for k in range(NEW_USERS):
                if stop.is_set():
                    break
                record = struct.pack("<I", k) + pattern[4:]
                os.pwrite(fd, record, end)
                end += len(record)
                written.append(record)
                for p in callers:
                    seen = os.pread(fd, 4, p)
                    if seen != done.counters[p]:
                        done.overwritten.append((p, done.counters[p], seen))
                    done.counters[p] = struct.pack("<I", k)
                    os.pwrite(fd, done.counters[p], p)
                time.sleep(APPEND_PAUSE)
        finally:
            os.close(fd)
        done.appended = b"".join(written)
        return done
    return write


def setUpModule():
    global RESULT
    com, tools = h.built_door(OPTIONS)
    machine = machines.machine(h.module_machine(OPTIONS))
    if not machine.shares_drive:
        raise unittest.SkipTest("%s cannot run several starts on one drive: the nodes side by "
                                "side run on DOSBox" % machine.name)
    users = bbs.make_record_file(USERS)
    size = bbs.USER_RECORD_SIZE
    shared = {USER_FILE: users, ALIAS_FILE: bbs.ALIASES}
    RESULT = h.Nodes([node_scenario(n) for n in range(1, NODES + 1)], shared, com=com, tools=tools,
                     machine=machine.name, keep=h.keep_drive(OPTIONS), label="test_nodes_side_by_side",
                     beside=new_user_writer(bbs.pattern(size, 900), [
                         bbs.record_position(users, caller(n)) for n in range(1, NODES + 1)])).run()
    print("[e2e] the new-user writer appended %d records beside the nodes and changed the callers' "
          "counters as often" % (len(RESULT.beside.appended) // size), file=sys.stderr)


class NodesSideBySide(unittest.TestCase):
    maxDiff = None

    def test_every_begin_and_end_shows_the_banner_and_ends_with_0(self):
        for res in RESULT.results:
            with self.subTest(res.scenario.name):
                self.assertEqual(res.failed_steps, [])
                self.assertTrue(res.completed)
                self.assertEqual(res.missing, [])
                for r in range(ROUNDS):
                    for tag in ("B%d" % r, "E%d" % r):
                        done = res.run(tag)
                        self.assertEqual(len(done.lines()), 1, (tag, done.lines()))
                        self.assertTrue(done.lines()[0].startswith(BANNER), (tag, done.lines()))
                        self.assertEqual((done.exit_code, done.stdout_bytes), (0, b""), tag)

    def test_another_field_the_bbs_changes_meanwhile_is_kept(self):
        # Each caller's counter, changed by the BBS while the caller's END
        # had the record read and not yet written, is never put back.
        self.assertEqual(RESULT.beside.overwritten[:5], [])

    def test_each_nodes_config_carries_its_grants(self):
        for node, res in enumerate(RESULT.results, start=1):
            with self.subTest(res.scenario.name):
                config = res.files.get("CONFIG.SL2")
                self.assertEqual(bbs.parse_config(config)["time_word"],
                                 bbs.CONFIG_TIME_WORD + granted(node))
                want = bbs.with_config_field(res.scenario.files["CONFIG.SL2"], "time_word",
                                             bbs.CONFIG_TIME_WORD + granted(node))
                self.assertEqual(config, want)

    def test_every_grant_lands_and_no_other_byte_changes(self):
        beside = RESULT.beside
        self.assertGreater(len(beside.appended), 0, "the writer appended nothing beside the nodes")
        want = bytearray(bbs.make_record_file(USERS))
        for position, counter in beside.counters.items():
            want[position:position + 4] = counter
        want = bytes(want)
        for node in range(1, NODES + 1):
            want = bbs.with_user_time_word(want, caller(node), USERS[caller(node) - 1]
                                           + granted(node))
        found = RESULT.shared[USER_FILE]
        for node in range(1, NODES + 1):
            with self.subTest("node %d's caller" % node):
                self.assertEqual(bbs.user_time_word(bbs.record_of(found, caller(node))),
                                 USERS[caller(node) - 1] + granted(node))
        self.assertEqual(len(found), len(want) + len(beside.appended))
        self.assertEqual(found, want + beside.appended)
        self.assertEqual(RESULT.shared[ALIAS_FILE], bbs.ALIASES)


if __name__ == "__main__":
    h.run_unittest_module(__name__)
