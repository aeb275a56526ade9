// The shared-file layer's start-up step and its exit-time explanation of
// a failed file operation.
#pragma once

void InitSharedFileLayer();
void ExplainIoErrorAtExit();
