// How DOS reads a file name, for both host backends (the simulated PC and
// the native binary), on the host directory that stands for drive C:.
//
// - Case is folded: every letter a to z is read as its capital, so
//   c:\s01\data\user.sl2 is C:\S01\DATA\USER.SL2 (the host's files carry
//   the capitals DOS gives them).
// - A name starting with a backslash (or a slash) is taken from the root
//   of the drive; any other from the drive's current directory, with or
//   without the drive in front (C:DATA\ is the current directory's DATA).
// - A drive other than C: is refused as DOS refuses a drive it does not
//   have: 3, path not found (DOSBox, DOSBox-X and FreeDOS all answer 3).
// - A reserved device name (kDeviceNames) as the last part of a name, with
//   or without an extension, in any directory that exists, is that device,
//   not a file; in a directory that does not exist it is path not found.
#pragma once
#include <set>
#include <string>

#include "platform/host/host_files.h"
#include "platform/types.h"

namespace hostdos {

// The character devices DOS has under a reserved name.
inline const char* const kDeviceNames[] = {"NUL",  "CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2",
                                           "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

// The devices a machine has, by name: every reserved one on DOS.
using DeviceNames = std::set<std::string>;
const DeviceNames& DosDevices();

// The one drive the host directory stands for.
constexpr char kMappedDrive = 'C';

// What a DOS name names on the host.
struct DosName {
    IoResult refused = kIoOk;  // DOS's answer to a name that reaches nothing (another drive)
    std::string device;        // the device it names (NUL, CON, ...), or empty
    std::string hostPath;      // otherwise the host path of the file or directory
};

// Reads a DOS name as DOS does, on `root` (the host directory of drive C:)
// with `cwd` (the host directory that is its current directory), on a
// machine with the given devices.
DosName ReadDosName(simpc::HostFiles& store, const std::string& dosPath, const std::string& root,
                    const std::string& cwd, const DeviceNames& devices = DosDevices());

}  // namespace hostdos
