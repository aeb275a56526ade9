// A headered BBS record file (USER.SL2, ALIAS.SL2): a 12-byte header with
// the record size and the position of record 1, then numbered records.
#pragma once
#include "bbsdata/block_io.h"
#include "bbsdata/record_layout.h"

struct SharedFile {
    BlockFile DosFile;   // DosFile.Open: whether the file is open
    uint16_t RecordSize;
    int32_t DataOffset;
    uint8_t HeaderCopy[kRecordHeaderSize];
};

void InitSharedFile(SharedFile& file);
// Opens the file at the path assigned to its DosFile, deny none, waiting
// out another node that holds it as the block transfers do.
bool OpenSharedFile(SharedFile& file);
uint32_t RecordPosition(const SharedFile& file, int32_t record);
// Move one record, or as much of it as the buffer holds; a written record
// is on the disk when WriteRecord returns.
void ReadRecord(SharedFile& file, int32_t record, void* buffer, uint16_t bufferSize);
void WriteRecord(SharedFile& file, int32_t record, const void* buffer, uint16_t bufferSize);
// Closes the file if it is open; what DOS answered (0 if it was not open).
IoResult CloseSharedFile(SharedFile& file);
