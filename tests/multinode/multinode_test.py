#!/usr/bin/env python3
"""Many nodes of one BBS at once: several copies of the native door
(build/host/quillmark) run END on the same USER.SL2 at the same moment,
each on its own node directory with its own CONFIG.SL2 and caller record.

What a sysop would check afterwards:
  - every caller's time word in USER.SL2 ends at exactly the minutes the
    door granted on that node (no lost update), and every other byte of
    USER.SL2 (header, other records) is as it was;
  - each node's CONFIG.SL2 differs only in its time word, which grew by the
    same minutes; ALIAS.SL2 is untouched, and each start-time file holds
    the grant END made and the mark that the start time was used up;
  - while another process holds a POSIX write lock on USER.SL2 (the whole
    file, the callers' records, or one caller's record) the nodes that need
    the locked bytes are refused with 33 and wait it out: they finish only
    after the lock is released, and the others are not held up;
  - while the BBS itself appends new callers to USER.SL2 and keeps updating
    the newest records, under its own record locks, the nodes whose callers
    are the new ones grant their time exactly, and nothing a node does ever
    puts back an older copy of a record: the BBS never reads back a record
    other than as it last wrote it.

Like DOS without SHARE, the native door's handle keeps the size USER.SL2
had when it was opened; a node that opened it before the BBS appended its
caller reads that record short and must learn the new size.

The native door reads the real clock, so each round writes QUIL<node>.DAT
with a start time k minutes before the local time now (k differs per
node), keeps clear of a minute boundary, and accepts k + 1 only when the
minute changed while the round ran.

Run from the repository root after `make host`:
    python3 tests/multinode/multinode_test.py [--binary build/host/quillmark]
The last line is "N passed, N failed"; the exit code is 1 on any failure.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import bbsfiles  # noqa: E402

LOCK_SECONDS = 3.0
WAITED_AT_LEAST = 2.5

# ----------------------------------------------------------- BBS files


def read(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def first_difference(a, b):
    if len(a) != len(b):
        return "size %d, expected %d" % (len(b), len(a))
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            header, size = bbsfiles.HEADER_SIZE, bbsfiles.USER_RECORD_SIZE
            where = "header" if i < header else "record %d offset %d" % (
                (i - header) // size + 1, (i - header) % size)
            return "byte %d (%s) is %02Xh, expected %02Xh" % (i, where, y, x)
    return None


class Bbs:
    """A BBS directory: BBS/DATA/USER.SL2 and ALIAS.SL2 shared by all nodes,
    NODE<n>/CONFIG.SL2 for each node. Node n's caller is record n + 1, so
    the callers' records are adjacent, with untouched records around them."""

    def __init__(self, root, nodes):
        self.root = root
        self.nodes = list(range(1, nodes + 1))
        self.records = nodes + 4
        os.makedirs(os.path.join(root, "BBS", "DATA"))
        self.user_path = os.path.join(root, "BBS", "DATA", "USER.SL2")
        self.alias_path = os.path.join(root, "BBS", "DATA", "ALIAS.SL2")
        words = [1000 + 37 * r for r in range(1, self.records + 1)]
        self.users = bbsfiles.make_record_file(words, seed=11)   # the expected USER.SL2
        self.aliases = bbsfiles.make_record_file(
            [bbsfiles.pattern(bbsfiles.USER_RECORD_SIZE, 12 + r) for r in range(4)], seed=12)
        self.data_offset = bbsfiles.record_position(self.users, 1)
        self.positions = {r: self.data_offset + (r - 1) * bbsfiles.USER_RECORD_SIZE
                          for r in range(1, self.records + 1)}
        self.callers = {node: node + 1 for node in self.nodes}
        write(self.user_path, self.users)
        write(self.alias_path, self.aliases)
        self.configs = {}
        for node in self.nodes:
            os.makedirs(self.node_dir(node))
            self.configs[node] = bbsfiles.make_config(
                node=node, user_record=self.record(node), time_word=100 * node,
                data_path="C:\\BBS\\DATA\\", seed=100 + node)
            write(self.config_path(node), self.configs[node])

    def record(self, node):
        return self.callers[node]

    def add_records(self, count):
        """Numbers for count records past the last one."""
        first = self.records + 1
        self.records += count
        for r in range(first, self.records + 1):
            self.positions[r] = self.data_offset + (r - 1) * bbsfiles.USER_RECORD_SIZE
        return list(range(first, self.records + 1))

    def move_caller(self, node, record):
        """The node's next caller is on record: the BBS writes it into the
        node's CONFIG.SL2."""
        self.callers[node] = record
        self.configs[node] = bbsfiles.with_config_field(self.configs[node], "user_record", record)
        write(self.config_path(node), self.configs[node])

    def node_dir(self, node):
        return os.path.join(self.root, "NODE%d" % node)

    def config_path(self, node):
        return os.path.join(self.node_dir(node), "CONFIG.SL2")

    def start_path(self, node):
        return os.path.join(self.node_dir(node), "QUIL%d.DAT" % node)

    def user_word(self, image, node):
        at = self.positions[self.record(node)]
        return bbsfiles.user_time_word(image[at:at + bbsfiles.USER_RECORD_SIZE])

    def credit(self, node, minutes):
        record = self.record(node)
        word = self.user_word(self.users, node)
        self.users = bbsfiles.with_user_time_word(self.users, record, (word + minutes) & 0xFFFF)
        word = config_word(self.configs[node])
        self.configs[node] = bbsfiles.with_config_field(
            self.configs[node], "time_word", (word + minutes) & 0xFFFF)


def config_word(image):
    return bbsfiles.parse_config(bytes(image))["time_word"]

# ------------------------------------------------------------ the clock


def minute_of_day(t):
    local = time.localtime(t)
    return local.tm_hour * 60 + local.tm_min


def keep_clear_of_minute_boundary(seconds_needed):
    """Sleeps into the next minute when fewer than seconds_needed are left
    in this one, so that a round rarely sees the minute change."""
    now = time.time()
    left = 60 - time.localtime(now).tm_sec - (now % 1)
    if left < seconds_needed:
        time.sleep(left + 0.2)

# ------------------------------------------------------------ the nodes


class NodeRun:
    def __init__(self, node):
        self.node = node
        self.process = None
        self.code = None
        self.output = ""
        self.started = self.ended = 0.0


def run_nodes(binary, bbs, nodes, env, while_running=None):
    """Starts END on every node at once (lined up on a barrier), calls
    while_running(runs) once every process has started, and waits for all
    of them."""
    runs = [NodeRun(node) for node in nodes]
    barrier = threading.Barrier(len(runs) + 1)
    started = threading.Semaphore(0)

    def one(run):
        barrier.wait()
        run.started = time.time()
        try:
            run.process = subprocess.Popen([binary, "END"], cwd=bbs.node_dir(run.node), env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT)
        except OSError as error:
            run.code = "not started (%s)" % error
            return
        finally:
            started.release()
        try:
            output, _ = run.process.communicate(timeout=120)
            run.code = run.process.returncode
            run.output = output.decode("latin-1")
        except subprocess.TimeoutExpired:
            run.process.kill()
            run.process.communicate()
            run.code = "timeout"
        run.ended = time.time()

    threads = [threading.Thread(target=one, args=(run,)) for run in runs]
    for t in threads:
        t.start()
    barrier.wait()
    for _ in runs:
        started.acquire()
    if while_running:
        while_running(runs)
    for t in threads:
        t.join()
    return runs


def write_start_times(bbs, offsets, now):
    start = {}
    for node, k in offsets.items():
        minute = (minute_of_day(now) - k) % 1440
        text = b"%d\r\n%d\r\n" % (minute // 60, minute % 60)
        write(bbs.start_path(node), text)
        start[node] = text
    return start


class Checker:
    def __init__(self):
        self.failures = []
        self.lost_updates = 0
        self.reverted = 0
        self.straddles = 0

    def fail(self, text):
        self.failures.append(text)


def end_round(binary, bbs, offsets, env, check, label, helper=None):
    """One round: start times k minutes back, END on every node at once
    (optionally beside another process: helper(), called once the start
    times are written, gives an object with while_running(runs) and
    finish(check, label), which brings the model up to what that process
    did), then every file checked against the model. Returns the node runs,
    what finish returned and the round's seconds."""
    before = time.time()
    start_texts = write_start_times(bbs, offsets, before)
    other = helper() if helper else None
    runs = run_nodes(binary, bbs, list(offsets), env, other.while_running if other else None)
    held = other.finish(check, label) if other else None
    after = time.time()

    straddled = minute_of_day(before) != minute_of_day(after)
    if straddled:
        check.straddles += 1
    users = read(bbs.user_path)
    for run in runs:
        node = run.node
        if run.code != 0 or "Error" in run.output:
            check.fail("%s: node %d ended with %s: %r" % (label, node, run.code, run.output[-300:]))
        config = read(bbs.config_path(node))
        granted = (config_word(config) - config_word(bbs.configs[node])) & 0xFFFF
        k = offsets[node]
        allowed = (k, k + 1) if straddled else (k,)
        if granted not in allowed:
            check.fail("%s: node %d granted %d minutes, expected %s" % (
                label, node, granted, " or ".join(map(str, allowed))))
        user_before = bbs.user_word(bbs.users, node)
        expected_word = (user_before + granted) & 0xFFFF
        if bbs.user_word(users, node) != expected_word:
            check.lost_updates += 1
            check.fail("%s: node %d's caller (record %d) has %d minutes, expected %d: lost update" % (
                label, node, bbs.record(node), bbs.user_word(users, node), expected_word))
        config_before = config_word(bbs.configs[node])
        bbs.credit(node, granted)
        problem = first_difference(bbs.configs[node], config)
        if problem:
            check.fail("%s: NODE%d/CONFIG.SL2 %s" % (label, node, problem))
        hour, minute = (int(n) for n in start_texts[node].split())
        used = (hour * 60 + minute + granted) % 1440
        day = time.localtime(after if used == minute_of_day(after) else before)
        want = bbsfiles.start_file(
            hour, minute, "",
            grant=(granted, bbs.record(node), config_before, (config_before + granted) & 0xFFFF,
                   user_before, expected_word),
            used=(time.strftime("%Y-%m-%d", day), "%02d:%02d" % (used // 60, used % 60)))
        if read(bbs.start_path(node)) != want:
            check.fail("%s: QUIL%d.DAT is %r, not the grant used up" % (label, node, bytes(read(bbs.start_path(node)))))
    problem = first_difference(bbs.users, users)
    if problem:
        check.fail("%s: USER.SL2 %s" % (label, problem))
        bbs.users = users  # report each corruption once
    if read(bbs.alias_path) != bbs.aliases:
        check.fail("%s: ALIAS.SL2 changed" % label)
    return runs, held, after - before

# ---------------------------------------------------------------- locks


HELPER = r"""
import fcntl, sys, time
path, start, length, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
with open(path, "r+b") as f:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, length, start)
    print("locked %.6f" % time.time(), flush=True)
    time.sleep(seconds)
    released = time.time()
    fcntl.lockf(f, fcntl.LOCK_UN, length, start)
    print("released %.6f" % released, flush=True)
"""


class LockHelper:
    """Another process holding a POSIX write lock (fcntl) on part of a file
    (length 0: the whole file) for some seconds."""

    def __init__(self, path, start, length, seconds):
        self.process = subprocess.Popen([sys.executable, "-c", HELPER, path, str(start), str(length),
                                         str(seconds)], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if not line or line[0] != "locked":
            raise RuntimeError("the lock helper could not lock %s" % path)
        self.locked = float(line[1])

    def while_running(self, runs):
        pass

    def finish(self, check, label):
        line = self.process.stdout.readline().split()
        self.process.wait(timeout=30)
        released = float(line[1]) if line and line[0] == "released" else None
        return self.locked, released

# ------------------------------------------------- the BBS beside them


# The BBS's own process: it holds USER.SL2's header while the nodes open
# the file, then appends a batch of new records and, until told to stop,
# keeps updating the first COUNTER_SIZE bytes of the newest ones and of
# callers' records that END is crediting (their "last seen" counter, a
# field beside the time word), each under a lock on the whole record, as
# the BBS does. Before each update it reads the counter back: anything but what it
# wrote last is an older copy that someone wrote over its update.
BBS_HELPER = r"""
import fcntl, os, select, sys
path, batch_path, header, record_size, size = sys.argv[1:3] + [int(a) for a in sys.argv[3:6]]
positions = [int(p) for p in sys.argv[6].split(",")]
batch = open(batch_path, "rb").read()
fd = os.open(path, os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, header, 0)
print("held", flush=True)
sys.stdin.readline()
appended_at = os.fstat(fd).st_size
os.pwrite(fd, batch, appended_at)
fcntl.lockf(fd, fcntl.LOCK_UN, header, 0)
print("appended %d" % appended_at, flush=True)
last = {p: batch[p - appended_at:p - appended_at + size] if p >= appended_at else os.pread(fd, size, p)
        for p in positions}
counter = {p: int.from_bytes(last[p], "little") for p in positions}
updates = 0
while not select.select([sys.stdin], [], [], 0)[0]:
    for p in positions:
        fcntl.lockf(fd, fcntl.LOCK_EX, record_size, p)
        seen = os.pread(fd, size, p)
        if seen != last[p]:
            print("older %d %d %d" % (p, int.from_bytes(last[p], "little"), int.from_bytes(seen, "little")),
                  flush=True)
        counter[p] = (counter[p] + 1) & 0xFFFFFFFF
        last[p] = counter[p].to_bytes(size, "little")
        os.pwrite(fd, last[p], p)
        fcntl.lockf(fd, fcntl.LOCK_UN, record_size, p)
        updates += 1
for p in positions:
    print("final %d %d" % (p, counter[p]), flush=True)
print("done %d" % updates, flush=True)
"""
COUNTER_SIZE = 4


class BbsWriter:
    """The BBS appending `batch` (record images) past the last record of
    USER.SL2 and updating the records at `updated` (record numbers within
    the batch) while the nodes run."""

    def __init__(self, bbs, batch, updated, scratch):
        self.bbs = bbs
        self.batch = batch
        self.updated = updated
        with open(scratch, "wb") as f:
            f.write(batch)
        positions = ",".join(str(bbs.positions[r]) for r in updated)
        self.process = subprocess.Popen(
            [sys.executable, "-c", BBS_HELPER, bbs.user_path, scratch, str(bbsfiles.HEADER_SIZE),
             str(bbsfiles.USER_RECORD_SIZE), str(COUNTER_SIZE), positions],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().split() != ["held"]:
            raise RuntimeError("the BBS process could not lock USER.SL2's header")
        self.opened_by_all = False
        self.appended_at = None

    def while_running(self, runs):
        """Once every node has USER.SL2 open, the batch goes in."""
        wanted = os.path.realpath(self.bbs.user_path)
        deadline = time.time() + 20
        while time.time() < deadline:
            pending = [run for run in runs if not (run.process and has_open(run.process.pid, wanted))]
            if not pending:
                self.opened_by_all = True
                break
            if any(not run.process or run.process.poll() is not None for run in pending):
                break
            time.sleep(0.001)
        self.process.stdin.write("append\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().split()
        if line[:1] == ["appended"]:
            self.appended_at = int(line[1])

    def finish(self, check, label):
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        older, final, updates = [], {}, 0
        for line in self.process.stdout:
            words = line.split()
            if words[0] == "older":
                older.append(tuple(int(w) for w in words[1:]))
            elif words[0] == "final":
                final[int(words[1])] = int(words[2])
            elif words[0] == "done":
                updates = int(words[1])
        self.process.wait(timeout=30)
        if not self.opened_by_all:
            check.fail("%s: not every node had USER.SL2 open when the BBS appended" % label)
        if self.appended_at != len(self.bbs.users):
            check.fail("%s: the BBS appended at %s, expected %d" % (label, self.appended_at, len(self.bbs.users)))
        self.bbs.users = bytearray(self.bbs.users) + self.batch
        for position, counter in final.items():
            self.bbs.users[position:position + COUNTER_SIZE] = counter.to_bytes(COUNTER_SIZE, "little")
        for position, wrote, found in older[:5]:
            check.reverted += 1
            check.fail("%s: record %d read back by the BBS as its update %d, after its update %d: "
                       "an older copy was written over it" % (
                           label, (position - self.bbs.data_offset) // bbsfiles.USER_RECORD_SIZE + 1,
                           found, wrote))
        check.reverted += max(0, len(older) - 5)
        return updates


def has_open(pid, path):
    """Whether the process holds the file open (Linux's /proc)."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                return True
        except OSError:
            pass
    return False


# ---------------------------------------------------------------- cases


def concurrent_rounds(binary, bbs, env, rounds, stats):
    check = Checker()
    offsets = {node: 4 + node for node in bbs.nodes}   # 5, 6, ... minutes
    durations = []
    overlapped = 0   # rounds in which every node's door was running at one moment
    totals = {node: bbs.user_word(bbs.users, node) for node in bbs.nodes}
    for number in range(rounds):
        keep_clear_of_minute_boundary(3)
        runs, _, seconds = end_round(binary, bbs, offsets, env, check, "round %d" % (number + 1))
        durations.append(seconds)
        if max(run.started for run in runs) < min(run.ended for run in runs):
            overlapped += 1
    users = read(bbs.user_path)
    for node in bbs.nodes:
        granted = (bbs.user_word(users, node) - totals[node]) & 0xFFFF
        least = offsets[node] * rounds
        if not least <= granted <= least + check.straddles:
            check.fail("node %d's caller was granted %d minutes in all, expected %d" % (node, granted, least))
    stats.append("concurrent: %d nodes x %d rounds = %d processes; lost updates %d; rounds with all "
                 "nodes running at once %d; rounds across a minute %d; round %.3f s median, %.3f s max" % (
                     len(bbs.nodes), rounds, len(bbs.nodes) * rounds, check.lost_updates, overlapped,
                     check.straddles, statistics.median(durations), max(durations)))
    return check


def locked_round(binary, bbs, env, stats, name, start, length, waiting_nodes):
    """A helper locks USER.SL2's bytes [start, start + length) for
    LOCK_SECONDS while every node runs END: the nodes that need those
    bytes finish only after the release, the others before it."""
    check = Checker()
    offsets = {node: 4 + node for node in bbs.nodes}
    keep_clear_of_minute_boundary(LOCK_SECONDS + 3)
    runs, held, _ = end_round(binary, bbs, offsets, env, check, name,
                              helper=lambda: LockHelper(bbs.user_path, start, length, LOCK_SECONDS))
    locked, released = held
    if released is None:
        check.fail("%s: the lock helper did not report its release" % name)
        return check
    waits = []
    for run in runs:
        took = run.ended - run.started
        if run.node in waiting_nodes:
            waits.append(took)
            if run.ended < released:
                check.fail("%s: node %d finished %.3f s before the lock was released" % (
                    name, run.node, released - run.ended))
            if took < WAITED_AT_LEAST:
                check.fail("%s: node %d took only %.3f s under a %.1f s lock" % (
                    name, run.node, took, LOCK_SECONDS))
        elif run.ended >= released:
            check.fail("%s: node %d, whose record was not locked, waited for the lock (%.3f s)" % (
                name, run.node, took))
    others = [run.ended - run.started for run in runs if run.node not in waiting_nodes]
    text = "%s: lock held %.3f s; %d waiting nodes took %.3f-%.3f s and all ended after the release" % (
        name, released - locked, len(waits), min(waits), max(waits))
    if others:
        text += "; %d other nodes took at most %.3f s" % (len(others), max(others))
    stats.append(text)
    return check


def bbs_rounds(binary, bbs, env, rounds, stats):
    """Each round the BBS appends a caller for every even node, each
    followed by a record of its own, and keeps updating its own while every
    node runs END: the even nodes opened USER.SL2 before their caller was
    in it. It updates another field of the odd nodes' callers too, between
    END's read of the record and its write: the change survives."""
    check = Checker()
    offsets = {node: 4 + node for node in bbs.nodes}
    movers = [node for node in bbs.nodes if node % 2 == 0]
    changed = [bbs.record(node) for node in bbs.nodes if node % 2 == 1]
    updates = []
    scratch = os.path.join(bbs.root, "batch.bin")
    for number in range(rounds):
        records = bbs.add_records(2 * len(movers))
        callers, own = records[0::2], records[1::2]
        images = []
        for i in range(len(movers)):
            images += [3000 + 50 * number + i, bbsfiles.pattern(bbsfiles.USER_RECORD_SIZE, 300 + 10 * number + i)]
        images = bbsfiles.parse_record_file(bbsfiles.make_record_file(images, seed=400 + number))[2]
        for node, record in zip(movers, callers):
            bbs.move_caller(node, record)
        batch = bytearray(b"".join(images))
        for record in own:   # the BBS's counters start at 0
            at = (record - records[0]) * bbsfiles.USER_RECORD_SIZE
            batch[at:at + COUNTER_SIZE] = bytes(COUNTER_SIZE)
        keep_clear_of_minute_boundary(3)
        _, done, _ = end_round(binary, bbs, offsets, env, check, "BBS round %d" % (number + 1),
                               helper=lambda: BbsWriter(bbs, batch, own + changed, scratch))
        updates.append(done)
    stats.append("BBS beside the nodes: %d rounds of %d new callers, %d records of its own and %d callers' "
                 "records updated %d-%d times a round; older copies read back by the BBS %d; grants lost %d" % (
                     rounds, len(movers), len(movers), len(changed), min(updates), max(updates), check.reverted,
                     check.lost_updates))
    return check


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "host", "quillmark"))
    parser.add_argument("--nodes", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--bbs-rounds", type=int, default=6)
    parser.add_argument("--keep", action="store_true", help="keep the BBS directory")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)  # the nodes run in their own directories

    if not os.access(args.binary, os.X_OK):
        print("no door binary at %s: run `make host` first" % args.binary)
        print("0 passed, 1 failed")
        return 1

    root = tempfile.mkdtemp(prefix="quillmark-nodes-")
    env = dict(os.environ, QUILMARK_ROOT=root)
    env.pop("SLBBS", None)
    bbs = Bbs(root, args.nodes)
    callers = bbs.positions[bbs.record(bbs.nodes[0])]
    callers_length = bbsfiles.USER_RECORD_SIZE * len(bbs.nodes)
    cases = [
        ("concurrent END rounds", lambda s: concurrent_rounds(args.binary, bbs, env, args.rounds, s)),
        ("whole USER.SL2 locked", lambda s: locked_round(
            args.binary, bbs, env, s, "whole file locked", 0, 0, set(bbs.nodes))),
        ("callers' records locked", lambda s: locked_round(
            args.binary, bbs, env, s, "callers' records locked", callers, callers_length, set(bbs.nodes))),
        ("one caller's record locked", lambda s: locked_round(
            args.binary, bbs, env, s, "node 1's record locked", bbs.positions[bbs.record(1)],
            bbsfiles.USER_RECORD_SIZE, {1})),
        ("new callers appended by the BBS", lambda s: bbs_rounds(args.binary, bbs, env, args.bbs_rounds, s)),
    ]
    if args.only:
        cases = [case for case in cases if args.only in case[0]]
    passed = failed = 0
    stats = []
    try:
        for name, case in cases:
            began = time.time()
            check = case(stats)
            if check.failures:
                failed += 1
                print("FAIL %s (%.1f s)" % (name, time.time() - began))
                for text in check.failures[:20]:
                    print("     " + text)
            else:
                passed += 1
                print("ok   %s (%.1f s)" % (name, time.time() - began))
    finally:
        if args.keep:
            print("BBS kept in %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    for text in stats:
        print("     " + text)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
