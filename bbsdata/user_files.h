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
// Whether USER.SL2's records hold the whole time word (its record size
// reaches past it).
bool UserRecordHasTimeWord();
// Writes the two bytes of the caller's time word (at kUserTimeWord of the
// buffer) into record n alone, on to the disk: every other byte of the
// record stays as the disk holds it. Only after ReadUserRecord of n.
void WriteUserTimeWord(const uint8_t* record, int32_t n);
// Closes both after the caller's record was written: a failed close of
// USER.SL2 is that write's failure, reported as it (ALIAS.SL2 was only read).
void CloseUserFiles();
void CloseUserFilesAtExit();
