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

static bool HeldElsewhere(IoResult result) { return result == kDosSharingViolation || result == kDosLockViolation; }

// A transfer answered with 5 is waited out whatever lies behind it: DOS
// answers a lock so.
static bool Refused(IoResult result) { return result == kDosAccessDenied || HeldElsewhere(result); }

bool OpenRefusedWhileHeld(IoResult result) {
    return HeldElsewhere(result) || (result == kDosAccessDenied && HeldElsewhere(DosExtendedError()));
}

bool PauseBeforeAnotherTry(int16_t& retries) {
    Pause(kRetryPauseUnits);
    return ++retries <= kMaxRetries;
}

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
        if (Refused(LastIoError) && PauseBeforeAnotherTry(retries)) again = true;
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

// DOS tells a handle only the size the file had when the handle was
// opened (without SHARE): a read past it comes up short even after another
// node made the file longer. A fresh handle sees the size of now and takes
// the old one's place; nothing is written, so no byte another node put
// there since can be undone.
void RefreshFileSize(BlockFile& file) {
    FailStopFile = file.Name;
    DosHandle fresh;
    LastIoError = DosOpen(file.Name, RecordFileOpenMode, &fresh);
    if (LastIoError != kIoOk) return;
    DosHandle stale = file.Handle;
    file.Handle = fresh;
    IoResult result = DosClose(stale);
    if (result != kIoOk) RunError(result);
}

enum : uint16_t { kFirstDosWithCommit = 0x031E };  // 3.30

__attribute__((noinline)) IoResult CommitToDisk(DosHandle handle) {
    if (DosVersion < kFirstDosWithCommit) return kIoOk;
    return DosCommit(handle);
}

void ReportFileError(const BlockFile& file, BlockOperation operation, uint16_t code) {
    LastIoError = code;  // explained at exit
    ReportLine[0] = 0;
    Say(operation == BlockRead ? kReadErrorText : kWriteErrorText, code, FileNameOf(file));
    EndLine();
    Halt(kExitFileReport);
}
