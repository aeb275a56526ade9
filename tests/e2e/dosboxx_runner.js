// Runs C:\RUN.BAT once in DOSBox-X (the npm package `emulators`, run by
// Node) on a host directory that becomes drive C:, and leaves the drive's
// files in that directory as DOS left them.
//
//   node dosboxx_runner.js DIST CONF DRIVE SECONDS ATTRIBUTES
//
// DIST is the package's dist/ folder, CONF the DOSBox-X settings (the
// runner adds the [autoexec]), DRIVE the host directory, SECONDS the
// longest the batch may take, ATTRIBUTES a JSON object {"SUB/NAME.EXT":
// "R", "H" or "RH"}.  Exit status: 0 the batch wrote its end marker and the
// drive is written back; 3 it did not within SECONDS; 4 the emulator failed
// (the drive is written back as it left it).  Everything the emulator said
// is on standard output, and the status again on its last line.
//
// What travels: only files go in (the batch makes empty directories with
// MD).  The batch's first line writes START_MARKER and its last line
// END_MARKER; nothing signals the end of a batch, so the runner polls for
// that file.  The package's calls give no modification times, so they are
// read from the emulator's own file system: a file older than the start
// marker with the bytes it came with was not written during the run and
// keeps its host file as it was (a create that only truncates leaves the
// emulator's time alone, hence the bytes).
//
// Attributes: the shell's ATTRIB crashes the emulator now and then, so the
// runner sets them the way DOSBox-X keeps them on a directory drive: a
// read-only file has no write permission, a hidden one has a sidecar file
// HIDDEN_PREFIX + its name beside it.

"use strict";
const fs = require("fs");
const path = require("path");

const START_MARKER = "STARTED.TXT";
const HIDDEN_PREFIX = ".DBLOCALFILE_ATR_";
const END_MARKER = "ENDED.TXT";
const POLL_MS = 20;
const EXIT_TIMED_OUT = 3, EXIT_FAILED = 4;
const STATUS_PREFIX = "runner status ";   // the log's last line, with the exit status

const [dist, confPath, drive, seconds, attributesJson] = process.argv.slice(2);
const attributes = JSON.parse(attributesJson || "{}");
const log = [];
const started = Date.now();

function say(text) {
  log.push(((Date.now() - started) / 1000).toFixed(2) + " " + text);
}

let emulatorFS = null;   // once the emulator runs
let finished = false;

function finish(status, why) {
  if (finished) return;
  finished = true;
  if (why) say(why);
  if (status !== 0 && emulatorFS) {
    // What the batch got done shows where it stopped.
    try {
      writeDrive();
      say("drive written back as the emulator left it");
    } catch (e) {
      say("drive not written back: " + e);
    }
  }
  say(STATUS_PREFIX + status);
  process.stdout.write(log.join("\n") + "\n", () => process.exit(status));
}

// Every file below `dir` as {path: "SUB/NAME.EXT", contents}.
function driveFiles(dir, prefix = "") {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    const rel = prefix + entry.name;
    if (entry.isDirectory()) out.push(...driveFiles(full, rel + "/"));
    // A small Buffer is a view into Node's shared pool, and the package
    // sends the whole pool: give each file an array of its own.
    else out.push({ path: rel, contents: new Uint8Array(fs.readFileSync(full)) });
  }
  return out;
}

// The drive as the emulator holds it: {"SUB": null (directory), "SUB/A.TXT": {data, mtime}}.
function emulatorDrive(FS, dir, prefix = "", out = {}) {
  for (const name of FS.readdir(dir)) {
    if (name === "." || name === ".." || (prefix === "" && name === ".jsdos")) continue;
    if (name.startsWith(HIDDEN_PREFIX)) continue;
    const full = dir + "/" + name, rel = prefix + name;
    const stat = FS.stat(full);
    if (FS.isDir(stat.mode)) {
      out[rel] = null;
      emulatorDrive(FS, full, rel + "/", out);
    } else {
      out[rel] = { data: FS.readFile(full), mtime: stat.mtime.getTime() };
    }
  }
  return out;
}

function hostEntries(dir, prefix = "", out = new Map()) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    out.set(rel, entry.isDirectory());
    if (entry.isDirectory()) hostEntries(path.join(dir, entry.name), rel + "/", out);
  }
  return out;
}

function sameBytes(file, data) {
  return Buffer.compare(fs.readFileSync(file), Buffer.from(data.buffer, data.byteOffset, data.length)) === 0;
}

// Makes the host directory what the emulator's drive is; files the run did
// not write stay untouched, so their modification times survive.
function writeBack(tree, runStart) {
  const host = hostEntries(drive);
  const gone = [...host.keys()].filter(rel => !(rel in tree)).sort().reverse();
  for (const rel of gone) fs.rmSync(path.join(drive, rel), { recursive: true, force: true });
  for (const rel of Object.keys(tree).sort()) {
    const full = path.join(drive, rel);
    const node = tree[rel];
    if (host.has(rel) && host.get(rel) !== (node === null)) {   // a file became a directory or back
      fs.rmSync(full, { recursive: true, force: true });
      host.delete(rel);
    }
    if (node === null) {
      if (host.get(rel) !== true) fs.mkdirSync(full, { recursive: true });
    } else if (!host.has(rel) || node.mtime >= runStart || !sameBytes(full, node.data)) {
      fs.writeFileSync(full, node.data);
    }
  }
}

async function main() {
  require(path.join(dist, "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = dist.endsWith("/") ? dist : dist + "/";
  const conf = fs.readFileSync(confPath, "utf8") +
      "\n[autoexec]\nmount c .\nc:\nRUN.BAT\n";
  const files = driveFiles(drive);
  say("drive C: " + files.length + " files");
  for (const [file, attrs] of Object.entries(attributes)) {
    if (attrs.includes("H")) {
      const dir = path.posix.dirname(file);
      files.push({ path: (dir === "." ? "" : dir + "/") + HIDDEN_PREFIX + path.posix.basename(file),
                   contents: new Uint8Array(0) });
    }
  }
  const ci = await emulators.dosboxXNode([{ dosboxConf: conf, jsdosConf: { version: "8" } }, ...files]);
  say("emulator started");
  const events = ci.events();
  events.onStdout(text => say("stdout: " + text.trimEnd()));
  events.onMessage((type, ...args) => say(type + ": " + args.join(" ")));
  events.onExit(() => finish(EXIT_FAILED, "emulator failure: it ended before the batch did"));
  // The direct mode hands the Emscripten module over the transport: its
  // file system is where the modification times are.
  const FS = ci.transport && ci.transport.module && ci.transport.module.FS;
  if (!FS) return finish(EXIT_FAILED, "emulator failure: its file system is not reachable");
  emulatorFS = FS;
  for (const [file, attrs] of Object.entries(attributes)) {
    if (attrs.includes("R")) FS.chmod(file, 0o444);
  }
  const attributesSet = Date.now();

  while (!FS.readdir(FS.cwd()).includes(END_MARKER))
    await new Promise(resolve => setTimeout(resolve, POLL_MS));
  say("batch ended");
  ci.pause();
  // The emulator boots for about a second before the batch starts: the
  // attributes were there in time unless the start marker says otherwise.
  if (FS.stat(START_MARKER).mtime.getTime() <= attributesSet)
    return finish(EXIT_FAILED, "the batch started before the read-only attributes were set");
  writeDrive();
  say("drive written back");
  finish(0);
}

function writeDrive() {
  const tree = emulatorDrive(emulatorFS, emulatorFS.cwd());
  const start = tree[START_MARKER];
  delete tree[START_MARKER];
  // Without the start marker the batch never began: nothing was written.
  writeBack(tree, start ? start.mtime : Infinity);
}

// A hang that still lets Node run ends here; one that stops Node is the
// caller's to kill.
setTimeout(() => finish(EXIT_TIMED_OUT, "no " + END_MARKER + " within " + seconds + " s"),
           Number(seconds) * 1000);
process.on("unhandledRejection", e => finish(EXIT_FAILED, "emulator failure: " + (e && e.stack || e)));
process.on("uncaughtException", e => finish(EXIT_FAILED, "emulator failure: " + (e && e.stack || e)));
main().catch(e => finish(EXIT_FAILED, "emulator failure: " + (e && e.stack || e)));
