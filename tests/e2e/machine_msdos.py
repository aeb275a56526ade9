"""MS-DOS with SHARE under QEMU (machine_qemu.py), a machine the user
brings: the project cannot ship MS-DOS, so this machine runs only where
QUILMARK_MSDOS_IMG names a boot floppy of one the user may run (3.30 or
later: IO.SYS, MSDOS.SYS, COMMAND.COM and SHARE.EXE in its root; the
scenarios were measured on 4.00).  Without it every MS-DOS test is
skipped, in CI too.  The one machine here that enforces sharing modes and
region locks, as the nodes of a BBS see them.

The floppy is never written: each run boots a copy, with CONFIG.SYS and
AUTOEXEC.BAT of the machine's own.  AUTOEXEC loads A:\SHARE and SHARECHK
(tests/dos) asks it back (INT 2Fh AX=1000h answers AL=FFh); a boot without
it powers off before the batch, and the run fails saying so.

Drive C: is formatted as this DOS reads a hard disk: one reserved sector
(IO.SYS assumes it) and the OEM name "MSDOS4.0" in the boot sector, the
one that makes it take the cluster, FAT and root sizes from the boot
sector; mkfs.fat's own layout (4 reserved sectors, its OEM name) gets its
FAT written over.  The partition stays below 65,536 sectors, past which
IO.SYS would load SHARE by itself."""

import os

import machines
import machine_qemu as qemu

FLOPPY_VARIABLE = "QUILMARK_MSDOS_IMG"
FLOPPY = os.environ.get(FLOPPY_VARIABLE) or None
OEM_NAME = b"MSDOS4.0"
NO_SHARE = 2          # POWEROFF's argument when SHARECHK finds no SHARE


@machines.register
class MsDos(qemu.QemuPc):
    name = "msdos"
    label = "MS-DOS"
    floppy = FLOPPY
    brought_by_user = True
    boot_lines = [
        "@ECHO OFF",
        "A:\\SHARE",
        "A:\\SHARECHK",
        "IF ERRORLEVEL 1 A:\\POWEROFF %d" % NO_SHARE,
    ]
    boot_helpers = ("SHARECHK.COM",)
    boot_failures = {NO_SHARE: "SHARE is not loaded (INT 2Fh AX=1000h did not answer AL=FFh)"}

    refused_create_error = 5   # read-only file, directory in the way, write-protected B:
    read_only_files = True
    hidden_files = True
    midnight_flag = True       # SeaBIOS raises it at 1800B0h
    multiplex_release = False  # INT 2Fh AX=1680h leaves AL=80h
    sharing_enforced = True
    # RUNDOOR's copy, 4 paragraphs, and its block; the door's copy goes
    # into the hole below that SHARE's freed environment left (MEM
    # /PROGRAM shows it), and takes nothing from the free block.
    environment_copies_paragraphs = 4 + 1

    def missing(self):
        if not self.floppy:
            return ("no MS-DOS boot floppy: %s names none (an MS-DOS the user brings, "
                    "README.md)" % FLOPPY_VARIABLE)
        why = super().missing()
        if why:
            return why
        if not qemu.floppy_has(self.floppy, "SHARE.EXE"):
            return "the MS-DOS floppy %s holds no SHARE.EXE in its root" % self.floppy
        return None

    def format_drive_c(self, path):
        qemu.mkfs_fat(path, "-a", "-R", "1", "-D", "0x80")
        with open(path, "r+b") as f:
            f.seek(qemu.PART_START * 512 + 3)
            f.write(OEM_NAME)
