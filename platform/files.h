// DOS file services. Every function returns the DOS result of the call
// (0 on success); nothing here retries, waits or prints.
#pragma once
#include "platform/calendar.h"
#include "platform/types.h"

typedef uint16_t DosHandle;

enum : uint8_t {
    kOpenReadOnly = 0x00,         // read access, compatibility mode
    kOpenReadWrite = 0x02,        // read/write access, compatibility mode
    kOpenReadWriteDenyNone = 66,  // access code 2, sharing code 4
    kOpenReadOnlyDenyNone = 64,   // access code 0, sharing code 4
    kOpenReadWriteDenyWrite = 34,  // access code 2, sharing code 2: one writer at a time
};

enum : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrArchive = 0x20,
};

// Opens an existing file; mode is the DOS open-mode byte.
IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle);
// Creates a file, or empties it if it exists, open for reading and writing.
IoResult DosCreate(const char* path, DosHandle* handle);
// Creates a file only where none of that name exists (80 if one does),
// open for reading and writing.
IoResult DosCreateNew(const char* path, DosHandle* handle);
// Whether the handle is a character device (CON, NUL, PRN, a driver's)
// rather than a file.
IoResult DosIsDevice(DosHandle handle, bool* device);
IoResult DosSeek(DosHandle handle, int32_t position);
// Reads up to count bytes; *done receives how many arrived (0 at the end).
IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done);
// Writes count bytes; *done receives how many DOS took. A count of 0 is
// answered at once with no DOS call: DOS would truncate the file there.
IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done);
// The size of the file in bytes; the handle's position is kept.
IoResult DosFileSize(DosHandle handle, uint32_t* size);
IoResult DosClose(DosHandle handle);
// Makes DOS write what it holds of the file in its buffers to the disk,
// with the directory entry (INT 21h AH=68h, DOS 3.30 and later). A disk
// that refuses the write answers here, not at the write.
IoResult DosCommit(DosHandle handle);
// A second handle of the same open file (INT 21h AH=45h). Closing it makes
// DOS write what it holds of the file to the disk, with the directory
// entry, and leaves the first handle open: the commit of DOS 3.10 to 3.2x.
IoResult DosDuplicate(DosHandle handle, DosHandle* copy);
// Why DOS refused the last call that failed (INT 21h AH=59h, DOS 3.0 and
// later). DOS answers the calls older than file sharing (open, read,
// write) with 5, access denied, whatever the reason; this tells a sharing
// violation (32) or a lock (33) from a true 5.
IoResult DosExtendedError();
// Deletes a file by path.
IoResult DosDelete(const char* path);
// Find-first with an attribute mask; on success *size is the file's size.
IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size);

// The DOS time of day, as DOS answers it: DOSBox's tick count runs on
// past midnight without a reset and leaves the date as it was, so there
// the hour reads 24 or more after midnight.
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
DosTime DosGetTime();
CalendarDate DosGetDate();
