// Positioned block reads and writes on the BBS's shared record files,
// waiting out other nodes that hold the file.
#pragma once
#include "platform/types.h"
#include "platform/files.h"

constexpr uint16_t kFileNameCapacity = 79;
constexpr int16_t kRetryPauseUnits = 9;
constexpr int16_t kMaxRetries = 120;

// An open DOS file handle with the name it was assigned.
struct BlockFile {
    DosHandle Handle;
    bool Open;
    char Name[kFileNameCapacity + 1];
};

// A write to disk is done only when DOS has written it from its buffers
// to the disk; a plain write may stay in them.
enum BlockOperation : uint8_t { BlockRead, BlockWrite, BlockWriteToDisk };

// The last I/O result of the shared-file layer.
extern uint16_t LastIoError;

// The layer's start-up step: LastIoError cleared, and ExplainIoErrorAtExit
// installed, which explains a LastIoError left at exit.
void InitSharedFileLayer();
void ExplainIoErrorAtExit();

// Gives the file its name (cut to 79 characters); it is left not open.
void AssignBlockFile(BlockFile& file, const char* name);
// Return only when all count bytes moved, with LastIoError 0. A write
// only reads from the buffer.
void TransferBlockAt(BlockFile& file, BlockOperation operation, void* buffer, int32_t position, uint16_t count);
void ReadBlockAt(BlockFile& file, void* buffer, int32_t position, uint16_t count);
void WriteBlockAt(BlockFile& file, const void* buffer, int32_t position, uint16_t count);
// After a short read: the file's handle replaced by a fresh one, which
// knows the file's size of now. Leaves the fresh open's result in
// LastIoError (the old handle is kept when it fails).
void RefreshFileSize(BlockFile& file);
// Whether an open was refused because another node holds the file in a
// mode that shuts this one out, so that waiting may cure it: a sharing
// violation or a lock, answered as such or as access denied with that
// reason behind it. A read-only file, a missing path or a true access
// denied are not.
bool OpenRefusedWhileHeld(IoResult result);
// After a try that another node refused: the pause, then whether another
// try is due (121 tries at most, counted in retries).
bool PauseBeforeAnotherTry(int16_t& retries);
// One try on an open handle: seeks to the position and moves the count
// bytes, a write to disk then committed. What DOS answered, a short read
// being 100 and a short write 101.
IoResult MoveBlockAt(DosHandle handle, BlockOperation operation, void* buffer, int32_t position, uint16_t count);
// Makes DOS write what it holds of the file to the disk (DOS 3.30 and
// later). DOS 3.10 to 3.2x lack the call: there it answers 0 at once, and
// the inspected close of the file shows a write the disk refused.
IoResult CommitToDisk(DosHandle handle);
const char* FileNameOf(const BlockFile& file);
// The READ or WRITE report of the code on the file, which becomes
// LastIoError, then the halt with exit code 2.
[[noreturn]] void ReportFileError(const BlockFile& file, BlockOperation operation, uint16_t code);
