// Heap figures for tests and the bench; not for the door itself.
#pragma once
#include "platform/types.h"

extern uint16_t HeapHighWater;  // the most bytes the heap ever had out at once
void HeapReset();               // empties the heap (between runs of the host build)
