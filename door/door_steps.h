// The steps BEGIN, END and CHECK share: the start-time file's name, the
// keywords' matching, CONFIG.SL2 opened with that name, and END's
// refusals, each one colour and its lines. It calls no other file of the
// door.
#pragma once
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/types.h"

enum : uint16_t { kStartTimeFileNameCapacity = 16 };
static_assert(kStartTimeFileNameCapacity >= sizeof "QUIL-32768.DAT", "the longest node number fits");

// Names this node's start-time file (QUIL<node>.DAT) into name.
void StartTimeFileName(int16_t node, char* name, uint16_t capacity);

// Whether the typed word is the keyword (in capitals), the word in
// capitals or not.
bool IsKeyword(const char* typed, const char* keyword);

// A refusal of END: its lines in one colour, blinking with
// kRefusalBlinks added.
enum : uint8_t { kRefusalBlinks = 0x80 };
struct Refusal {
    uint8_t colour;
    const char* line1;
    const char* line2;
};
inline constexpr Refusal kConfigMissing{kColourLightRed | kRefusalBlinks, kConfigMissingText, nullptr};
inline constexpr Refusal kBeginFirst{kColourLightRed, kBeginFirstText, kBeginFirstText2};
inline constexpr Refusal kEventDue{kColourLightBlue, kEventPendingText, nullptr};
inline constexpr Refusal kOutOfDate{kColourLightBlue, kStaleStartText, nullptr};
inline constexpr Refusal kClockBehind{kColourLightBlue, kClockBehindText, nullptr};
inline constexpr Refusal kUserMissing{kColourLightRed | kRefusalBlinks, kUserMissingText, nullptr};

// Opens CONFIG.SL2 and names this node's start-time file; false when
// CONFIG.SL2 could not be opened (kConfigMissing).
bool OpenConfigNamingStartFile(char* name);

// Writes the refusal's lines in its colour, then the normal colour again.
void ShowRefusal(const Refusal& refusal);
// BEGIN's and END's ending on a refusal: the screen cleared in the normal
// colour, the refusal, CONFIG.SL2 closed, exit code 0.
[[noreturn]] void Refuse(const Refusal& refusal);
