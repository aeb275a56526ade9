#!/bin/sh
# What FreeDOS does with a write it deferred to a write-protected floppy:
# runs WPWRITE (tests/dos) under FreeDOS in QEMU with B: write-protected,
# once with the door's DOS handlers and once with the shell's, then shows
# the screen, the registers and the interrupt vectors 23h and 24h.
#
#   tests/dos/freedos_deferred_write.sh [H|HO|O|-] [seconds]   (see WPWRITE.S)
#
# Needs qemu-system-i386 and mtools, `make dos-tools`, and the boot floppy
# in /work/shared/freedos (copied, never written).
set -eu
MODE=${1:-H}; [ "$MODE" = - ] && MODE=
WAIT=${2:-20}
HERE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
QEMU=
trap '[ -n "$QEMU" ] && kill $QEMU 2>/dev/null; rm -rf "$WORK"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

cp /work/shared/freedos/FDBOOT.IMG "$WORK/A.IMG"
printf 'SHELL=A:\\COMMAND.COM A:\\ /E:1024 /P\r\n' >"$WORK/CONFIG.SYS"
printf '@ECHO OFF\r\nB:\\WPWRITE %s >A:\\OUT.TXT\r\nECHO ended %%ERRORLEVEL%% >>A:\\OUT.TXT\r\nA:\\OFF.COM\r\n' "$MODE" >"$WORK/AUTOEXEC.BAT"
printf '\260\000\346\364\315\040' >"$WORK/OFF.COM"   # mov al,0; out F4h,al; int 20h
mcopy -o -i "$WORK/A.IMG" "$WORK/CONFIG.SYS" "$WORK/AUTOEXEC.BAT" "$WORK/OFF.COM" ::/

dd if=/dev/zero of="$WORK/B.IMG" bs=1024 count=1440 2>/dev/null
mformat -i "$WORK/B.IMG" -f 1440 ::
head -c 100 /dev/zero | tr '\0' 'o' >"$WORK/X.DAT"
mcopy -i "$WORK/B.IMG" "$HERE/build/dostools/WPWRITE.COM" "$WORK/X.DAT" ::/

qemu-system-i386 -machine pc,accel=tcg -m 16 -display none -vga std -nic none -no-reboot -serial null \
  -monitor unix:"$WORK/mon",server,nowait -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -drive file="$WORK/A.IMG",format=raw,if=floppy,index=0 \
  -drive file="$WORK/B.IMG",format=raw,if=floppy,index=1,readonly=on -boot a &
QEMU=$!
i=0
while kill -0 $QEMU 2>/dev/null && [ $i -lt "$WAIT" ]; do sleep 1; i=$((i + 1)); done
if kill -0 $QEMU 2>/dev/null; then
  echo "still running after ${WAIT} s"
  python3 - "$WORK/mon" "$WORK" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
def ask(cmd):
    s.sendall((cmd + "\n").encode()); time.sleep(0.5)
    out = b""
    s.settimeout(0.5)
    try:
        while True:
            out += s.recv(65536)
    except socket.timeout:
        pass
    return out.decode(errors="replace")
ask("")
ask("")
ask("pmemsave 0xb8000 4000 \"%s/screen\"" % sys.argv[2])   # quoted: "4000 /x" would divide
for i in range(3):
    print(ask("info registers").split("info registers")[-1].split("ES =")[0].strip())
print(ask("xp /2xw 0x8c").strip())   # INT 23h and INT 24h
time.sleep(1)
screen = open(sys.argv[2] + "/screen", "rb").read()
for row in range(25):
    line = bytes(screen[(row * 80 + c) * 2] for c in range(80)).decode("cp437").rstrip()
    if line:
        print("|", line)
PY
else
  wait $QEMU || true
  echo "powered off; WPWRITE said:"
  mtype -i "$WORK/A.IMG" ::/OUT.TXT
fi
