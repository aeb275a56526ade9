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

static void ExplainIoErrorAtExit() {
    ExitHandler = PreviousExitHandler;
    if (LastIoError != kIoOk) ExplainIoError(LastIoError);
}

void InitSharedFileLayer() {
    LastIoError = kIoOk;
    PreviousExitHandler = ExitHandler;
    ExitHandler = ExplainIoErrorAtExit;
}

void AssignBlockFile(BlockFile& file, const char* name) {
    file.Open = false;
    file.Name[0] = 0;
    AppendText(file.Name, sizeof file.Name, name);
}

static bool HeldElsewhere(IoResult result) { return result == kDosSharingViolation || result == kDosLockViolation; }

// A transfer answered with 5 is waited out whatever lies behind it: DOS
// answers a lock so.
static bool Refused(IoResult result) { return result == kDosAccessDenied || HeldElsewhere(result); }

bool OpenRefusedWhileHeld(IoResult result) {
    return HeldElsewhere(result) || (result == kDosAccessDenied && HeldElsewhere(DosExtendedError()));
}

// The pauses the open or the transfer in hand has made.
static int16_t Retries;

// After a try that another node refused: the pause, then whether another
// try is due (121 tries at most).
static bool PauseBeforeAnotherTry() {
    Pause(kRetryPauseUnits);
    return ++Retries <= kMaxRetries;
}

// OpenBlockFile on the pauses made so far: the refresh's open draws on
// those of its transfer.
static bool OpenWaitingOutHolders(BlockFile& file) {
    DosHandle fresh = 0;
    FailStopFile = file.Name;
    do {
        LastIoError = DosOpen(file.Name, RecordFileOpenMode, &fresh);
    } while (OpenRefusedWhileHeld(LastIoError) && PauseBeforeAnotherTry());
    if (LastIoError != kIoOk) return false;
    DosHandle stale = file.Handle;
    file.Handle = fresh;
    if (file.Open) {
        IoResult closed = DosClose(stale);
        if (closed != kIoOk) RunError(closed);
    }
    file.Open = true;
    return true;
}

bool OpenBlockFile(BlockFile& file) {
    Retries = 0;
    return OpenWaitingOutHolders(file);
}

enum : uint16_t { kFirstDosWithCommit = 0x031E };  // 3.30

// Makes DOS write what it holds of the file to the disk: the commit call
// from DOS 3.30 on; before it, the close of a second handle of the file,
// which writes it out as the close of the file would.
__attribute__((noinline)) static IoResult CommitToDisk(DosHandle handle) {
    if (DosVersion >= kFirstDosWithCommit) return DosCommit(handle);
    DosHandle copy;
    IoResult result = DosDuplicate(handle, &copy);
    return result != kIoOk ? result : DosClose(copy);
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
    // Named to the log's line of a runtime error (a disk error that
    // allows only Abort): the run may have named another file since.
    FailStopFile = file.Name;
    return MoveBlockAt(file.Handle, operation, buffer, position, count);
}

void TransferBlockAt(BlockFile& file, BlockOperation operation, void* buffer, int32_t position, uint16_t count) {
    Retries = 0;
    bool refreshed = false;
    for (;;) {
        LastIoError = TransferOnce(file, operation, buffer, position, count);
        // DOS tells a handle only the size the file had when the handle was
        // opened (without SHARE): a read past it comes up short even after
        // another node made the file longer. So the first short read of the
        // transfer, on whichever pass, refreshes the size: a fresh handle
        // sees the size of now and takes the old one's place. Nothing is
        // written, so no byte another node put there since can be undone.
        if (LastIoError == kIoReadPastEnd && !refreshed) {
            refreshed = true;
            if (OpenWaitingOutHolders(file)) continue;
        } else if (Refused(LastIoError) && PauseBeforeAnotherTry()) {
            continue;
        }
        break;
    }
    if (LastIoError != kIoOk) ReportFileError(file, operation, LastIoError);
}

void ReadBlockAt(BlockFile& file, void* buffer, int32_t position, uint16_t count) {
    TransferBlockAt(file, BlockRead, buffer, position, count);
}

void ReportFileError(const BlockFile& file, BlockOperation operation, uint16_t code) {
    LastIoError = code;  // explained at exit
    ReportLine[0] = 0;
    Say(operation == BlockRead ? kReadErrorText : kWriteErrorText, code, file.Name);
    EndLine();
    Halt(kExitFileReport);
}
