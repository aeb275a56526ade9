/*
 * Offers file calls over two stores: the machine's real files through POSIX, and a tree held in
 * memory. Opening, reading, writing and removing answer 0 or an errno value in both, so a caller
 * handles one kind of error. In memory, one map leads from resolved absolute paths to nodes and
 * another from open file numbers to the same shared nodes. Reads and writes name their position,
 * so neither store relies on a current one.
 */
#include "platform/host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace simpc {

// --- Real files -------------------------------------------------------------

namespace {

class Posix : public HostFiles {
public:
    int Stat(const std::string& path, bool* directory, uint64_t* size) override {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return errno;
        *directory = S_ISDIR(st.st_mode);
        *size = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    int Open(const std::string& path, bool create, bool write, int* file) override {
        // Creating wins over the write flag: an existing file is emptied, and the file is open for
        // reading and writing even when write is false.
        int flags = create ? (O_RDWR | O_CREAT | O_TRUNC) : (write ? O_RDWR : O_RDONLY);
        int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        *file = fd;
        return 0;
    }
    int64_t Size(int file) override {
        struct stat st;
        return fstat(file, &st) == 0 ? st.st_size : 0;
    }
    // pread leaves the descriptor's own offset alone. Fewer bytes than asked for, or 0 at the end,
    // still count as success.
    int ReadAt(int file, int64_t position, void* buffer, size_t count, size_t* done) override {
        ssize_t got = pread(file, buffer, count, position);
        if (got < 0) return errno;
        *done = static_cast<size_t>(got);
        return 0;
    }
    int WriteAt(int file, int64_t position, const void* buffer, size_t count, size_t* done) override {
        ssize_t put = pwrite(file, buffer, count, position);
        if (put < 0) return errno;
        *done = static_cast<size_t>(put);
        return 0;
    }
    void Close(int file) override { close(file); }
    int Remove(const std::string& path) override { return unlink(path.c_str()) == 0 ? 0 : errno; }
    bool LockedElsewhere(int file, int64_t position, uint32_t count) override {
        // Asks about a write lock because that conflicts with read locks as well as write locks.
        // Nothing gets locked; the kernel sets l_type to F_UNLCK when the range is free. Locks
        // held by this same process do not show, and a failed query answers false.
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        query.l_start = position;
        query.l_len = count;
        if (fcntl(file, F_GETLK, &query) != 0) return false;
        return query.l_type != F_UNLCK;
    }
    bool CharacterDevice(int file) override {
        struct stat st;
        return fstat(file, &st) == 0 && S_ISCHR(st.st_mode);
    }
};

}  // namespace

HostFiles& PosixFiles() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static Posix* files = new Posix;
    return *files;
}

// --- Files in memory --------------------------------------------------------

MemoryFiles::MemoryFiles() { Clear(); }

// The root must be back before a path is resolved, because Resolve looks up each directory it
// passes through. Files still open keep their nodes through open_.
void MemoryFiles::Clear() {
    nodes_.clear();
    nodes_["/"] = std::make_shared<Node>(Node{true, {}});
}

std::shared_ptr<MemoryFiles::Node> MemoryFiles::Find(const std::string& resolved) const {
    auto it = nodes_.find(resolved);
    return it == nodes_.end() ? nullptr : it->second;
}

// Builds the map key of a path: /A/./B/../C gives /A/C, provided /A and /A/B are directories. The
// last name may be missing, which lets Open create it; a missing directory before it gives ENOENT,
// and a file in its place ENOTDIR.
int MemoryFiles::Resolve(const std::string& path, std::string* resolved) const {
    if (path.empty()) return ENOENT;
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    // A relative path is taken from the root: the simulated PC hands only
    // absolute ones on (its root and current directory are absolute).
    // The path walked so far is built in place ("" for the root), without
    // a string for each name: a run resolves a path at every file call.
    static const std::string root = "/";
    std::string& walked = *resolved;
    walked.clear();
    bool namesDirectory = true;  // no name yet, or the last one "." or ".."
    for (size_t at = 0; at < path.size();) {
        size_t end = std::min(path.find('/', at), path.size());
        size_t length = end - at;
        const char* name = path.data() + at;
        at = end + 1;
        if (length == 0) continue;
        if (length > NAME_MAX) return ENAMETOOLONG;
        // The directory walked so far must be one.
        std::shared_ptr<Node> here = Find(walked.empty() ? root : walked);
        if (!here) return ENOENT;
        if (!here->directory) return ENOTDIR;
        namesDirectory = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
        if (namesDirectory) {
            // At the root rfind finds nothing and the erase starts at size 0, so a .. there stays
            // at the root.
            if (length == 2) walked.erase(std::min(walked.size(), walked.rfind('/')));
            continue;
        }
        walked += '/';
        walked.append(name, length);
    }
    if (walked.empty()) walked = root;
    // The loop checks only what stands before each name, so /A/B/ needs this last look to fail
    // with ENOTDIR where B is a file.
    if (path.back() == '/' || namesDirectory) {
        // The path names a directory: it must be one.
        std::shared_ptr<Node> node = Find(walked);
        if (node && !node->directory) return ENOTDIR;
        if (!node) return ENOENT;
    }
    return 0;
}

int MemoryFiles::Stat(const std::string& path, bool* directory, uint64_t* size) {
    std::string resolved;
    if (int error = Resolve(path, &resolved)) return error;
    std::shared_ptr<Node> node = Find(resolved);
    if (!node) return ENOENT;
    *directory = node->directory;
    *size = node->bytes.size();
    return 0;
}

int MemoryFiles::Open(const std::string& path, bool create, bool write, int* file) {
    std::string resolved;
    if (int error = Resolve(path, &resolved)) return error;
    std::shared_ptr<Node> node = Find(resolved);
    if (node && node->directory && (create || write)) return EISDIR;
    if (!node) {
        if (!create) return ENOENT;
        node = std::make_shared<Node>();
        nodes_[resolved] = node;
    }
    // Emptied in place, not replaced, so other open numbers of the same file see it empty too.
    if (create) node->bytes.clear();
    *file = next_++;
    open_[*file] = node;
    return 0;
}

int64_t MemoryFiles::Size(int file) {
    auto it = open_.find(file);
    return it == open_.end() ? 0 : static_cast<int64_t>(it->second->bytes.size());
}

int MemoryFiles::ReadAt(int file, int64_t position, void* buffer, size_t count, size_t* done) {
    auto it = open_.find(file);
    if (it == open_.end()) return EBADF;
    if (it->second->directory) return EISDIR;
    const Bytes& bytes = it->second->bytes;
    *done = 0;
    // A position at or past the end succeeds with 0 bytes; 10 bytes asked for at position 95 of
    // 100 give 5.
    if (position < static_cast<int64_t>(bytes.size())) {
        *done = std::min(count, bytes.size() - static_cast<size_t>(position));
        std::copy_n(bytes.begin() + position, *done, static_cast<uint8_t*>(buffer));
    }
    return 0;
}

int MemoryFiles::WriteAt(int file, int64_t position, const void* buffer, size_t count, size_t* done) {
    auto it = open_.find(file);
    if (it == open_.end()) return EBADF;
    Bytes& bytes = it->second->bytes;
    size_t end = static_cast<size_t>(position) + count;
    // A write past the end fills the gap with zeros: 4 bytes at position 10 of an empty file make
    // it 14 long.
    if (bytes.size() < end) bytes.resize(end);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, bytes.begin() + position);
    *done = count;
    return 0;
}

void MemoryFiles::Close(int file) { open_.erase(file); }

int MemoryFiles::Remove(const std::string& path) {
    std::string resolved;
    if (int error = Resolve(path, &resolved)) return error;
    std::shared_ptr<Node> node = Find(resolved);
    if (!node) return ENOENT;
    if (node->directory) return EISDIR;
    // Drops only the name. A number still open shares the node and can go on reading and writing
    // until it is closed, as after unlink.
    nodes_.erase(resolved);
    return 0;
}

// Works from the root down, one name at a time, so a false answer can leave the earlier
// directories made.
bool MemoryFiles::MakeDirectories(const std::string& path) {
    std::string current = "/";
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name.size() > NAME_MAX) return false;
        if (name == "..") {
            // Keeps at least the leading slash: /A/B becomes /A, and /A becomes /.
            current = current.substr(0, std::max<size_t>(1, current.find_last_of('/')));
            continue;
        }
        std::string key = (current == "/" ? "" : current) + "/" + name;
        std::shared_ptr<Node> node = Find(key);
        if (node && !node->directory) return false;
        if (!node) nodes_[key] = std::make_shared<Node>(Node{true, {}});
        current = key;
    }
    return true;
}

bool MemoryFiles::Put(const std::string& path, const Bytes& bytes) {
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeDirectories(path.substr(0, slash))) return false;
    int file = 0;
    if (Open(path, true, true, &file) != 0) return false;
    open_[file]->bytes = bytes;
    Close(file);
    return true;
}

bool MemoryFiles::Append(const std::string& path, const Bytes& bytes) {
    int file = 0;
    bool directory = false;
    uint64_t size = 0;
    bool exists = Stat(path, &directory, &size) == 0;
    // Create would empty an existing file, so it is asked for only when there is none. Unlike Put,
    // this makes no directories, and a missing one gives false.
    if (Open(path, !exists, true, &file) != 0) return false;
    Bytes& data = open_[file]->bytes;
    data.insert(data.end(), bytes.begin(), bytes.end());
    Close(file);
    return true;
}

std::map<std::string, MemoryFiles::Bytes> MemoryFiles::FilesBelow(const std::string& directory) const {
    std::string prefix = directory;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::map<std::string, Bytes> files;
    // The keys are sorted, so those with the prefix stand together. Its closing slash keeps /AB
    // out when /A is asked for, and /A/B/C comes back as B/C.
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        if (!it->second->directory) files[it->first.substr(prefix.size())] = it->second->bytes;
    return files;
}

}  // namespace simpc
