// QUILMARK CHECK: what END would do now, shown step by step as END reads
// the BBS, with nothing written. Exit code 0 when END would grant now,
// kExitCheckWouldRefuse when it would refuse, otherwise the code END
// would end with.
#pragma once

[[noreturn]] void CheckDoor();
