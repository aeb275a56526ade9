#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

uint16_t LastIoError;

void AssignBlockFile(BlockFile& file, const char* name) {
    file.Open = false;
    file.Name[0] = 0;
    AppendText(file.Name, sizeof file.Name, name);
}

const char* FileNameOf(const BlockFile& file) { return file.Name; }

static bool Refused(uint16_t result) { return result == kDosAccessDenied || result == kDosLockViolation; }

static uint16_t TransferOnce(BlockFile& file, BlockOperation operation, void* buffer, int32_t position,
                             uint16_t count) {
    if (!file.Open) return kIoFileNotOpen;
    uint16_t result = DosSeek(file.Handle, position);
    if (result != kIoOk) return result;
    uint16_t done = 0;
    if (operation == BlockRead) {
        result = DosRead(file.Handle, buffer, count, &done);
        if (result == kIoOk && done != count) result = kIoReadPastEnd;
    } else {
        result = DosWrite(file.Handle, buffer, count, &done);
        if (result == kIoOk && done != count) result = kIoDiskFull;
    }
    return result;
}

static void TransferBlockAt(BlockFile& file, BlockOperation operation, void* buffer, int32_t position,
                            uint16_t count) {
    LastIoError = kIoOk;
    int16_t retries = 0;
    bool firstPass = true;
    bool refreshed;
    do {
        refreshed = false;
        LastIoError = TransferOnce(file, operation, buffer, position, count);
        if (LastIoError == kIoReadPastEnd && firstPass) {
            RefreshFileSize(file);
            refreshed = true;
        }
        if (Refused(LastIoError)) {
            Pause(kRetryPauseUnits);
            ++retries;
        }
        firstPass = false;
    } while (refreshed || (Refused(LastIoError) && retries <= kMaxRetries));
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

void RefreshFileSize(BlockFile& file) {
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
        uint32_t growth = newSize - oldSize;
        uint16_t chunk = growth < kRefreshChunk ? static_cast<uint16_t>(growth) : kRefreshChunk;
        uint8_t* buffer = static_cast<uint8_t*>(HeapAllocate(chunk));
        for (uint32_t copied = 0; copied < growth;) {
            uint32_t left = growth - copied;
            uint16_t count = left < chunk ? static_cast<uint16_t>(left) : chunk;
            int32_t position = static_cast<int32_t>(oldSize + copied);
            ReadBlockAt(second, buffer, position, count);
            WriteBlockAt(file, buffer, position, count);
            copied += count;
        }
        HeapRelease(buffer, chunk);
    }

    if (LastIoError == kIoOk) {
        IoResult result = DosClose(second.Handle);
        if (result != kIoOk) RunError(result);
    }
}

void ReportFileError(const BlockFile& file, BlockOperation operation, uint16_t code) {
    char line[16 + 6 + 9 + kFileNameCapacity + 1];
    line[0] = 0;
    AppendText(line, sizeof line, operation == BlockRead ? "READ" : "WRITE");
    AppendText(line, sizeof line, " Error ");
    AppendDecimal(line, sizeof line, code);
    AppendText(line, sizeof line, " on file ");
    AppendText(line, sizeof line, FileNameOf(file));
    ConsoleWriteLine(line);
    Halt(2);
}
