#include "bbsdata/user_files.h"
#include "bbsdata/config.h"
#include "platform/process.h"
#include "platform/text.h"

SharedFile UserFile;
SharedFile AliasFile;
uint8_t UserRecord[kUserRecordSize];

static ExitHandlerFn PreviousExitHandler;

static_assert(kDataPathCapacity + sizeof "ALIAS.SL2" <= kFileNameCapacity + 1, "the longest data path fits");

// What AssignBlockFile would give the path, built in the name itself (one
// copy for both files).
__attribute__((noinline)) static void AssignInDataDirectory(SharedFile& file, const char* name) {
    BlockFile& dos = file.DosFile;
    dos.Open = false;
    GetDataPath(dos.Name, sizeof dos.Name);
    AppendText(dos.Name, sizeof dos.Name, name);
}

void InitUserFiles() {
    InitSharedFile(UserFile);
    InitSharedFile(AliasFile);
    PreviousExitHandler = ExitHandler;
    ExitHandler = CloseUserFilesAtExit;
}

bool OpenUserFiles() {
    AssignInDataDirectory(UserFile, "USER.SL2");
    if (!OpenSharedFile(UserFile)) return false;
    AssignInDataDirectory(AliasFile, "ALIAS.SL2");
    if (OpenSharedFile(AliasFile)) ReadBlockAt(AliasFile.DosFile, AliasBlock, kAliasBlockPosition, kAliasBlockSize);
    return true;
}

void ReadUserRecord(void* buffer, uint16_t bufferSize, int32_t record) {
    ReadRecord(UserFile, record, buffer, bufferSize);
}

void WriteUserRecord(const void* buffer, uint16_t bufferSize, int32_t record) {
    WriteRecord(UserFile, record, buffer, bufferSize);
}

bool UserRecordHasTimeWord() { return UserFile.RecordSize >= kUserTimeWord + 2; }

// The read of the same record proved the record addressable with at least
// as many bytes as reach past the word.
void WriteUserTimeWord(const uint8_t* record, int32_t n) {
    int32_t position = static_cast<int32_t>(RecordPosition(UserFile, n) + kUserTimeWord);
    TransferBlockAt(UserFile.DosFile, BlockWriteToDisk, const_cast<uint8_t*>(record + kUserTimeWord), position, 2);
}

// What DOS answered to the close of USER.SL2.
static IoResult CloseBoth() {
    IoResult closed = CloseSharedFile(UserFile);
    if (AliasFile.DosFile.Open) CloseSharedFile(AliasFile);
    return closed;
}

void CloseUserFiles() {
    IoResult closed = CloseBoth();
    // A write that DOS held in its buffers fails here, if not before.
    if (closed != kIoOk) ReportFileError(UserFile.DosFile, BlockWrite, closed);
}

void CloseUserFilesAtExit() {
    ExitHandler = PreviousExitHandler;
    // Whatever was written has been reported on; the files were only read.
    if (UserFile.DosFile.Open) CloseBoth();
    // CONFIG.SL2 too, when a failed write or commit of it ends the door:
    // DOS closes what a program leaves open only after it has put the
    // parent's critical-error handler back, and on a write-protected disk
    // that close fails as well and the shell's handler waits for a key.
    CloseConfig();
}
