#include "door/door.h"
void ReportLog() {}
