// Fixed-width integers and the DOS result type shared by every module.
#pragma once
#include <stdint.h>
#include <stddef.h>

// A DOS or I/O result: 0 success, a DOS error number (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 33 lock
// violation...), or one of the I/O results below.
typedef uint16_t IoResult;

enum : IoResult {
    kIoOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosSeekError = 25,
    kDosSharingViolation = 32,
    kDosLockViolation = 33,
    kDosFileExists = 80,
    kIoReadPastEnd = 100,     // fewer bytes read than asked
    kIoDiskFull = 101,        // fewer bytes written than asked
    kIoFileNotOpen = 103,
    kIoInvalidNumber = 106,   // invalid numeric format in a text file
};
