/*
 * Keeps one table, shared by the whole process, from handle number to OpenFile. Opening or
 * duplicating adds an entry once the host file is open; FindHandle then lends the entry to
 * ReadHandle and WriteHandle, which move its position and size. The store is handed explicit
 * positions, so the DOS file pointer lives only in the entry. A device has no host file behind it,
 * so the device field must be tested before the store is used.
 */
#include "platform/host/host_handles.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace hostdos {

// Entries of a std::map stay put while others come and go, so a pointer from FindHandle holds
// until that handle itself is closed.
static std::map<int, OpenFile> handles;

bool IsDirectory(simpc::HostFiles& store, const std::string& hostPath) {
    bool directory = false;
    uint64_t size = 0;
    return store.Stat(hostPath, &directory, &size) == 0 && directory;
}

IoResult DosResultOf(simpc::HostFiles& store, int error, const std::string& hostPath) {
    switch (error) {
    case ENOENT: {
        std::string dir = hostPath.substr(0, hostPath.find_last_of('/') + 1);
        if (dir.empty() || IsDirectory(store, dir)) return kDosFileNotFound;
        return kDosPathNotFound;
    }
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case ENOSPC: return kIoDiskFull;
    default: return kDosAccessDenied;
    }
}

IoResult OpenHandle(simpc::HostFiles& store, const std::string& dosPath, const DosName& name, Opening how,
                    bool write, DosHandle* handle) {
    if (name.refused) return name.refused;
    int file = -1;
    if (name.device.empty()) {
        const std::string& host = name.hostPath;
        // Tested before CreateNew looks for the name, so a directory answers access denied there
        // too, not file exists.
        if (IsDirectory(store, host)) return kDosAccessDenied;
        bool directory = false;
        uint64_t size = 0;
        if (how == Opening::CreateNew && store.Stat(host, &directory, &size) == 0) return kDosFileExists;
        if (int error = store.Open(host, how != Opening::Existing, write, &file)) return DosResultOf(store, error, host);
    }
    int number = 5;
    while (handles.count(number)) ++number;
    // The entry is made only after the host open succeeded; a failed open leaves no handle behind.
    OpenFile& opened = handles[number];
    opened.store = &store;
    opened.file = file;
    opened.dosPath = dosPath;
    opened.hostPath = name.hostPath;
    opened.device = name.device;
    opened.writable = write;
    opened.knownSize = name.device.empty() ? store.Size(file) : 0;
    *handle = static_cast<DosHandle>(number);
    return kIoOk;
}

IoResult DuplicateHandle(DosHandle handle, DosHandle* copy) {
    auto it = handles.find(handle);
    if (it == handles.end()) return 6;  // invalid handle
    OpenFile second = it->second;
    if (second.device.empty()) {
        // Opened without create, which would empty the file. With a host file of its own, either
        // handle can be closed without cutting off the other.
        if (int error = second.store->Open(second.hostPath, false, second.writable, &second.file))
            return DosResultOf(*second.store, error, second.hostPath);
    }
    int number = 5;
    while (handles.count(number)) ++number;
    handles[number] = second;
    *copy = static_cast<DosHandle>(number);
    return kIoOk;
}

bool IsDeviceHandle(const OpenFile& file) {
    return !file.device.empty() || file.store->CharacterDevice(file.file);
}

OpenFile* FindHandle(DosHandle handle) {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

int OpenHandleCount() { return static_cast<int>(handles.size()); }

static bool Locked(const OpenFile& file, uint16_t count, Transfer how) {
    return how.lockConflicts && file.store->LockedElsewhere(file.file, file.position, count);
}

// With want 100, a shortBy of 30 leaves 70, one of 200 leaves 0, and -1 leaves 100.
static int64_t LessShort(int64_t want, Transfer how) {
    return how.shortBy >= 0 ? std::max<int64_t>(0, want - how.shortBy) : want;
}

IoResult ReadHandle(OpenFile& file, void* buffer, uint16_t count, Transfer how, uint16_t* done) {
    *done = 0;
    if (!file.device.empty()) return kIoOk;
    if (Locked(file, count, how)) return kDosLockViolation;
    // With a known size of 1000, a read of 512 at position 900 wants 100 bytes, and one at 1200
    // wants 0 and succeeds empty.
    int64_t want = std::max<int64_t>(0, std::min<int64_t>(count, file.knownSize - file.position));
    want = LessShort(want, how);
    size_t got = 0;
    if (want && file.store->ReadAt(file.file, file.position, buffer, static_cast<size_t>(want), &got) != 0)
        return kDosAccessDenied;
    file.position += static_cast<int64_t>(got);
    *done = static_cast<uint16_t>(got);
    return kIoOk;
}

IoResult WriteHandle(OpenFile& file, const void* buffer, uint16_t count, Transfer how, uint16_t* done) {
    *done = 0;
    if (!file.writable) return kDosAccessDenied;
    if (!file.device.empty()) {
        *done = count;
        return kIoOk;
    }
    if (Locked(file, count, how)) return kDosLockViolation;
    int64_t want = LessShort(count, how);
    size_t put = 0;
    if (want) {
        int error = file.store->WriteAt(file.file, file.position, buffer, static_cast<size_t>(want), &put);
        // On a full disk the caller sees success with *done still 0 and the position unmoved, so
        // it has to compare *done with its count.
        if (error) return error == ENOSPC ? kIoOk : kDosAccessDenied;
    }
    file.position += static_cast<int64_t>(put);
    // With a size of 1000, 50 bytes written at 980 raise it to 1030, while 50 written at 100 leave
    // it alone.
    file.knownSize = std::max<int64_t>(file.knownSize, file.position);
    *done = static_cast<uint16_t>(put);
    return kIoOk;
}

uint32_t HandleSize(const OpenFile& file) { return static_cast<uint32_t>(file.knownSize); }

void CloseHandle(DosHandle handle) {
    auto it = handles.find(handle);
    if (it == handles.end()) return;
    if (it->second.device.empty()) it->second.store->Close(it->second.file);
    handles.erase(it);
}

std::vector<std::string> CloseAllHandles() {
    std::vector<std::string> left;
    // The map runs in ascending handle number, which gives the promised order; devices are listed
    // as well.
    for (auto& [number, file] : handles) {
        left.push_back(file.dosPath);
        if (file.device.empty()) file.store->Close(file.file);
    }
    handles.clear();
    return left;
}

}  // namespace hostdos
