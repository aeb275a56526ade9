#include "bbsdata/config.h"
#include "bbsdata/block_io.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

uint8_t ConfigRecord[kConfigHeldSize];
char HomePath[kHomePathCapacity + 1];
bool SlbbsTooLong;
uint8_t RecordFileOpenMode;

static DosHandle ConfigHandle;
static bool ConfigOpen;

static const char kConfigName[] = "CONFIG.SL2";
// The longest SLBBS: the backslash FindConfig adds must still fit.
enum : uint16_t { kSlbbsLongest = kHomePathCapacity - 1 };

void InitConfig() {
    ConfigOpen = false;
    RecordFileOpenMode = kOpenReadWriteDenyNone;
    HomePath[0] = 0;
    SlbbsTooLong = false;
    FillBytes(ConfigRecord, 0, kConfigHeldSize);
}

static void AddTrailingBackslash(char* path) {
    uint16_t n = TextLength(path);
    // An empty path or a bare "C:" means a current directory; a backslash added to either would
    // turn it into a root.
    if (n == 0 || path[n - 1] == ':' || path[n - 1] == '\\') return;
    path[n] = '\\';
    path[n + 1] = 0;
}

// HomePath and CONFIG.SL2: the name the last find-first looked for.
static char ConfigPath[kHomePathCapacity + sizeof kConfigName + 1];

const char* ConfigFileName() { return ConfigPath; }

static void ReadConfigRecord();

static IoResult FindConfig(uint32_t* size) {
    AddTrailingBackslash(HomePath);
    ConfigPath[0] = 0;
    AppendText(ConfigPath, sizeof ConfigPath, HomePath);
    AppendText(ConfigPath, sizeof ConfigPath, kConfigName);
    return DosFindFirst(ConfigPath, kAttrReadOnly | kAttrArchive, size);
}

bool OpenConfig() {
    uint32_t size = 0;
    IoResult found = FindConfig(&size);
    if (found != kIoOk && HomePath[0] == 0) {
        // One character more than the longest, to tell a longer one.
        GetEnvironmentVariable("SLBBS", HomePath, kSlbbsLongest + 2);
        SlbbsTooLong = TextLength(HomePath) > kSlbbsLongest;
        if (SlbbsTooLong) HomePath[0] = 0;
        else found = FindConfig(&size);
    }

    bool opened = false;
    if (found == kIoOk) {
        if (size != kConfigRecordSize) VersionMismatch();
        if (DosOpen(ConfigPath, RecordFileOpenMode, &ConfigHandle) == kIoOk) {
            ConfigOpen = true;
            ReadConfigRecord();
            DelayMethod = ConfigRecord[kConfigDelayMethod];
            if (static_cast<int16_t>(LoadU16(ConfigRecord + kConfigVersion)) < kMinimumConfigVersion)
                VersionMismatch();
            opened = true;
        }
    }
    if (!opened) CloseConfig();
    return opened;
}

// Moves the bytes of ConfigRecord from the offset on, a write on to the
// disk; every failure is fail-stop, a short transfer being 100 (read) or
// 101 (write).
static void TransferConfig(BlockOperation operation, uint16_t offset, uint16_t count) {
    FailStopFile = ConfigPath;
    IoResult result = MoveBlockAt(ConfigHandle, operation, ConfigRecord + offset, offset, count);
    if (result != kIoOk) RunError(result);
}

// Read once a run, into the record InitConfig emptied: a read that fails
// ends the run, and one that does not fills all of it.
static void ReadConfigRecord() { TransferConfig(BlockRead, 0, kConfigHeldSize); }

// Two bytes alone: a change the BBS or a sysop's editor made to any other
// field since the read is kept.
void WriteConfigTimeWord() { TransferConfig(BlockWriteToDisk, kConfigTimeWord, 2); }

void CloseConfig() {
    if (!ConfigOpen) return;
    DosClose(ConfigHandle);
    ConfigOpen = false;
}

void CloseWrittenConfig() {
    FailStopFile = ConfigPath;
    // Cleared before the close, so that CloseConfig in the exit handler cannot close the same
    // handle again.
    ConfigOpen = false;
    IoResult closed = DosClose(ConfigHandle);
    if (closed != kIoOk) RunError(closed);
}

void VersionMismatch() {
    ConsoleWriteLine(kVersionMismatchText);
    CloseConfig();
    Halt(kExitVersionMismatch);
}

int16_t ConfigNodeNumber() { return static_cast<int16_t>(LoadU16(ConfigRecord + kConfigNodeNumber)); }

int32_t ConfigUserRecordNumber() { return static_cast<int32_t>(LoadU32(ConfigRecord + kConfigUserRecord)); }

bool ConfigEventPending() { return ConfigRecord[kConfigEventPending] != 0; }

void GetDataPath(char* path, uint16_t capacity) {
    uint8_t length = ConfigRecord[kConfigDataPath];
    if (length > kDataPathCapacity) length = kDataPathCapacity;
    uint16_t n = 0;
    // Stops at the clamped length, a NUL or a full buffer: with a length byte of 60 and a capacity
    // of 46, 45 characters are copied and the NUL goes to index 45. The capacity must be at least
    // 1.
    while (n < length && n + 1 < capacity && ConfigRecord[kConfigDataPath + 1 + n] != 0) {
        path[n] = static_cast<char>(ConfigRecord[kConfigDataPath + 1 + n]);
        ++n;
    }
    path[n] = 0;
}
