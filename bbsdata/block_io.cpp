#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

uint16_t LastIoError;

static ExitHandlerFn PreviousExitHandler;

void InitSharedFileLayer() {
    LastIoError = kIoOk;
    PreviousExitHandler = ExitHandler;
    ExitHandler = ExplainIoErrorAtExit;
}

void ExplainIoErrorAtExit() {
    ExitHandler = PreviousExitHandler;
    if (LastIoError != kIoOk) ExplainIoError(LastIoError);
}

void AssignBlockFile(BlockFile& file, const char* name) {
    file.Open = false;
    file.Name[0] = 0;
    AppendText(file.Name, sizeof file.Name, name);
}

const char* FileNameOf(const BlockFile& file) { return file.Name; }

static bool Refused(uint16_t result) { return result == kDosAccessDenied || result == kDosLockViolation; }

IoResult MoveBlockAt(DosHandle handle, BlockOperation operation, void* buffer, int32_t position, uint16_t count) {
    IoResult result = DosSeek(handle, position);
    if (result != kIoOk) return result;
    uint16_t done = 0;
    result = operation == BlockRead ? DosRead(handle, buffer, count, &done) : DosWrite(handle, buffer, count, &done);
    // A short transfer: fewer bytes read, or fewer written.
    if (result == kIoOk && done != count) result = operation == BlockRead ? kIoReadPastEnd : kIoDiskFull;
    if (result == kIoOk && operation == BlockWriteToDisk && count != 0) result = CommitToDisk(handle);
    return result;
}

static uint16_t TransferOnce(BlockFile& file, BlockOperation operation, void* buffer, int32_t position,
                             uint16_t count) {
    if (!file.Open) return kIoFileNotOpen;
    return MoveBlockAt(file.Handle, operation, buffer, position, count);
}

void TransferBlockAt(BlockFile& file, BlockOperation operation, void* buffer, int32_t position, uint16_t count) {
    int16_t retries = 0;
    bool mayRefresh = true;
    bool again;
    do {
        again = false;
        LastIoError = TransferOnce(file, operation, buffer, position, count);
        // A short read may only mean that another node grew the file: the
        // first one refreshes the size and is always tried again.
        if (mayRefresh && LastIoError == kIoReadPastEnd) {
            RefreshFileSize(file);
            again = true;
        }
        mayRefresh = false;
        if (Refused(LastIoError)) {
            Pause(kRetryPauseUnits);
            if (++retries <= kMaxRetries) again = true;
        }
    } while (again);
    if (LastIoError != kIoOk) ReportFileError(file, operation, LastIoError);
}

void ReadBlockAt(BlockFile& file, void* buffer, int32_t position, uint16_t count) {
    TransferBlockAt(file, BlockRead, buffer, position, count);
}

void WriteBlockAt(BlockFile& file, const void* buffer, int32_t position, uint16_t count) {
    // The write path only reads from the buffer.
    TransferBlockAt(file, BlockWrite, const_cast<void*>(buffer), position, count);
}

static uint32_t FileSizeOrStop(DosHandle handle) {
    uint32_t size = 0;
    IoResult result = DosFileSize(handle, &size);
    if (result != kIoOk) RunError(result);
    return size;
}

// Kept out of line: inlined into the transfer loop, its locals would push
// the loop's own out of the registers.
__attribute__((noinline)) void RefreshFileSize(BlockFile& file) {
    FailStopFile = file.Name;
    uint32_t oldSize = FileSizeOrStop(file.Handle);

    BlockFile second;
    AssignBlockFile(second, FileNameOf(file));
    LastIoError = DosOpen(second.Name, RecordFileOpenMode, &second.Handle);
    if (LastIoError != kIoOk) return;
    second.Open = true;

    uint32_t newSize = FileSizeOrStop(second.Handle);
    if (static_cast<int32_t>(newSize) > static_cast<int32_t>(oldSize)) {
        // Copy the tail that the other node wrote back through the stale
        // handle, in chunks, so that its end of file moves to the new size.
        uint32_t left = newSize - oldSize;
        uint16_t chunk = left < kRefreshChunk ? static_cast<uint16_t>(left) : kRefreshChunk;
        uint8_t* buffer = static_cast<uint8_t*>(HeapAllocate(chunk));
        int32_t position = static_cast<int32_t>(oldSize);
        while (left != 0) {
            uint16_t count = left < kRefreshChunk ? static_cast<uint16_t>(left) : kRefreshChunk;
            ReadBlockAt(second, buffer, position, count);
            WriteBlockAt(file, buffer, position, count);
            position += count;
            left -= count;
        }
        HeapRelease(buffer, chunk);
    }

    // Every block moved, so LastIoError is still the open's 0.
    IoResult result = DosClose(second.Handle);
    if (result != kIoOk) RunError(result);
}

enum : uint16_t { kFirstDosWithCommit = 0x031E };  // 3.30

__attribute__((noinline)) IoResult CommitToDisk(DosHandle handle) {
    if (DosVersion < kFirstDosWithCommit) return kIoOk;
    return DosCommit(handle);
}

void ReportFileError(const BlockFile& file, BlockOperation operation, uint16_t code) {
    static_assert(sizeof kWriteErrorText >= sizeof kReadErrorText, "the buffer is sized by the longer");
    char line[sizeof kWriteErrorText - 1 + kDecimalDigits16 + sizeof kOnFileText - 1 + kFileNameCapacity + 1];
    line[0] = 0;
    AppendText(line, sizeof line, operation == BlockRead ? kReadErrorText : kWriteErrorText);
    AppendDecimal(line, sizeof line, code);
    AppendText(line, sizeof line, kOnFileText);
    AppendText(line, sizeof line, FileNameOf(file));
    ConsoleWriteLine(line);
    Halt(kExitFileReport);
}
