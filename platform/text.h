// Byte and text helpers for the core, free of any library.
#pragma once
#include "platform/types.h"

void FillBytes(void* to, uint8_t value, uint16_t count);
uint16_t TextLength(const char* text);
bool TextEquals(const char* a, const char* b);
// Puts from into text as its whole content, cut to capacity bytes
// (terminator included).
void CopyText(char* text, uint16_t capacity, const char* from);
// Appends from to the NUL-terminated text, keeping it within capacity
// bytes (terminator included).
void AppendText(char* text, uint16_t capacity, const char* from);
// Appends the decimal digits of value, with a minus sign when negative.
void AppendDecimal(char* text, uint16_t capacity, int32_t value);
// Appends value in the base (10 or 16, capital digits) with at least
// width digits, zeros in front.
void AppendNumber(char* text, uint16_t capacity, int32_t value, uint8_t base, uint8_t width);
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
