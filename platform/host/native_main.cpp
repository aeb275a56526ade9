// The native host binary: the door on real files, with the system clock,
// the console on standard output, and no multitasker but the host's own.
// QUILMARK_ROOT names the host directory that is drive C:, the one drive.
#include <cstdlib>

#include "door/door.h"
#include "platform/host/native_internal.h"

int main(int argc, char** argv) {
    native::StartProcess(argc, argv);
    native::StartFiles(std::getenv("QUILMARK_ROOT"));
    DoorMain();
}
