#include "platform/text.h"

void FillBytes(void* to, uint8_t value, uint16_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    while (count--) *d++ = value;
}

uint16_t TextLength(const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool TextEquals(const char* a, const char* b) {
    while (*a && *a == *b) { ++a; ++b; }
    return *a == *b;
}

void AppendText(char* text, uint16_t capacity, const char* from) {
    uint16_t n = TextLength(text);
    while (*from && n + 1 < capacity) text[n++] = *from++;
    text[n] = 0;
}

void CopyText(char* text, uint16_t capacity, const char* from) {
    text[0] = 0;
    AppendText(text, capacity, from);
}

void AppendNumber(char* text, uint16_t capacity, int32_t value, uint8_t base, uint8_t width) {
    // Built from its last digit backwards: a sign and up to 11 digits.
    char out[13];
    char* at = out + sizeof out - 1;
    *at = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        uint8_t digit = static_cast<uint8_t>(magnitude % base);
        *--at = static_cast<char>(digit < 10 ? '0' + digit : 'A' - 10 + digit);
        magnitude /= base;
        if (width) --width;
    } while (magnitude || width);
    if (value < 0) *--at = '-';
    AppendText(text, capacity, at);
}

void AppendDecimal(char* text, uint16_t capacity, int32_t value) { AppendNumber(text, capacity, value, 10, 0); }
