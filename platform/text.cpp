/*
 * Fills byte blocks, compares and parses NUL-terminated text, and builds lines in buffers the
 * caller owns. Copies, numbers and formatted pieces all end in AppendText, which finds the current
 * end by scanning and enforces the capacity, so a line too long is cut without any signal to the
 * caller.
 */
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
    // The loop stops at the first difference or at the end of a, so the characters are equal here
    // only when both are the NUL.
    return *a == *b;
}

void AppendText(char* text, uint16_t capacity, const char* from) {
    uint16_t n = TextLength(text);
    uint16_t room = static_cast<uint16_t>(capacity - 1);
    while (*from && n < room) text[n++] = *from++;
    text[n] = 0;
}

void CopyText(char* text, uint16_t capacity, const char* from) {
    // Emptied before from is read, so from must not point into text.
    text[0] = 0;
    AppendText(text, capacity, from);
}

const char* ReadDecimal(const char* text, int32_t* value) {
    bool negative = *text == '-';
    if (negative) ++text;
    uint32_t magnitude = 0;  // unsigned, so that a long number wraps
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) magnitude = magnitude * 10 + static_cast<uint32_t>(*text - '0');
    *value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return text == digits ? nullptr : text;
}

void AppendNumber(char* text, uint16_t capacity, int32_t value, uint8_t base, uint8_t width) {
    // Built from its last digit backwards: a sign and up to 11 digits.
    char out[13];
    char* at = out + sizeof out - 1;
    *at = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The body runs at least once, so 0 gives "0". Value 7 with width 2 writes 7, then goes on
    // with magnitude 0 for the leading zero: "07". The buffer limits width to 11 beside a sign.
    do {
        uint8_t digit = static_cast<uint8_t>(magnitude % base);
        *--at = static_cast<char>(digit < 10 ? '0' + digit : 'A' - 10 + digit);
        magnitude /= base;
        if (width) --width;
    } while (magnitude || width);
    if (value < 0) *--at = '-';
    AppendText(text, capacity, at);
}

void AppendFormatList(char* text, uint16_t capacity, const char* format, va_list values) {
    // A number's placeholder is one more than its least number of digits.
    static_assert(kFormatNumber == 1 && kFormatTwoDigits == 3 && kFormatThreeDigits == 4 && kFormatHex4 == 5,
                  "each number's placeholder tells its width");
    for (char c; (c = *format) != 0; ++format) {
        char plain[2] = {c, 0};
        const char* piece = plain;
        // Tested first because \2 lies inside the number range checked next.
        if (c == kFormatText) {
            piece = va_arg(values, const char*);
        } else if (c >= kFormatNumber && c <= kFormatHex4) {
            AppendNumber(text, capacity, va_arg(values, int32_t), c == kFormatHex4 ? 16 : 10,
                         static_cast<uint8_t>(c - 1));
            continue;
        }
        AppendText(text, capacity, piece);
    }
}

void AppendFormat(char* text, uint16_t capacity, const char* format, ...) {
    va_list values;
    va_start(values, format);
    AppendFormatList(text, capacity, format, values);
    va_end(values);
}
