// DOS file handles over host files, the same for the simulated PC and the
// native binary: handles of the files and devices DOS names
// (host_dos_names.h), DOS's answers for the host's errors, and DOS's rule
// for the size of a file. Without SHARE a
// handle keeps the size the file had when it was opened: a read past that
// size comes up short even when another process has appended since, and
// a write past it extends the file and the handle's size with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host/host_dos_names.h"
#include "platform/host/host_files.h"

namespace hostdos {

struct OpenFile {
    simpc::HostFiles* store = nullptr;  // the host files it was opened on
    int file = -1;
    std::string dosPath;
    std::string hostPath;
    std::string device;     // the device it is (NUL, CON, ...), or empty for a file
    bool writable = false;
    int64_t position = 0;   // DOS's file pointer
    int64_t knownSize = 0;  // the size this handle believes in
};

bool IsDirectory(simpc::HostFiles& store, const std::string& hostPath);
// DOS's result for a host error on the path.
IoResult DosResultOf(simpc::HostFiles& store, int error, const std::string& hostPath);

enum class Opening {
    Existing,   // the file must exist
    Create,     // made, or emptied if it exists
    CreateNew,  // made only where no file of the name exists (80 if one does)
};

// Opens the file or the device the name names and gives it the lowest
// free handle from 5 on; a directory is access denied, as on DOS. Every
// opening of a device opens it, the create included.
IoResult OpenHandle(simpc::HostFiles& store, const std::string& dosPath, const DosName& name, Opening how,
                    bool write, DosHandle* handle);
// Whether the handle is a device, as IOCTL 4400h tells (a host character
// device, such as a terminal, counts too).
bool IsDeviceHandle(const OpenFile& file);
// A second handle of the open file (the lowest free from 5 on), at the
// same position and size; the host file is opened again behind it.
IoResult DuplicateHandle(DosHandle handle, DosHandle* copy);
OpenFile* FindHandle(DosHandle handle);
int OpenHandleCount();

// What a transfer meets besides the file itself.
struct Transfer {
    bool lockConflicts = true;  // a region another process locked answers 33
    int shortBy = -1;           // >= 0: move this many bytes fewer than asked
};

// The transfers at the handle's position, by the handle's size. A write
// that finds the disk full takes fewer bytes, and DOS calls that a
// success. A device reads as at the end and takes every write, as NUL
// does: the door reads none and writes none (its log refuses one).
IoResult ReadHandle(OpenFile& file, void* buffer, uint16_t count, Transfer how, uint16_t* done);
IoResult WriteHandle(OpenFile& file, const void* buffer, uint16_t count, Transfer how, uint16_t* done);
// The size the handle believes in.
uint32_t HandleSize(const OpenFile& file);
void CloseHandle(DosHandle handle);
// DOS closes what a program left open when it ends; the DOS paths of
// those files, in handle order.
std::vector<std::string> CloseAllHandles();

}  // namespace hostdos
