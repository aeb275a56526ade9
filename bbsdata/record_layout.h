// Where the door's fields lie in the BBS's record files: the byte offsets
// and sizes that the door, its tests and the sample-file builder all read
// from here. Integers are little-endian.
#pragma once
#include "platform/types.h"

// CONFIG.SL2: one record of kConfigRecordSize bytes.
constexpr uint16_t kConfigRecordSize = 6858;
constexpr uint16_t kConfigNodeNumber = 57;       // signed 16-bit
constexpr uint16_t kConfigVersion = 61;          // signed 16-bit, usable from 200
constexpr uint16_t kConfigDataPath = 155;        // length byte and up to 45 characters
constexpr uint16_t kConfigUserRecord = 616;      // signed 32-bit, the caller's USER.SL2 record
constexpr uint16_t kConfigTimeWord = 695;        // 16-bit, minutes
constexpr uint16_t kConfigDelayMethod = 816;     // unsigned 8-bit
constexpr uint16_t kConfigEventPending = 1166;   // byte, 0 = no event due
// The door holds only the part of the record it reads: the fields up to
// the event byte. The rest stays on the disk, never read nor written.
constexpr uint16_t kConfigHeldSize = kConfigEventPending + 1;
constexpr uint16_t kDataPathCapacity = 45;
constexpr int16_t kMinimumConfigVersion = 200;

// USER.SL2 and ALIAS.SL2: a header, then records numbered from 1.
constexpr uint16_t kRecordHeaderSize = 12;
constexpr uint16_t kHeaderRecordSizeField = 2;   // 16-bit, the size of a record
constexpr uint16_t kHeaderDataOffsetField = 4;   // signed 32-bit, the position of record 1

// A USER.SL2 record: the door moves at most kUserRecordSize bytes of it.
constexpr uint16_t kUserRecordSize = 256;
constexpr uint16_t kUserTimeWord = 218;          // 16-bit, minutes

// The block of ALIAS.SL2 the door reads: the bytes after the header.
constexpr uint16_t kAliasBlockPosition = kRecordHeaderSize;
constexpr uint16_t kAliasBlockSize = 256;
