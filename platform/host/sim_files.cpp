// The simulated PC's DOS files: handles over the machine's host files
// (real ones or in memory), the sizes a handle believes in, read-only and
// hidden files, the handle limit, injected faults, and the log.
#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/files.h"
#include "platform/host/sim_internal.h"

namespace simpc {

struct OpenFile {
    HostFiles* store = nullptr;  // the host files it was opened on
    int file = -1;
    std::string dosPath;
    std::string hostPath;
    bool writable = false;
    int64_t position = 0;   // DOS's file pointer
    int64_t knownSize = 0;  // the size this handle believes in
};

static std::map<int, OpenFile> handles;

void CloseAllHandles() {
    for (auto& [number, file] : handles) {
        Sim().handlesLeftOpen.push_back(file.dosPath);
        file.store->Close(file.file);
    }
    handles.clear();
}

std::string HostPath(const std::string& dosPath) {
    Machine& m = Sim();
    std::string p = dosPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    bool drive = p.size() >= 2 && p[1] == ':';
    if (drive) p = p.substr(2);
    if (!p.empty() && p[0] == '/') return m.root + p;
    if (drive) return m.root + "/" + p;
    return m.cwd + "/" + p;
}

static bool IsDirectory(const std::string& hostPath) {
    bool directory = false;
    uint64_t size = 0;
    return Sim().files->Stat(hostPath, &directory, &size) == 0 && directory;
}

static IoResult FromErrno(int error, const std::string& hostPath) {
    switch (error) {
    case ENOENT: {
        std::string dir = hostPath.substr(0, hostPath.find_last_of('/') + 1);
        if (dir.empty() || IsDirectory(dir)) return kDosFileNotFound;
        return kDosPathNotFound;
    }
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case ENOSPC: return kIoDiskFull;
    default: return kDosAccessDenied;
    }
}

static bool LockedByAnotherProcess(const OpenFile& file, int64_t position, uint32_t count) {
    if (!Sim().lockConflicts || count == 0) return false;
    return file.store->LockedElsewhere(file.file, position, count);
}

// DOS keeps the reason of the last call that failed; an injected fault
// may script one behind its code.
static void NoteExtendedError(IoResult result, IoResult fault, IoResult extended) {
    if (result) Sim().extendedError = result == fault && extended ? extended : result;
}

}  // namespace simpc

using namespace simpc;

// Common bookkeeping of the calls on a path: open, create, find-first and
// delete.
struct PathCall {
    Call call;
    std::string host;
    IoResult fault = 0;  // the fault injected into this call, 0 for none
    IoResult extended = 0;

    PathCall(Op op, const char* path, uint8_t mode) : host(HostPath(path)) {
        call.op = op;
        call.path = path;
        call.mode = mode;
        int shortBy = -1;
        if (!Faulted(op, path, &fault, &shortBy, &extended)) fault = 0;
    }
    IoResult Finish(IoResult result) {
        NoteExtendedError(result, fault, extended);
        call.result = result;
        Log(std::move(call));
        return result;
    }
};

static IoResult OpenHandle(Op op, const char* path, uint8_t mode, DosHandle* handle) {
    Machine& m = Sim();
    PathCall c(op, path, mode);
    bool create = op == Op::Create || op == Op::CreateNew;
    bool write = create || (mode & 3) != 0;
    if (c.fault) return c.Finish(c.fault);
    if (static_cast<int>(handles.size()) >= m.maxHandles) return c.Finish(kDosTooManyOpenFiles);
    if (write && m.readOnly.count(c.host)) return c.Finish(kDosAccessDenied);
    if (IsDirectory(c.host)) return c.Finish(kDosAccessDenied);
    bool directory = false;
    uint64_t size = 0;
    if (op == Op::CreateNew && m.files->Stat(c.host, &directory, &size) == 0) return c.Finish(kDosFileExists);
    int file = -1;
    if (int error = m.files->Open(c.host, create, write, &file)) {
        return c.Finish(FromErrno(error, c.host));
    }
    int number = 5;
    while (handles.count(number)) ++number;
    OpenFile& opened = handles[number];
    opened.store = m.files;
    opened.file = file;
    opened.dosPath = path;
    opened.hostPath = c.host;
    opened.writable = write;
    opened.knownSize = m.files->Size(file);
    *handle = static_cast<DosHandle>(number);
    c.call.handle = number;
    return c.Finish(kIoOk);
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) { return OpenHandle(Op::Open, path, mode, handle); }

IoResult DosCreate(const char* path, DosHandle* handle) { return OpenHandle(Op::Create, path, 2, handle); }

IoResult DosCreateNew(const char* path, DosHandle* handle) { return OpenHandle(Op::CreateNew, path, 2, handle); }

static OpenFile* Find(DosHandle handle) {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

// Common bookkeeping of the calls on an open handle.
struct HandleCall {
    Call call;
    OpenFile* file;
    IoResult fault = 0;
    int shortBy = -1;
    IoResult extended = 0;
    bool faulted = false;

    HandleCall(Op op, DosHandle handle) : file(Find(handle)) {
        call.op = op;
        call.handle = handle;
        if (file) {
            call.path = file->dosPath;
            call.position = file->position;
        }
        faulted = Faulted(op, call.path, &fault, &shortBy, &extended);
    }
    IoResult Finish(IoResult result) {
        NoteExtendedError(result, fault, extended);
        call.result = result;
        Log(std::move(call));
        return result;
    }
};

IoResult DosSeek(DosHandle handle, int32_t position) {
    HandleCall c(Op::Seek, handle);
    c.call.position = position;
    if (!c.file) return c.Finish(6);  // invalid handle
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (position < 0) return c.Finish(kDosSeekError);
    c.file->position = position;
    return c.Finish(kIoOk);
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // as the DOS backend: no call at all
    HandleCall c(Op::Read, handle);
    c.call.count = count;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (LockedByAnotherProcess(*c.file, c.call.position, count)) return c.Finish(kDosLockViolation);
    int64_t want = count;
    if (Sim().staleSizes) want = std::max<int64_t>(0, std::min<int64_t>(want, c.file->knownSize - c.call.position));
    if (c.faulted && c.shortBy >= 0) want = std::max<int64_t>(0, want - c.shortBy);
    size_t got = 0;
    if (want && c.file->store->ReadAt(c.file->file, c.file->position, buffer, static_cast<size_t>(want), &got) != 0)
        return c.Finish(kDosAccessDenied);
    c.file->position += static_cast<int64_t>(got);
    *done = static_cast<uint16_t>(got);
    c.call.done = *done;
    return c.Finish(kIoOk);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // as the DOS backend: no call at all
    HandleCall c(Op::Write, handle);
    c.call.count = count;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (!c.file->writable) return c.Finish(kDosAccessDenied);
    if (LockedByAnotherProcess(*c.file, c.call.position, count)) return c.Finish(kDosLockViolation);
    int64_t want = count;
    if (c.faulted && c.shortBy >= 0) want = std::max<int64_t>(0, want - c.shortBy);
    size_t put = 0;
    if (want) {
        int error = c.file->store->WriteAt(c.file->file, c.file->position, buffer, static_cast<size_t>(want), &put);
        // A full disk takes fewer bytes, and DOS calls that a success.
        if (error) return c.Finish(error == ENOSPC ? kIoOk : kDosAccessDenied);
    }
    c.file->position += static_cast<int64_t>(put);
    *done = static_cast<uint16_t>(put);
    c.call.done = *done;
    c.file->knownSize = std::max<int64_t>(c.file->knownSize, c.call.position + static_cast<int64_t>(put));
    return c.Finish(kIoOk);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    HandleCall c(Op::Size, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    int64_t real = c.file->store->Size(c.file->file);
    *size = static_cast<uint32_t>(Sim().staleSizes ? c.file->knownSize : real);
    c.call.done = *size;
    return c.Finish(kIoOk);
}

IoResult DosClose(DosHandle handle) {
    HandleCall c(Op::Close, handle);
    if (!c.file) return c.Finish(6);
    c.file->store->Close(c.file->file);
    handles.erase(handle);
    c.file = nullptr;
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

IoResult DosIsDevice(DosHandle handle, bool* device) {
    HandleCall c(Op::DeviceInfo, handle);
    *device = false;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    *device = Sim().devices.count(c.file->hostPath) != 0;
    return c.Finish(kIoOk);
}

IoResult DosCommit(DosHandle handle) {
    HandleCall c(Op::Commit, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

IoResult DosExtendedError() {
    Call call;
    call.op = Op::Interrupt;
    call.vector = 0x21;
    call.in.ax = 0x5900;
    call.out.ax = Sim().extendedError;
    IoResult reason = call.out.ax;
    Log(std::move(call));
    return reason;
}

// Find-first and delete.
static IoResult FindOrDelete(Op op, const char* path, uint8_t attributes, uint32_t* size) {
    Machine& m = Sim();
    PathCall c(op, path, attributes);
    if (c.fault) return c.Finish(c.fault);
    bool directory = false;
    uint64_t bytes = 0;
    if (int error = m.files->Stat(c.host, &directory, &bytes)) return c.Finish(FromErrno(error, c.host));
    if (op == Op::Delete) {
        if (directory || m.readOnly.count(c.host)) return c.Finish(kDosAccessDenied);
        if (int error = m.files->Remove(c.host)) return c.Finish(FromErrno(error, c.host));
        return c.Finish(kIoOk);
    }
    if (directory && !(attributes & 0x10)) return c.Finish(kDosFileNotFound);
    if (m.hidden.count(c.host) && !(attributes & 0x02)) return c.Finish(kDosFileNotFound);
    *size = static_cast<uint32_t>(bytes);
    c.call.done = *size;
    return c.Finish(kIoOk);
}

IoResult DosDelete(const char* path) { return FindOrDelete(Op::Delete, path, 0, nullptr); }

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    return FindOrDelete(Op::FindFirst, path, attributes, size);
}
