"""Sample SLBBS data files for the end-to-end tests and the demo.

The files are built and read by tools/bbsfile, the command of the sample
library every test builds its BBS files with (tools/bbs_sample); this module
runs it from the host build (BUILD/host/tools/bbsfile, or the program the
environment variable BBSFILE names).  CONFIG.SL2 is one record; USER.SL2 and
ALIAS.SL2 are headered record files, records numbered from 1.  Every byte
the door does not own holds a repeatable pattern, so a test can tell that
the door carried it through untouched.
"""

import os
import subprocess
import struct

import build_paths

TOOL = os.path.abspath(os.environ.get("BBSFILE") or os.path.join(build_paths.HOST, "tools", "bbsfile"))


def _run(args, data=None):
    """bbsfile's standard output for these arguments; `data` is its input."""
    if not os.access(TOOL, os.X_OK):
        raise RuntimeError("%s is not built: run `make host` first" % TOOL)
    done = subprocess.run([TOOL] + [str(a) for a in args], input=data, capture_output=True)
    if done.returncode != 0:
        raise ValueError(done.stderr.decode(errors="replace").strip().splitlines()[0])
    return done.stdout


def _lines(args, data=None):
    """bbsfile's NAME VALUE lines, as pairs of strings."""
    return [line.partition(" ")[::2] for line in _run(args, data).decode().splitlines()]


_LAYOUT = {name: int(value) for name, value in _lines(["layout"])}
CONFIG_SIZE = _LAYOUT["CONFIG_SIZE"]
CONFIG_TIME_WORD_OFFSET = _LAYOUT["CONFIG_TIME_WORD_OFFSET"]
DATA_PATH_CAPACITY = _LAYOUT["DATA_PATH_CAPACITY"]
HEADER_SIZE = _LAYOUT["HEADER_SIZE"]
USER_RECORD_SIZE = _LAYOUT["USER_RECORD_SIZE"]
USER_TIME_WORD = _LAYOUT["USER_TIME_WORD"]   # offset of the caller's time word in a user record

# make_config's arguments and with_config_field's names: bbsfile's options.
_CONFIG_OPTIONS = {"node": "--node", "version": "--version", "user_record": "--user-record",
                   "time_word": "--time-word", "delay_method": "--delay-method",
                   "event_pending": "--event"}


def pattern(length, seed=1):
    """Repeatable filler bytes, the same on every run."""
    return _run(["pattern", "-", "--size", length, "--seed", seed])


def _config_options(fields):
    out = []
    for name, value in fields.items():
        out += [_CONFIG_OPTIONS[name], value]
    return out


def make_config(node=1, version=200, data_path="C:\\SLBBS\\DATA\\", user_record=1,
                time_word=60, delay_method=1, event_pending=0, size=CONFIG_SIZE, seed=1):
    """A CONFIG.SL2 image.  `size` other than CONFIG_SIZE cuts or pads the
    record (with more pattern bytes) to make a file the BBS's CONFIG program
    would not have written."""
    fields = dict(node=node, version=version, user_record=user_record, time_word=time_word,
                  delay_method=delay_method, event_pending=event_pending)
    return _run(["config", "-", "--data-path", data_path, "--size", size, "--seed", seed]
                + _config_options(fields))


def parse_config(data):
    """The door's fields of a CONFIG.SL2 image, as a dict."""
    fields = dict(_lines(["read", "config", "-"], data))
    out = {name: int(fields[name]) for name in _CONFIG_OPTIONS}
    out["data_path"] = bytes.fromhex(fields["data_path"]).decode("cp437")
    return out


def with_config_field(data, name, value):
    """A copy of a CONFIG.SL2 image with one field changed."""
    return _run(["config", "-", "--from", "-"] + _config_options({name: value}), data)


def make_record_file(records, record_size=USER_RECORD_SIZE, data_offset=HEADER_SIZE, seed=100):
    """A headered record file (USER.SL2 or ALIAS.SL2).

    `records` is a list of record images (bytes of `record_size`) or of ints,
    each int standing for a user record with that time word.  The header's
    uninterpreted bytes and any gap between header and record 1 hold pattern
    bytes."""
    args = ["records", "-", "--records", len(records), "--record-size", record_size,
            "--data-offset", data_offset, "--seed", seed]
    for n, record in enumerate(records, start=1):
        if isinstance(record, int):
            args += ["--time-word", "%d=%d" % (n, record)]
        else:
            args += ["--record", "%d=%s" % (n, bytes(record).hex())]
    return _run(args)


def _geometry(data):
    """(record_size, data_offset, [the position of each whole record])."""
    fields = _lines(["read", "records", "-"], data)
    head = dict(fields[:3])
    positions = [int(value.split()[1]) for name, value in fields[3:]]
    return int(head["record_size"]), int(head["data_offset"]), positions


def parse_record_file(data):
    """(record_size, data_offset, [record images]) of a headered record file."""
    record_size, data_offset, positions = _geometry(data)
    return record_size, data_offset, [data[pos:pos + record_size] for pos in positions]


def _whole_record(data, n):
    """(position, size) of whole record n (from 1)."""
    record_size, _, positions = _geometry(data)
    if not 1 <= n <= len(positions):
        raise IndexError("no whole record %d in a file of %d" % (n, len(positions)))
    return positions[n - 1], record_size


def record_position(data, n):
    """The byte position of record n (from 1) of a headered record file."""
    return _whole_record(data, n)[0]


def record_of(data, n):
    """Record n (from 1) of a headered record file."""
    position, record_size = _whole_record(data, n)
    return data[position:position + record_size]


def user_time_word(record):
    return struct.unpack_from("<H", record, USER_TIME_WORD)[0]


def with_user_time_word(data, n, value):
    """A copy of a USER.SL2 image whose record n (from 1) has its time word
    set to value; the bytes around it stay as they are."""
    return _run(["records", "-", "--from", "-", "--time-word", "%d=%d" % (n, value)], data)


def with_header(data, record_size=None, data_offset=None):
    """A copy of a headered record file with its header's record size or
    data offset changed and every other byte left where it was."""
    args = ["records", "-", "--from", "-"]
    if record_size is not None:
        args += ["--record-size", record_size]
    if data_offset is not None:
        args += ["--data-offset", data_offset]
    return _run(args, data)


# A node of a small BBS for the END tests: CONFIG.SL2 of node 3 in the
# node's directory, the caller on record 2 of a three-user USER.SL2 in the
# data directory beside it, ALIAS.SL2 with two alias records.
NODE = 3
CALLER = 2
CONFIG_TIME_WORD = 60
USER_TIME_WORDS = (110, 220, 330)
USERS = make_record_file(list(USER_TIME_WORDS))
ALIASES = make_record_file([pattern(USER_RECORD_SIZE, 7), pattern(USER_RECORD_SIZE, 8)], seed=200)


def node_files(dos_dir, data_path="{DIR}\\DATA\\", data_dir="DATA\\", users=USERS,
               aliases=ALIASES, start=None, extra=None, **config_fields):
    """The files of one node's scenario directory, as {name: bytes}.

    dos_dir: the scenario's DOS directory (C:\\Snn), which "{DIR}" in
    data_path stands for.  data_dir: where USER.SL2 and ALIAS.SL2 lie,
    relative to the scenario directory.  users, aliases: the images, None
    for a missing file.  start: the start-time file QUIL3.DAT, None for
    none.  extra: more files.  config_fields: make_config's arguments."""
    fields = dict(node=NODE, user_record=CALLER, time_word=CONFIG_TIME_WORD)
    fields.update(config_fields)
    files = {"CONFIG.SL2": make_config(data_path=data_path.replace("{DIR}", dos_dir), **fields)}
    if users is not None:
        files[data_dir + "USER.SL2"] = users
    if aliases is not None:
        files[data_dir + "ALIAS.SL2"] = aliases
    if start is not None:
        files["QUIL%d.DAT" % fields["node"]] = start
    files.update(extra or {})
    return files


# The node's start-time file QUIL<node>.DAT as the door writes it, built
# here on its own from the form the manual gives: the hour, the minute and
# the date, the grant END has under way and the mark that the start time
# was used up (each of the last two ending with a check over the start
# lines and itself), spaces up to the fixed size and a line end.
START_FILE_SIZE = 160
DAY = "2026-12-22"        # the date the tests' BEGIN runs on
NEXT_DAY = "2026-12-23"


def _with_check(start_lines, text):
    check = 0
    for c in (start_lines + text).encode("ascii"):
        check = (check * 33 + c) & 0xFFFF
    return "%s check %d" % (text, check)


def start_file(hour, minute, date=DAY, grant=None, used=None, log=-1):
    """The start-time file's bytes.  date: "YYYY-MM-DD", or "" for an
    undated start (an older Quillmark's file, rewritten by END).  grant:
    (minutes, record, config before, config after, user before, user
    after).  used: ("YYYY-MM-DD", "HH:MM") of the END that used it up.
    log: the QUILLOG log's size when the grant was made, -1 for no log."""
    lines = "%d\r\n%d\r\n%s\r\n" % (hour, minute, date)
    text = lines
    if grant is not None:
        text += _with_check(lines, "grant %d record %d config %d>%d user %d>%d log %d" % (tuple(grant) + (log,)))
    text += "\r\n"
    if used is not None:
        text += _with_check(lines, "used %s %s" % used)
    text += "\r\n"
    text += " " * (START_FILE_SIZE - 2 - len(text))
    return (text + "\r\n").encode("ascii")


def after_grant(files, minutes, used, start=None, node=NODE, record=CALLER,
                config_name="CONFIG.SL2", user_file="DATA\\USER.SL2", log=-1):
    """A node's files ({name: bytes}, as node_files gives them) after an
    END that granted `minutes` and used the start time up at used
    (("YYYY-MM-DD", "HH:MM")).  start: (hour, minute) of the BEGIN that
    wrote the start time on DAY in the scenario; None when the files hold
    an undated start-time file of two lines, as an older Quillmark wrote."""
    want = dict(files)
    config_word = parse_config(files[config_name])["time_word"]
    config_after = min(config_word + minutes, 0xFFFF)
    want[config_name] = with_config_field(files[config_name], "time_word", config_after)
    user_word = user_after = 0
    users = files[user_file]
    if parse_record_file(users)[0] >= USER_TIME_WORD + 2:
        user_word = user_time_word(record_of(users, record))
        user_after = min(user_word + minutes, 0xFFFF)
        want[user_file] = with_user_time_word(users, record, user_after)
    name = "QUIL%d.DAT" % node
    if start is None:
        hour, minute = (int(line) for line in files[name].split()[:2])
        date = ""
    else:
        (hour, minute), date = start, DAY
    want[name] = start_file(hour, minute, date, (minutes, record, config_word, config_after, user_word,
                                                 user_after), used, log)
    return want
