/*
 * Maps numbered records to byte positions using the size and offset in the file's header, then
 * moves them through the block layer. Opening must succeed first, since it loads both values. A
 * failed or unaddressable transfer halts the program there, so reads and writes return no status.
 */
#include "bbsdata/shared_file.h"
#include "platform/text.h"

void InitSharedFile(SharedFile& file) {
    file.DosFile.Open = false;
    file.RecordSize = 0;
    file.DataOffset = 0;
}

bool OpenSharedFile(SharedFile& file) {
    if (!OpenBlockFile(file.DosFile)) return false;
    // A file shorter than the header halts here, so both fields below come from a full read.
    ReadBlockAt(file.DosFile, file.HeaderCopy, 0, kRecordHeaderSize);
    file.RecordSize = LoadU16(file.HeaderCopy + kHeaderRecordSizeField);
    file.DataOffset = static_cast<int32_t>(LoadU32(file.HeaderCopy + kHeaderDataOffsetField));
    return true;
}

// Does no range check, and the unsigned sum can wrap. With offset 12 and size 256, record 3 lies
// at 12 + 2 * 256 = 524.
uint32_t RecordPosition(const SharedFile& file, int32_t record) {
    uint32_t index = static_cast<uint32_t>(record) - 1u;
    return static_cast<uint32_t>(file.DataOffset) + index * file.RecordSize;
}

// A record must lie past the header, at or after the data offset, and
// end within what a DOS position can address; anything else would move
// the header or another record.
static bool RecordAddressable(const SharedFile& file, int32_t record, uint16_t count) {
    if (record < 1 || file.DataOffset < kRecordHeaderSize) return false;
    uint32_t last = 0x7FFFFFFFu - count;
    if (static_cast<uint32_t>(file.DataOffset) > last) return false;
    uint32_t room = last - static_cast<uint32_t>(file.DataOffset);
    // Avoids dividing by zero; the count is then 0 too.
    if (file.RecordSize == 0) return true;
    // Dividing the room, instead of multiplying the record number, cannot overflow.
    return static_cast<uint32_t>(record - 1) <= room / file.RecordSize;
}

static void TransferRecord(SharedFile& file, BlockOperation operation, int32_t record, void* buffer,
                           uint16_t bufferSize) {
    // A buffer larger than the record keeps its tail untouched.
    uint16_t count = file.RecordSize < bufferSize ? file.RecordSize : bufferSize;
    if (!RecordAddressable(file, record, count)) {
        ReportFileError(file.DosFile, operation, kDosSeekError);
    }
    TransferBlockAt(file.DosFile, operation, buffer, static_cast<int32_t>(RecordPosition(file, record)), count);
}

void ReadRecord(SharedFile& file, int32_t record, void* buffer, uint16_t bufferSize) {
    TransferRecord(file, BlockRead, record, buffer, bufferSize);
}

void WriteRecord(SharedFile& file, int32_t record, const void* buffer, uint16_t bufferSize) {
    TransferRecord(file, BlockWriteToDisk, record, const_cast<void*>(buffer), bufferSize);
}

IoResult CloseSharedFile(SharedFile& file) {
    if (!file.DosFile.Open) return kIoOk;
    IoResult closed = DosClose(file.DosFile.Handle);
    // Cleared even when the close failed, so a later call does not close the handle again.
    file.DosFile.Open = false;
    return closed;
}
