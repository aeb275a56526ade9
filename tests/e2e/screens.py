"""`make screens`: pictures of every screen the door can show, for the docs.

Runs the real QUILMARK.COM in DOSBox once for each screen (all in one
start), keeps what each run left on the screen in docs/screens/screens.json
(text and colours of the rows the door wrote, its exit code and standard
output) and draws docs/screens/<name>.png from that record.  The same door
gives the same files, byte for byte; tests/e2e/test_screens.py fails when
the door's screens no longer match the record.

    python3 tests/e2e/screens.py --com build/QUILMARK.COM --tools build/dostools
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsfiles as bbs  # noqa: E402
import harness as h  # noqa: E402
import screen_render as sr  # noqa: E402
from harness import DIRECTORY, Scenario, raw, run, setclk, setdate  # noqa: E402

OUT_DIR = os.path.join(h.REPO, "docs", "screens")
RECORD = "screens.json"
START = b"10\r\n50\r\n"
NO_PAUSE = 3          # delay method without the pause after an I/O error
SLBBS_DATA = "C:\\SLBBS\\DATA\\"


# The log of REPORT's picture: grants of three callers over two days,
# refusals, an error and a line a power cut left as NUL bytes.
REPORT_LOG = (
    b"2026-12-21 10:50:02 node 1 BEGIN done\r\n"
    b"2026-12-21 11:05:30 node 1 END granted 15 record 2 config 100>115 user 22>37\r\n"
    b"2026-12-21 11:20:00 node 2 END granted 60 of 95 record 7 config 0>60 user 5>65\r\n"
    b"2026-12-21 13:02:11 node 1 END granted 32 record 2 config 115>147 user 37>69\r\n"
    b"2026-12-21 13:40:00 node 2 END exit 0: Sorry, time not granted due to an upcoming event.\r\n"
    + b"\0" * 48 + b"\r\n"
    b"2026-12-22 09:12:45 node 1 END granted 41 record 12 config 147>188 user 300>341\r\n"
    b"2026-12-22 09:30:00 node 2 END exit 0: You must call Quillmark with the BEGIN parameter before you call it\r\n"
    b"2026-12-22 10:01:00 node 2 END exit 2: READ Error 33 on file C:\\SLBBS\\DATA\\USER.SL2 I/O error 33\r\n"
    b"2026-12-22 10:15:00 node 1 END granted 20 record 7 config 188>208 user 65>85\r\n")


def node(dos_dir, **options):
    return bbs.node_files(dos_dir, **dict(dict(delay_method=NO_PAUSE), **options))


def end_at(clock):
    return [setclk(clock), run("R1", "END")]


def begin_at(clock):
    return [setclk(clock), run("R1", "BEGIN")]


# (picture name, what the sysop did, the node's files (given the scenario's
# directory), steps; the last run is the one pictured).  The order fixes
# each scenario's directory, so the same door shows the same screens.
PICTURES = [
    ("banner", "QUILMARK BEGIN: the banner, the start time written",
     lambda d: node(d), begin_at("10:50")),
    ("end-granted", "QUILMARK END after BEGIN: 15 minutes given back",
     lambda d: node(d), [setclk("10:50"), run("B1", "BEGIN")] + end_at("11:05")),
    ("no-config", "QUILMARK BEGIN without a CONFIG.SL2 it can open",
     lambda d: {"DATA": DIRECTORY}, begin_at("10:50")),
    ("version-mismatch", "QUILMARK BEGIN with a CONFIG.SL2 of version 199",
     lambda d: node(d, version=199), begin_at("10:50")),
    ("begin-first", "QUILMARK END without a BEGIN before it",
     lambda d: node(d), end_at("11:05")),
    ("event-pending", "QUILMARK END while the BBS has an event due",
     lambda d: node(d, start=START, event_pending=1), end_at("11:05")),
    ("clock-behind", "QUILMARK END after the clock was set back from 10:50 to 10:40",
     lambda d: node(d), [setclk("10:50"), run("B1", "BEGIN")] + end_at("10:40")),
    ("help", "QUILMARK /?: the keywords",
     lambda d: node(d), [run("R1", "/?")]),
    ("user-not-opened", "QUILMARK END without USER.SL2 in the data directory",
     lambda d: node(d, start=START, users=None, aliases=None, extra={"DATA": DIRECTORY}),
     end_at("11:05")),
    # The BBS's data directory at its usual place, C:\SLBBS\DATA\, as the
    # report names it; the caller's record 4 lies past the end of USER.SL2.
    ("read-error-100", "QUILMARK END on a USER.SL2 that ends before the caller's record",
     lambda d: node(d, start=START, user_record=4, data_path=SLBBS_DATA),
     [raw("MD C:\\SLBBS", "MD C:\\SLBBS\\DATA", "COPY DATA\\*.SL2 C:\\SLBBS\\DATA > NUL")]
     + end_at("11:05")),
    ("runtime-error-106", "QUILMARK END on a start-time file that holds no numbers",
     lambda d: node(d, start=b"abc\r\n"), end_at("11:05")),
    ("check", "QUILMARK CHECK after BEGIN: what END would do, nothing written",
     lambda d: node(d, delay_method=1), [setdate(bbs.DAY), setclk("10:50"), run("B1", "BEGIN"), setclk("11:05:20"),
                                         run("R1", "CHECK")]),
    ("unknown-keyword", "QUILMARK BEGN: a keyword mistyped, exit code 11",
     lambda d: node(d), [run("R1", "BEGN")]),
    ("check-quilmax", "QUILMARK CHECK with SET QUILMAX=60 after a stay of 95 minutes",
     lambda d: node(d, delay_method=1, start=b"9\r\n30\r\n"),
     [raw("SET QUILMAX=60"), setclk("11:05:20"), run("R1", "CHECK"), raw("SET QUILMAX=")]),
    ("report", "QUILMARK REPORT on a log of two days",
     lambda d: node(d, extra={"QUIL.LOG": REPORT_LOG}),
     [raw("SET QUILLOG={DIR}\\QUIL.LOG"), run("R1", "REPORT"), raw("SET QUILLOG=")]),
]

PICTURED_RUN = "R1"
RUNTIME_ERROR_PLACE = re.compile(r"\b[0-9A-F]{4}:[0-9A-F]{4}\b")


# Each run starts from the shell's own screen, in its normal colour (the
# door takes its normal colour from the screen it finds).
SHELL_SCREEN = raw("CLS")


def scenarios():
    return [Scenario(name, files=files(h.dos_dir(i + 1)), steps=[SHELL_SCREEN] + steps)
            for i, (name, _, files, steps) in enumerate(PICTURES)]


# ---------------------------------------------------------------- the record

def attr_runs(attrs):
    """A row's 80 attributes as "0D*62 07*18" (hex attribute * cells)."""
    runs = []
    for a in attrs:
        if runs and runs[-1][0] == a:
            runs[-1][1] += 1
        else:
            runs.append([a, 1])
    return " ".join("%02X*%d" % (a, n) for a, n in runs)


def attrs_of_runs(text):
    out = []
    for part in text.split():
        a, n = part.split("*")
        out += [int(a, 16)] * int(n)
    return out


def screen_record(name, what, r):
    """What one run showed: the rows the door wrote (text right-stripped,
    attributes of all 80 cells), exit code, standard output lines."""
    rows = [{"text": bytes(r.chars[i]).decode("cp437").rstrip(" "),
             "attrs": attr_runs(r.attrs[i])} for i in sr.written_rows(r.chars)]
    return {"name": name, "what": what, "exit_code": r.exit_code, "rows": rows,
            "stdout": [l for l in r.stdout.split("\r\n") if l]}


def records_of(batch):
    return [screen_record(name, what, batch[name].run(PICTURED_RUN))
            for name, what, _, _ in PICTURES]


def comparable(record):
    """A record without the program address of a runtime error, which moves
    whenever the door's code does; the message and its number stay."""
    out = dict(record)
    out["stdout"] = [RUNTIME_ERROR_PLACE.sub("SSSS:OOOO", l) for l in record["stdout"]]
    return out


def record_text(records):
    return json.dumps(records, indent=1, ensure_ascii=False) + "\n"


def read_records(out_dir=OUT_DIR):
    with open(os.path.join(out_dir, RECORD), encoding="utf-8") as f:
        return json.load(f)


def picture(glyphs, record):
    """The PNG of a record, drawn cell by cell."""
    columns = 80
    chars = [row["text"].encode("cp437").ljust(columns) for row in record["rows"]]
    attrs = [attrs_of_runs(row["attrs"]) for row in record["rows"]]
    return sr.screen_png(glyphs, chars, attrs, range(len(chars)), record["stdout"])


def write_all(records, out_dir=OUT_DIR, glyphs=None):
    """Writes the record and every picture; returns {file name: size}."""
    glyphs = glyphs or sr.load_font()
    os.makedirs(out_dir, exist_ok=True)
    sizes = {}
    for record in records:
        name = record["name"] + ".png"
        data = picture(glyphs, record)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        sizes[name] = len(data)
    text = record_text(records).encode("utf-8")
    with open(os.path.join(out_dir, RECORD), "wb") as f:
        f.write(text)
    sizes[RECORD] = len(text)
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--com", default=h.DEFAULT_COM)
    parser.add_argument("--tools", default=h.DEFAULT_TOOLS)
    parser.add_argument("--out", default=OUT_DIR)
    options = parser.parse_args()
    glyphs = sr.load_font()
    batch = h.Batch(scenarios(), com=options.com, tools=options.tools, label="screens").run()
    for name, _, _, _ in PICTURES:
        res = batch[name]
        if res.failed_steps or not res.completed or PICTURED_RUN not in res.runs:
            print("screens: scenario %s did not run as planned: %r %r"
                  % (name, res.failed_steps, res.missing), file=sys.stderr)
            return 1
    sizes = write_all(records_of(batch), options.out, glyphs)
    for name in sorted(sizes):
        print("%-32s %6d bytes" % (os.path.relpath(os.path.join(options.out, name)), sizes[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
