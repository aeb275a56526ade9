// DOS file services (INT 21h) and the DOS time of day.
#include "platform/files.h"
#include "platform/text.h"
#include "platform/dos/dos_services.h"

// Find-first writes here, not over the command tail at PSP:80h; start-up
// makes it the disk transfer area.
uint8_t DiskTransferArea[43];

static IoResult OpenOrCreate(uint16_t ax, const char* path, DosHandle* handle) {
    ServiceAnswer answer = Dos(ax, 0, Near(path));
    if (answer.result == kIoOk) *handle = answer.ax;
    return answer.result;
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) {
    return OpenOrCreate(static_cast<uint16_t>(0x3D00 | mode), path, handle);
}

IoResult DosCreate(const char* path, DosHandle* handle) { return OpenOrCreate(0x3C00, path, handle); }

IoResult DosCreateNew(const char* path, DosHandle* handle) { return OpenOrCreate(0x5B00, path, handle); }

IoResult DosIsDevice(DosHandle handle, bool* device) {
    ServiceAnswer answer = Dos(0x4400, handle, 0);  // IOCTL: the device information word in DX
    *device = (answer.dx & 0x80) != 0;
    return answer.result;
}

IoResult DosSeek(DosHandle handle, int32_t position) { return Dos(0x4200, handle, static_cast<uint32_t>(position)).result; }

// Where a seek left the handle: DX:AX.
static uint32_t Position(const ServiceAnswer& answer) { return CxDx(answer.dx, answer.ax); }

__attribute__((noinline)) static IoResult Transfer(uint16_t function, DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // a write of 0 bytes would truncate the file
    ServiceAnswer answer = Dos(function, handle, CxDx(count, Near(buffer)));
    if (answer.result == kIoOk) *done = answer.ax;
    return answer.result;
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(0x3F00, handle, buffer, count, done);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(0x4000, handle, buffer, count, done);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    ServiceAnswer here = Dos(0x4201, handle, 0);  // where the handle stands
    if (here.result != kIoOk) return here.result;
    ServiceAnswer end = Dos(0x4202, handle, 0);
    *size = Position(end);
    if (end.result != kIoOk) return end.result;
    return DosSeek(handle, static_cast<int32_t>(Position(here)));
}

IoResult DosClose(DosHandle handle) { return Dos(0x3E00, handle, 0).result; }

IoResult DosCommit(DosHandle handle) { return Dos(0x6800, handle, 0).result; }

IoResult DosDuplicate(DosHandle handle, DosHandle* copy) {
    ServiceAnswer answer = Dos(0x4500, handle, 0);
    if (answer.result == kIoOk) *copy = answer.ax;
    return answer.result;
}

// The answer is in AX with the carry flag left as it came; BX=0 asks for
// it. The call clobbers BX, CX, DI, SI, DS, ES and BP: the gate keeps them.
IoResult DosExtendedError() { return Dos(0x5900, 0, 0).ax; }

IoResult DosDelete(const char* path) { return Dos(0x4100, 0, Near(path)).result; }

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    IoResult result = Dos(0x4E00, 0, CxDx(attributes, Near(path))).result;
    if (result == kIoOk) *size = LoadU32(DiskTransferArea + 0x1A);
    return result;
}

DosTime DosGetTime() {
    ServiceAnswer answer = Dos(0x2C00, 0, 0);
    return DosTime{High(answer.cx), Low(answer.cx), High(answer.dx), Low(answer.dx)};
}

CalendarDate DosGetDate() {
    ServiceAnswer answer = Dos(0x2A00, 0, 0);
    return CalendarDate{answer.cx, High(answer.dx), Low(answer.dx)};
}
