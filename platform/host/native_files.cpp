// The native binary's DOS files: DOS handles (host_handles.h) over the
// host's own files and DOS's devices, by DOS's names (host_dos_names.h),
// with the host's locks standing for another node's.
// A handle keeps the size the file had at its open, as on DOS without
// SHARE, so that a node meets another node's appends as DOS shows them.
#include <string>

#include "platform/files.h"
#include "platform/host/host_handles.h"
#include "platform/host/native_internal.h"

static std::string root;
static IoResult lastFailure;  // what DOS's extended error gives

void native::StartFiles(const char* rootDirectory) { root = rootDirectory ? rootDirectory : ""; }

static simpc::HostFiles& Host() { return simpc::PosixFiles(); }

static hostdos::DosName NameOf(const char* dosPath) { return hostdos::ReadDosName(Host(), dosPath, root, "."); }

// DOS keeps the reason of the last call that failed. The host refuses
// only by its locks, answered 33 at once, so the reason is the answer.
static IoResult Noted(IoResult result) {
    if (result != kIoOk) lastFailure = result;
    return result;
}

static IoResult Open(const char* path, hostdos::Opening how, bool write, DosHandle* handle) {
    return Noted(hostdos::OpenHandle(Host(), path, NameOf(path), how, write, handle));
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) {
    return Open(path, hostdos::Opening::Existing, (mode & 3) != 0, handle);
}

IoResult DosCreate(const char* path, DosHandle* handle) { return Open(path, hostdos::Opening::Create, true, handle); }

IoResult DosCreateNew(const char* path, DosHandle* handle) {
    return Open(path, hostdos::Opening::CreateNew, true, handle);
}

constexpr IoResult kInvalidHandle = 6;

IoResult DosSeek(DosHandle handle, int32_t position) {
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return Noted(kInvalidHandle);
    if (position < 0) return Noted(kDosSeekError);
    file->position = position;
    return kIoOk;
}

// A read or a write; DOS is not called for a count of 0.
static IoResult Move(bool read, DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return Noted(kInvalidHandle);
    return Noted(read ? hostdos::ReadHandle(*file, buffer, count, hostdos::Transfer{}, done)
                      : hostdos::WriteHandle(*file, buffer, count, hostdos::Transfer{}, done));
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Move(true, handle, buffer, count, done);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    // The write only reads from the buffer.
    return Move(false, handle, const_cast<void*>(buffer), count, done);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return Noted(kInvalidHandle);
    *size = hostdos::HandleSize(*file);
    return kIoOk;
}

IoResult DosIsDevice(DosHandle handle, bool* device) {
    *device = false;
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return Noted(kInvalidHandle);
    *device = hostdos::IsDeviceHandle(*file);
    return kIoOk;
}

IoResult DosClose(DosHandle handle) {
    if (!hostdos::FindHandle(handle)) return Noted(kInvalidHandle);
    hostdos::CloseHandle(handle);
    return kIoOk;
}

IoResult DosDuplicate(DosHandle handle, DosHandle* copy) { return Noted(hostdos::DuplicateHandle(handle, copy)); }

IoResult DosCommit(DosHandle handle) {
    if (!hostdos::FindHandle(handle)) return Noted(kInvalidHandle);
    return kIoOk;
}

IoResult DosExtendedError() { return lastFailure; }

// The door looks for and deletes only files of its own names: a device
// is no such file.
static IoResult NotAFile(const hostdos::DosName& name) {
    return name.refused ? name.refused : static_cast<IoResult>(kDosFileNotFound);
}

IoResult DosDelete(const char* path) {
    hostdos::DosName name = NameOf(path);
    if (name.hostPath.empty()) return Noted(NotAFile(name));
    const std::string& host = name.hostPath;
    if (hostdos::IsDirectory(Host(), host)) return Noted(kDosAccessDenied);
    if (int error = Host().Remove(host)) return Noted(hostdos::DosResultOf(Host(), error, host));
    return kIoOk;
}

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    hostdos::DosName name = NameOf(path);
    if (name.hostPath.empty()) return Noted(NotAFile(name));
    const std::string& host = name.hostPath;
    bool directory = false;
    uint64_t bytes = 0;
    if (int error = Host().Stat(host, &directory, &bytes)) return Noted(hostdos::DosResultOf(Host(), error, host));
    if (directory && !(attributes & 0x10)) return Noted(kDosFileNotFound);
    *size = static_cast<uint32_t>(bytes);
    return kIoOk;
}
