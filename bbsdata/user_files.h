// USER.SL2 and ALIAS.SL2 in the BBS data directory.
#pragma once
#include "bbsdata/shared_file.h"

extern SharedFile UserFile;
extern SharedFile AliasFile;
// The caller's USER.SL2 record, as END reads and writes it back.
extern uint8_t UserRecord[kUserRecordSize];
// ALIAS.SL2's block, read at each open of that file and looked at by
// nothing: it lands in the room of the caller's record, read after it.
static_assert(kAliasBlockSize <= kUserRecordSize, "the alias block fits the record's room");
inline uint8_t* const AliasBlock = UserRecord;

// The user files' start-up step; installs CloseUserFilesAtExit.
void InitUserFiles();
// True when USER.SL2 opened, whatever became of ALIAS.SL2.
bool OpenUserFiles();
void ReadUserRecord(void* buffer, uint16_t bufferSize, int32_t record);
void WriteUserRecord(const void* buffer, uint16_t bufferSize, int32_t record);
// Closes both after the caller's record was written: a failed close of
// USER.SL2 is that write's failure, reported as it (ALIAS.SL2 was only read).
void CloseUserFiles();
void CloseUserFilesAtExit();
