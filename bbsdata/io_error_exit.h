// What the door says as it ends after a failed file operation: the
// error code, and advice for the two codes a sysop can do something about.
#pragma once
#include "platform/types.h"

void ExplainIoError(uint16_t code);
