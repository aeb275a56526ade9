// CONFIG.SL2: finding, checking, reading and writing the BBS's
// configuration record.
#pragma once
#include "bbsdata/record_layout.h"

enum : uint16_t { kHomePathCapacity = 61 };

// CONFIG.SL2's record as far as the door reads it (the fields up to the
// event byte); the file on the disk is the whole record.
extern uint8_t ConfigRecord[kConfigHeldSize];
// The directory CONFIG.SL2 was found in; empty is the current directory.
extern char HomePath[kHomePathCapacity + 1];
// SLBBS was longer than HomePath takes and was not used: cut, it could
// name another directory, another node's home among them.
extern bool SlbbsTooLong;
// The open mode of every existing BBS record file: read/write, deny none.
extern uint8_t RecordFileOpenMode;

// The name OpenConfig last looked for CONFIG.SL2 as, for CHECK.
const char* ConfigFileName();

// The configuration module's start-up step.
void InitConfig();
bool OpenConfig();
// Writes the caller's time word of ConfigRecord, its two bytes alone, on
// to the disk: every other byte of CONFIG.SL2 stays as the disk holds it.
void WriteConfigTimeWord();
// Closes CONFIG.SL2 if it is open, whatever DOS answers: for a file only read.
void CloseConfig();
// Closes the open CONFIG.SL2 after WriteConfigTimeWord: DOS may fail a
// write it held in its buffers here, and that is fail-stop.
void CloseWrittenConfig();
[[noreturn]] void VersionMismatch();

int16_t ConfigNodeNumber();
int32_t ConfigUserRecordNumber();
bool ConfigEventPending();
// The data directory as a C string (at most 45 characters).
void GetDataPath(char* path, uint16_t capacity);
