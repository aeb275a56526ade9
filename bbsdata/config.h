// CONFIG.SL2: finding, checking, reading and writing the BBS's
// configuration record.
#pragma once
#include "bbsdata/record_layout.h"

enum : uint16_t { kHomePathCapacity = 61 };

extern uint8_t ConfigRecord[kConfigRecordSize];
// The directory CONFIG.SL2 was found in; empty is the current directory.
extern char HomePath[kHomePathCapacity + 1];
// The open mode of every existing BBS record file: read/write, deny none.
extern uint8_t RecordFileOpenMode;

// The configuration module's start-up step.
void InitConfig();
bool OpenConfig();
void ReadConfigRecord();
void WriteConfigRecord();
void CloseConfig();
void AddTrailingBackslash(char* path);
[[noreturn]] void VersionMismatch();

int16_t ConfigNodeNumber();
int32_t ConfigUserRecordNumber();
bool ConfigEventPending();
// The data directory as a C string (at most 45 characters).
void GetDataPath(char* path, uint16_t capacity);
