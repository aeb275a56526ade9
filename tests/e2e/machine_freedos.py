"""FreeDOS under QEMU (machine_qemu.py): the FreeDOS floppy
(../shared/freedos, or QUILMARK_FREEDOS_IMG), FreeDOS kernel 2040 and
FreeCOM.  It has no SHARE: sharing modes are not enforced and region
locks answer error 1."""

import os

import machines
import machine_qemu as qemu

FLOPPY = os.environ.get("QUILMARK_FREEDOS_IMG",
                        os.path.join(qemu.SHARED, "freedos", "FDBOOT.IMG"))


@machines.register
class FreeDos(qemu.QemuPc):
    name = "freedos"
    label = "FreeDOS"
    floppy = FLOPPY
    # No F5/F8 choice at boot, and no wait for one.
    config_sys = ["SWITCHES=/N /F"] + qemu.QemuPc.config_sys
    boot_lines = ["@ECHO OFF"]

    refused_create_error = 5
    read_only_files = True
    hidden_files = True
    midnight_flag = True
    multiplex_release = False
    handle_keeps_size = True

    def format_drive_c(self, path):
        qemu.mkfs_fat(path)
