// The native binary's DOS files: DOS handles (host_handles.h) over the
// host's own files, with the host's locks standing for another node's.
// A handle keeps the size the file had at its open, as on DOS without
// SHARE, so that a node meets another node's appends as DOS shows them.
#include <string>

#include "platform/files.h"
#include "platform/host/host_handles.h"
#include "platform/host/native_internal.h"

static std::string root;

void native::StartFiles(const char* rootDirectory) { root = rootDirectory ? rootDirectory : ""; }

static std::string HostPath(const char* dosPath) { return hostdos::HostPathOf(dosPath, root, "."); }

static simpc::HostFiles& Host() { return simpc::PosixFiles(); }

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) {
    return hostdos::OpenHandle(Host(), path, HostPath(path), false, (mode & 3) != 0, handle);
}

IoResult DosCreate(const char* path, DosHandle* handle) {
    return hostdos::OpenHandle(Host(), path, HostPath(path), true, true, handle);
}

IoResult DosSeek(DosHandle handle, int32_t position) {
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return 6;  // invalid handle
    if (position < 0) return kDosSeekError;
    file->position = position;
    return kIoOk;
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    return file ? hostdos::ReadHandle(*file, buffer, count, hostdos::Transfer{}, done) : 6;
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    return file ? hostdos::WriteHandle(*file, buffer, count, hostdos::Transfer{}, done) : 6;
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    hostdos::OpenFile* file = hostdos::FindHandle(handle);
    if (!file) return 6;
    *size = hostdos::HandleSize(*file);
    return kIoOk;
}

IoResult DosClose(DosHandle handle) {
    if (!hostdos::FindHandle(handle)) return 6;
    hostdos::CloseHandle(handle);
    return kIoOk;
}

IoResult DosCommit(DosHandle handle) { return hostdos::FindHandle(handle) ? kIoOk : 6; }

IoResult DosDelete(const char* path) {
    std::string host = HostPath(path);
    if (hostdos::IsDirectory(Host(), host)) return kDosAccessDenied;
    if (int error = Host().Remove(host)) return hostdos::DosResultOf(Host(), error, host);
    return kIoOk;
}

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    std::string host = HostPath(path);
    bool directory = false;
    uint64_t bytes = 0;
    if (int error = Host().Stat(host, &directory, &bytes)) return hostdos::DosResultOf(Host(), error, host);
    if (directory && !(attributes & 0x10)) return kDosFileNotFound;
    *size = static_cast<uint32_t>(bytes);
    return kIoOk;
}
