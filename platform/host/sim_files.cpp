// The simulated PC's DOS files: DOS handles (host_handles.h) over the
// machine's host files, real ones or in memory, with read-only and hidden
// files, the handle limit, injected faults, and the log.
#include <utility>

#include "platform/files.h"
#include "platform/host/host_handles.h"
#include "platform/host/sim_internal.h"

namespace simpc {

// Appends to the machine's list, so paths from an earlier call stay in it until something else
// clears them.
void CloseAllHandles() {
    for (std::string& path : hostdos::CloseAllHandles()) Sim().handlesLeftOpen.push_back(std::move(path));
}

// The root, current directory and devices are read from the machine at each call, so a change to
// them counts from the next call on.
static hostdos::DosName NameOf(const std::string& dosPath) {
    Machine& m = Sim();
    return hostdos::ReadDosName(*m.files, dosPath, m.root, m.cwd, m.devices);
}

std::string HostPath(const std::string& dosPath) { return NameOf(dosPath).hostPath; }

// DOS keeps the reason of the last call that failed; an injected fault
// may script one behind its code.
static void NoteExtendedError(IoResult result, IoResult fault, IoResult extended) {
    // A fault of 5 with 32 scripted behind it returns 5 to the caller but leaves 32 here; with
    // nothing scripted, 5 is kept. A success leaves the earlier reason standing.
    if (result) Sim().extendedError = result == fault && extended ? extended : result;
}

}  // namespace simpc

using namespace simpc;
using hostdos::OpenFile;

// Common bookkeeping of the calls on a path: open, create, find-first and
// delete.
struct PathCall {
    Call call;
    hostdos::DosName name;
    // Refers to this object's own name, so a PathCall must not be copied: the copy's host would
    // still point into the first object.
    const std::string& host;  // the file's host path (empty for a device or a refused name)
    IoResult fault = 0;  // the fault injected into this call, 0 for none
    IoResult extended = 0;

    PathCall(Op op, const char* path, uint8_t mode) : name(NameOf(path)), host(name.hostPath) {
        call.op = op;
        call.path = path;
        call.mode = mode;
        int shortBy = -1;
        // The fault is cleared when none is injected, so callers can test it alone. The short
        // count is dropped, since calls on a path move no data.
        if (!Faulted(op, path, &fault, &shortBy, &extended)) fault = 0;
    }
    // Moves the record into the log, so it must come last and run once; returning through it is
    // what gets a call logged.
    IoResult Finish(IoResult result) {
        NoteExtendedError(result, fault, extended);
        call.result = result;
        Log(std::move(call));
        return result;
    }
};

static IoResult OpenHandle(Op op, hostdos::Opening how, const char* path, uint8_t mode, DosHandle* handle) {
    Machine& m = Sim();
    PathCall c(op, path, mode);
    // The low two bits of the mode are the access: 40h gives 0 and only reads, 42h gives 2 and
    // writes. Creating writes whatever the mode.
    bool write = how != hostdos::Opening::Existing || (mode & 3) != 0;
    if (c.fault) return c.Finish(c.fault);
    // Checked before the name is looked at, so with the handles used up even a missing file
    // answers too many open files. Devices count towards the limit.
    if (hostdos::OpenHandleCount() >= m.maxHandles) return c.Finish(kDosTooManyOpenFiles);
    // Must come before the open, which would already have emptied the file on a create.
    if (write && m.readOnly.count(c.host)) return c.Finish(kDosAccessDenied);
    IoResult result = hostdos::OpenHandle(*m.files, path, c.name, how, write, handle);
    if (result == kIoOk) c.call.handle = *handle;
    return c.Finish(result);
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) {
    return OpenHandle(Op::Open, hostdos::Opening::Existing, path, mode, handle);
}

IoResult DosCreate(const char* path, DosHandle* handle) {
    // The 2 (read and write) serves the fault lookup and the log; the create would write without
    // it.
    return OpenHandle(Op::Create, hostdos::Opening::Create, path, 2, handle);
}

IoResult DosCreateNew(const char* path, DosHandle* handle) {
    return OpenHandle(Op::CreateNew, hostdos::Opening::CreateNew, path, 2, handle);
}

// Common bookkeeping of the calls on an open handle.
struct HandleCall {
    Call call;
    OpenFile* file;
    IoResult fault = 0;
    int shortBy = -1;
    IoResult extended = 0;
    bool faulted = false;

    // Path and position are copied before the call does its work, so the log shows where a
    // transfer began and still has the path after a close. An unknown handle leaves file null, and
    // the callers answer 6.
    HandleCall(Op op, DosHandle handle) : file(hostdos::FindHandle(handle)) {
        call.op = op;
        call.handle = handle;
        if (file) {
            call.path = file->dosPath;
            call.position = file->position;
        }
        // A fault may carry no code and only shorten a transfer, which is why callers test both
        // faulted and fault before they give up.
        faulted = Faulted(op, call.path, &fault, &shortBy, &extended);
    }
    IoResult Finish(IoResult result) {
        NoteExtendedError(result, fault, extended);
        call.result = result;
        Log(std::move(call));
        return result;
    }
    hostdos::Transfer How() const { return hostdos::Transfer{Sim().lockConflicts, faulted ? shortBy : -1}; }
};

IoResult DosSeek(DosHandle handle, int32_t position) {
    HandleCall c(Op::Seek, handle);
    // The log gets the position asked for, not the present one, even when the seek is refused.
    c.call.position = position;
    if (!c.file) return c.Finish(6);  // invalid handle
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (position < 0) return c.Finish(kDosSeekError);
    // Only the entry changes and the end is not checked: a read from beyond it gives 0 bytes, and
    // a write there extends the file.
    c.file->position = position;
    return c.Finish(kIoOk);
}

// A read or a write: DOS is not called for a count of 0 (it would
// truncate the file on a write), so neither is the log.
static IoResult Move(Op op, DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;
    HandleCall c(op, handle);
    c.call.count = count;
    if (!c.file) return c.Finish(6);
    // A fault with a code stops the call before any byte moves; one without goes on and reaches
    // the transfer through How.
    if (c.faulted && c.fault) return c.Finish(c.fault);
    IoResult result = op == Op::Read ? hostdos::ReadHandle(*c.file, buffer, count, c.How(), done)
                                     : hostdos::WriteHandle(*c.file, buffer, count, c.How(), done);
    c.call.done = *done;
    return c.Finish(result);
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Move(Op::Read, handle, buffer, count, done);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    // The write only reads from the buffer.
    return Move(Op::Write, handle, const_cast<void*>(buffer), count, done);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    HandleCall c(Op::Size, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    *size = hostdos::HandleSize(*c.file);
    c.call.done = *size;
    return c.Finish(kIoOk);
}

IoResult DosClose(DosHandle handle) {
    HandleCall c(Op::Close, handle);
    if (!c.file) return c.Finish(6);
    // The handle is closed before an injected fault is answered, so a close that reports failure
    // has still freed its number. The entry is gone after this, hence the null below.
    hostdos::CloseHandle(handle);
    c.file = nullptr;
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

IoResult DosIsDevice(DosHandle handle, bool* device) {
    HandleCall c(Op::DeviceInfo, handle);
    *device = false;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    *device = hostdos::IsDeviceHandle(*c.file);
    return c.Finish(kIoOk);
}

IoResult DosDuplicate(DosHandle handle, DosHandle* copy) {
    HandleCall c(Op::Duplicate, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    // A copy takes up a handle like an open does, so it meets the same limit.
    if (hostdos::OpenHandleCount() >= Sim().maxHandles) return c.Finish(kDosTooManyOpenFiles);
    IoResult result = hostdos::DuplicateHandle(handle, copy);
    if (result == kIoOk) c.call.done = *copy;
    return c.Finish(result);
}

// Only checks the handle and the fault: WriteHandle passes its bytes straight to the store and
// keeps none back to flush.
IoResult DosCommit(DosHandle handle) {
    HandleCall c(Op::Commit, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

// Logged as the interrupt a program would use, 21h with AX 5900h. Asking does not clear the
// reason, so a second call gives the same answer.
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
    if (c.name.refused) return c.Finish(c.name.refused);
    // The door looks for and deletes only files of its own names.
    if (!c.name.device.empty()) return c.Finish(kDosFileNotFound);
    bool directory = false;
    uint64_t bytes = 0;
    if (int error = m.files->Stat(c.host, &directory, &bytes)) return c.Finish(hostdos::DosResultOf(*m.files, error, c.host));
    if (op == Op::Delete) {
        // Delete is done before the hidden test below, so a hidden file can be deleted while a
        // read-only one cannot.
        if (directory || m.readOnly.count(c.host)) return c.Finish(kDosAccessDenied);
        if (int error = m.files->Remove(c.host)) return c.Finish(hostdos::DosResultOf(*m.files, error, c.host));
        return c.Finish(kIoOk);
    }
    // Attribute bit 10h lets directories be found and bit 02h hidden files; 12h asks for both, and
    // 0 finds neither.
    if (directory && !(attributes & 0x10)) return c.Finish(kDosFileNotFound);
    if (m.hidden.count(c.host) && !(attributes & 0x02)) return c.Finish(kDosFileNotFound);
    *size = static_cast<uint32_t>(bytes);
    c.call.done = *size;
    return c.Finish(kIoOk);
}

// The null size is never written to, because the delete branch returns before the size is stored.
IoResult DosDelete(const char* path) { return FindOrDelete(Op::Delete, path, 0, nullptr); }

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    return FindOrDelete(Op::FindFirst, path, attributes, size);
}
