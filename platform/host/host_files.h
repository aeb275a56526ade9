// Where the host backends keep their files: real POSIX files (the unit
// tests, the bench, the native binary and many nodes at once) or files in
// memory (the fuzzer, which lays out and reads back a whole BBS for every
// input). The DOS side of the files (handles, the sizes a handle believes
// in) lives in host_handles.cpp above either; the simulated PC's faults
// and log in sim_files.cpp above that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace simpc {

// Every call answers 0 or the errno a POSIX system would give.
class HostFiles {
public:
    virtual ~HostFiles() = default;
    virtual int Stat(const std::string& path, bool* directory, uint64_t* size) = 0;
    // Opens a file, or creates it (and empties it if it exists).
    virtual int Open(const std::string& path, bool create, bool write, int* file) = 0;
    virtual int64_t Size(int file) = 0;
    virtual int ReadAt(int file, int64_t position, void* buffer, size_t count, size_t* done) = 0;
    virtual int WriteAt(int file, int64_t position, const void* buffer, size_t count, size_t* done) = 0;
    virtual void Close(int file) = 0;
    virtual int Remove(const std::string& path) = 0;
    // Whether another process holds a lock over the bytes.
    virtual bool LockedElsewhere(int file, int64_t position, uint32_t count) = 0;
    // Whether the open file is a character device (a terminal, /dev/null).
    virtual bool CharacterDevice(int file) = 0;
};

HostFiles& PosixFiles();

class MemoryFiles : public HostFiles {
public:
    using Bytes = std::vector<uint8_t>;

    MemoryFiles();
    // Empties the store (open files keep their bytes until closed).
    void Clear();
    // Writes a whole file, making its directories; false where a file
    // stands in the way or a directory has the file's name.
    bool Put(const std::string& path, const Bytes& bytes);
    bool MakeDirectories(const std::string& path);
    // Appends to a file (made if missing); false if it cannot be had.
    bool Append(const std::string& path, const Bytes& bytes);
    // Every file below the directory, by its path relative to it.
    std::map<std::string, Bytes> FilesBelow(const std::string& directory) const;

    int Stat(const std::string& path, bool* directory, uint64_t* size) override;
    int Open(const std::string& path, bool create, bool write, int* file) override;
    int64_t Size(int file) override;
    int ReadAt(int file, int64_t position, void* buffer, size_t count, size_t* done) override;
    int WriteAt(int file, int64_t position, const void* buffer, size_t count, size_t* done) override;
    void Close(int file) override;
    int Remove(const std::string& path) override;
    bool LockedElsewhere(int, int64_t, uint32_t) override { return false; }
    bool CharacterDevice(int) override { return false; }

private:
    struct Node {
        bool directory = false;
        Bytes bytes;
    };
    // The path as the kernel would walk it: every directory on the way
    // must exist. 0 and the absolute normalized path, or an errno.
    int Resolve(const std::string& path, std::string* resolved) const;
    std::shared_ptr<Node> Find(const std::string& resolved) const;

    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::map<int, std::shared_ptr<Node>> open_;
    int next_ = 3;
};

}  // namespace simpc
