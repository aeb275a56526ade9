// Byte and text helpers for the core, free of any library.
#pragma once
#include <stdarg.h>
#include "platform/types.h"

enum : uint8_t { kEndOfText = 26 };  // Ctrl-Z ends a DOS text file

void FillBytes(void* to, uint8_t value, uint16_t count);
uint16_t TextLength(const char* text);
bool TextEquals(const char* a, const char* b);
// Puts from into text as its whole content, cut to capacity bytes
// (terminator included).
void CopyText(char* text, uint16_t capacity, const char* from);
// Appends from to the NUL-terminated text, keeping it within capacity
// bytes (terminator included; a capacity is 1 or more).
void AppendText(char* text, uint16_t capacity, const char* from);
// Appends value in the base (10 or 16, capital digits) with at least
// width digits, zeros in front.
void AppendNumber(char* text, uint16_t capacity, int32_t value, uint8_t base, uint8_t width);
// Appends the format's text with each placeholder replaced by the next
// value: kFormatText a text (const char*); the others a number (int32_t):
// decimal with as many digits as it takes, with at least two
// (kFormatTwoDigits) or three (kFormatThreeDigits), or four hexadecimal
// digits (kFormatHex4). One call with the values of a whole line is
// smaller than a call for each of its pieces.
enum : char {
    kFormatNumber = '\1',
    kFormatText = '\2',
    kFormatTwoDigits = '\3',
    kFormatThreeDigits = '\4',
    kFormatHex4 = '\5',
};
void AppendFormat(char* text, uint16_t capacity, const char* format, ...);
void AppendFormatList(char* text, uint16_t capacity, const char* format, va_list values);
// The decimal number at the start of text, a minus sign allowed before
// its digits, into value (0 where there is none): where its digits end,
// or null where there are none. A number too long for 32 bits wraps:
// each caller bounds what it takes.
const char* ReadDecimal(const char* text, int32_t* value);
// The most decimal digits a 16-bit unsigned value takes (65535).
constexpr uint16_t kDecimalDigits16 = 5;

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
