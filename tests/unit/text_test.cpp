// The line builder every report, CHECK line and log line goes through:
// what it fills in, and that a line never grows past its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

// Appends the format to start in a buffer of capacity bytes with a guard
// byte after it; the text made, and whether the guard is still there.
struct Made {
    std::string text;
    bool guardKept;
};

template <typename... Values>
Made Build(uint16_t capacity, const char* start, const char* format, Values... values) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, start);
    AppendFormat(buffer, capacity, format, values...);
    return {buffer, buffer[capacity] == '#'};
}

TEST(LineBuilder, FillsEachPlaceholderAndStaysWithinItsBuffer) {
    struct Case {
        const char* name;
        Made made;
        const char* want;
    };
    const Case cases[] = {
        {"a number and a name", Build(40, "", "READ Error \1 on file \2", 100, "C:\\USER.SL2"),
         "READ Error 100 on file C:\\USER.SL2"},
        {"a negative number", Build(40, "", "holds \1 \1", -1, 0), "holds -1 0"},
        {"a record number past 16 bits", Build(40, "", "record \1", 70000), "record 70000"},
        {"a date and a time of two digits each", Build(40, "", "\3-\3-\3 \3:\3:\3", 2026, 1, 5, 0, 7, 30),
         "2026-01-05 00:07:30"},
        {"a runtime error and its address", Build(40, "", "Runtime error \4 at \5:\5.", 5, 0x1A2, 0xBEEF),
         "Runtime error 005 at 01A2:BEEF."},
        {"appended to what is there", Build(40, "QUIL", "\1.DAT", 3), "QUIL3.DAT"},
        // Cut to capacity - 1 characters, the terminator in the last byte.
        {"a text cut at the buffer's end", Build(8, "", "\2", "ABCDEFGHIJ"), "ABCDEFG"},
        {"plain text cut", Build(8, "", "ABCDEFGHIJ"), "ABCDEFG"},
        {"a number cut", Build(8, "QUIL", "\1", 123456), "QUIL123"},
        {"a full buffer takes nothing more", Build(8, "ABCDEFG", "\2\1", "HIJ", 5), "ABCDEFG"},
        {"one byte holds the terminator only", Build(1, "", "\2", "ABC"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.made.text, c.want);
        EXPECT_TRUE(c.made.guardKept) << "a byte past the buffer was written";
    }
}

}  // namespace
