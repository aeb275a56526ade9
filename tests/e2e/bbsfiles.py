"""Sample SLBBS data files for the end-to-end tests.

CONFIG.SL2 is one 6858-byte record; USER.SL2 and ALIAS.SL2 are headered
record files (12-byte header, records numbered from 1).  Every byte the door
does not own is filled with a deterministic pseudo-random pattern, so a test
can tell that the door carried it through untouched.  Integers are
little-endian.
"""

import struct

CONFIG_SIZE = 6858

# Fields of the CONFIG.SL2 record the door reads or changes:
# name -> (offset, struct format).
CONFIG_FIELDS = {
    "node": (57, "<h"),
    "version": (61, "<h"),
    "user_record": (616, "<i"),
    "time_word": (695, "<H"),
    "delay_method": (816, "<B"),
    "event_pending": (1166, "<B"),
}
DATA_PATH_OFFSET = 155   # length byte, then up to 45 characters
DATA_PATH_CAPACITY = 45

HEADER_SIZE = 12
USER_TIME_WORD = 218     # offset of the caller's time word in a user record
USER_RECORD_SIZE = 256


def pattern(length, seed=1):
    """Deterministic filler bytes (xorshift32), the same on every run."""
    x = (seed * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF or 1
    out = bytearray(length)
    for i in range(length):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x & 0xFF
    return out


def make_config(node=1, version=200, data_path="C:\\SLBBS\\DATA\\", user_record=1,
                time_word=60, delay_method=1, event_pending=0, size=CONFIG_SIZE, seed=1):
    """A CONFIG.SL2 image.  `size` other than 6858 cuts or pads the record
    (with more pattern bytes) to make a file the BBS's CONFIG program would
    not have written."""
    rec = pattern(max(size, CONFIG_SIZE), seed)
    values = dict(node=node, version=version, user_record=user_record, time_word=time_word,
                  delay_method=delay_method, event_pending=event_pending)
    for name, (offset, fmt) in CONFIG_FIELDS.items():
        struct.pack_into(fmt, rec, offset, values[name])
    path = data_path.encode("ascii")
    if len(path) > DATA_PATH_CAPACITY:
        raise ValueError("DataPath holds at most 45 characters")
    rec[DATA_PATH_OFFSET] = len(path)
    rec[DATA_PATH_OFFSET + 1:DATA_PATH_OFFSET + 1 + len(path)] = path
    return bytes(rec[:size])


def parse_config(data):
    """The door's fields of a CONFIG.SL2 image, as a dict."""
    fields = {name: struct.unpack_from(fmt, data, offset)[0]
              for name, (offset, fmt) in CONFIG_FIELDS.items()}
    n = min(data[DATA_PATH_OFFSET], DATA_PATH_CAPACITY)
    fields["data_path"] = data[DATA_PATH_OFFSET + 1:DATA_PATH_OFFSET + 1 + n].decode("cp437")
    return fields


def with_config_field(data, name, value):
    """A copy of a CONFIG.SL2 image with one field changed."""
    rec = bytearray(data)
    offset, fmt = CONFIG_FIELDS[name]
    struct.pack_into(fmt, rec, offset, value)
    return bytes(rec)


def make_user_record(time_word=0, size=USER_RECORD_SIZE, seed=1):
    """One USER.SL2 record: pattern bytes with the caller's time word set."""
    rec = pattern(size, seed)
    if size >= USER_TIME_WORD + 2:
        struct.pack_into("<H", rec, USER_TIME_WORD, time_word)
    return bytes(rec)


def make_record_file(records, record_size=USER_RECORD_SIZE, data_offset=HEADER_SIZE,
                     seed=100):
    """A headered record file (USER.SL2 or ALIAS.SL2).

    `records` is a list of record images (bytes of `record_size`) or of ints,
    each int standing for a user record with that time word.  The header's
    uninterpreted bytes and any gap between header and record 1 hold pattern
    bytes."""
    head = pattern(max(data_offset, HEADER_SIZE), seed)
    struct.pack_into("<H", head, 2, record_size)
    struct.pack_into("<i", head, 4, data_offset)
    out = bytearray(head[:data_offset]) if data_offset >= HEADER_SIZE else bytearray(head)
    for i, rec in enumerate(records, start=1):
        if isinstance(rec, int):
            rec = make_user_record(rec, record_size, seed=seed + i)
        if len(rec) != record_size:
            raise ValueError("record %d is %d bytes, not %d" % (i, len(rec), record_size))
        out[data_offset + (i - 1) * record_size:] = rec
    return bytes(out)


def parse_record_file(data):
    """(record_size, data_offset, [record images]) of a headered record file."""
    record_size, data_offset = struct.unpack_from("<Hi", data, 2)
    records = []
    if record_size:
        pos = data_offset
        while pos + record_size <= len(data):
            records.append(data[pos:pos + record_size])
            pos += record_size
    return record_size, data_offset, records


def record_of(data, n):
    """Record n (from 1) of a headered record file."""
    record_size, data_offset = struct.unpack_from("<Hi", data, 2)
    pos = data_offset + (n - 1) * record_size
    return data[pos:pos + record_size]


def user_time_word(record):
    return struct.unpack_from("<H", record, USER_TIME_WORD)[0]


def with_user_time_word(data, n, value):
    """A copy of a USER.SL2 image whose record n (from 1) has its time word
    set to value; the bytes around it stay as they are."""
    record_size, data_offset = struct.unpack_from("<Hi", data, 2)
    if record_size < USER_TIME_WORD + 2:
        raise ValueError("a record of %d bytes holds no time word" % record_size)
    out = bytearray(data)
    struct.pack_into("<H", out, data_offset + (n - 1) * record_size + USER_TIME_WORD, value)
    return bytes(out)


def with_header(data, record_size=None, data_offset=None):
    """A copy of a headered record file with its header's record size or
    data offset changed and every other byte left where it was."""
    out = bytearray(data)
    if record_size is not None:
        struct.pack_into("<H", out, 2, record_size)
    if data_offset is not None:
        struct.pack_into("<i", out, 4, data_offset)
    return bytes(out)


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
