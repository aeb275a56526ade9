// Start-up after crt0.S: the memory block, the disk transfer area and
// the DOS handlers, then the door.
#include "platform/process.h"
#include "platform/dos/calling.h"
#include "platform/dos/dos_services.h"
#include "door/door.h"

extern uint8_t DiskTransferArea[43];

static void SetVector(uint8_t vector, void (*handler)()) {
    // DS, which DOS takes for the handler's segment, is ours.
    Dos(static_cast<uint16_t>(0x2500 | vector), 0, Near(reinterpret_cast<const void*>(handler)));
}

void DosStart() {
    // Keep only the paragraphs the image, its data and stack need
    // (ES is our block).
    Dos(0x4A00, Near(_memory_paragraphs), 0);
    Dos(0x1A00, 0, Near(DiskTransferArea));

    // DOS puts both vectors back from the PSP when the program ends.
    SetVector(0x24, CriticalErrorHandler);
    SetVector(0x23, CtrlBreakHandler);

    DoorMain();
}

void DosCriticalErrorExit(uint16_t dosError) { EndOnCriticalError(Low(dosError)); }
