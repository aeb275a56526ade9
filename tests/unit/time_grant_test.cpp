// END: the minutes since BEGIN granted to the caller in CONFIG.SL2 and
// USER.SL2, and every refusal on the way.
#include <fstream>
#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>
#include <map>
#include <sstream>

#include "caller_since_1050.h"
#include "start_file_text.h"
#include "platform/text.h"

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using simpc::Op;

namespace {

constexpr const char* kAskForBegin1 = kBeginFirstText;
constexpr const char* kAskForBegin2 = kBeginFirstText2;
constexpr const char* kEventLine = kEventPendingText;

// Builds a regular expression, not literal text: the code is padded to three digits (5 gives
// "005", 106 stays "106"), while the address may be any two groups of four hex digits.
// MatchesRegex has to match the whole string, so a test using this also proves that stdout holds
// nothing besides this line.
std::string RuntimeErrorLine(int code) {
    char number[8];
    snprintf(number, sizeof number, "%03d", code);
    return std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
}

struct ClockCase {
    int beginHour, beginMinute, beginSecond;
    int endHour, endMinute, endSecond;
    uint16_t minutes;
    bool nextDay = false;  // END on the day after BEGIN's date
};

// What the BBS files held before a run.
struct Files {
    // Whole file images, so comparing them catches a change anywhere in a file and not just in its
    // time word.
    Image config, users, aliases, start;
};

class TimeGrantTest : public CallerSince1050Test {
protected:
    // Call this after the test's files are in place and before the run under test, since the
    // Expect helpers measure change against it.
    Files Take() const { return Files{ReadFile(kConfigPath), ReadFile(kUserPath), ReadFile(kAliasPath), ReadFile(kStartPath)}; }

    // Every file as it was, and not a single write in the log.
    void ExpectNothingWritten(const Files& before) {
        EXPECT_EQ(ReadFile(kConfigPath), before.config) << "CONFIG.SL2 changed";
        EXPECT_EQ(ReadFile(kUserPath), before.users) << "USER.SL2 changed";
        EXPECT_EQ(ReadFile(kAliasPath), before.aliases) << "ALIAS.SL2 changed";
        EXPECT_EQ(ReadFile(kStartPath), before.start) << "the start-time file changed";
        // Equal bytes would not reveal a file rewritten with what it already held, so the log must
        // show no write and no create as well.
        EXPECT_EQ(Sim().Count(Op::Write) + Sim().Count(Op::Create), 0);
    }

    // CONFIG.SL2's time word now holds `config`, nothing else in it moved.
    void ExpectConfigWord(const Image& before, uint16_t expected) {
        bbssample::WordChange change = bbssample::CompareConfigTimeWord(before, ReadFile(kConfigPath));
        EXPECT_TRUE(change.onlyThatWord) << "CONFIG.SL2: " << change.why;
        EXPECT_EQ(change.after, expected) << "CONFIG.SL2 time word (was " << change.before << ")";
    }

    // USER.SL2 record `record`'s time word now holds `expected`, nothing
    // else in the file moved (header, other records, size).
    void ExpectUserWord(const Image& before, uint16_t expected, int32_t record = 2,
                        const std::string& path = kUserPath) {
        // The default record is the caller's in the standard files. The path can be overridden for
        // a user file that lies elsewhere, as in DataPathIsJoinedAsStored.
        bbssample::WordChange change = bbssample::CompareUserTimeWord(before, ReadFile(path), record);
        EXPECT_TRUE(change.onlyThatWord) << "USER.SL2: " << change.why;
        EXPECT_EQ(change.after, expected) << "USER.SL2 time word (was " << change.before << ")";
    }

    void ExpectGranted(const Files& before, uint16_t minutes) {
        ExpectConfigWord(before.config, static_cast<uint16_t>(*bbssample::GetU16(before.config, kConfigTimeWord) + minutes));
        ExpectUserWord(before.users, static_cast<uint16_t>(*bbssample::ReadTimeWord(before.users, 2) + minutes));
        EXPECT_EQ(ReadFile(kAliasPath), before.aliases) << "ALIAS.SL2 changed";
        ExpectUsedUp(minutes);
    }

    // The start-time file holds the grant and the mark that it was used up.
    void ExpectUsedUp(uint16_t minutes) {
        Image after = ReadFile(kStartPath);
        std::string text(after.begin(), after.end());
        EXPECT_GE(text.size(), size_t{kStartFileSize}) << "rewritten in place, never shorter";
        EXPECT_NE(text.find("\r\ngrant " + std::to_string(minutes) + " record 2 config "), std::string::npos) << text;
        EXPECT_NE(text.find("\r\nused 2026-"), std::string::npos) << text;
    }

    // Copies the matching calls in log order, so the first element is the earliest call of that
    // kind. Tests rely on this to show that CONFIG.SL2 is written before USER.SL2.
    std::vector<simpc::Call> Calls(Op op) {
        std::vector<simpc::Call> calls;
        for (const simpc::Call& call : Sim().log)
            if (call.op == op) calls.push_back(call);
        return calls;
    }

    int ScreenClears() {
        int n = 0;
        for (const simpc::Call& call : Sim().log) n += call.op == Op::Console && call.text == "clear";
        return n;
    }

    // BEGIN at the case's start, END (exit 0) at its end: the files as END found them.
    Files BeginThenEnd(const ClockCase& c) {
        WriteBbs();
        Sim().SetTime(c.beginHour, c.beginMinute, c.beginSecond);
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        Files before = Take();
        if (c.nextDay) ++Sim().day;
        Sim().SetTime(c.endHour, c.endMinute, c.endSecond);
        EXPECT_EQ(RunDoor({"END"}), 0);
        if (c.nextDay) --Sim().day;
        return before;
    }

    static std::string Trace(const ClockCase& c) {
        return std::to_string(c.beginHour) + ":" + std::to_string(c.beginMinute) + ":" +
               std::to_string(c.beginSecond) + " to " + std::to_string(c.endHour) + ":" +
               std::to_string(c.endMinute) + ":" + std::to_string(c.endSecond);
    }

    // The two light-red lines asking for BEGIN first, on a cleared screen.
    void ExpectAskedForBegin() {
        // ElementsAre demands exactly these two lines, so the banner must be gone by the time the
        // refusal is shown. Callers pair this with a check that nothing was written, because the
        // exit code is 0 here just as it is after a grant.
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kAskForBegin1, kAskForBegin2));
        EXPECT_EQ(Sim().AttrOfLine(0), 0x0C);
        EXPECT_EQ(Sim().AttrOfLine(1), 0x0C);
        EXPECT_EQ(ScreenClears(), 2) << "the banner's clear and the refusal's";
        EXPECT_EQ(Sim().stdoutText, "");
    }
};

// --- The grant ---------------------------------------------------------------

TEST_F(TimeGrantTest, GrantsTheMinutesOfTheFeaturedDoorToBothRecords) {
    Files before = Take();
    EXPECT_EQ(RunDoor({"END"}), 0);

    ExpectConfigWord(before.config, 115);
    ExpectUserWord(before.users, 37);
    EXPECT_EQ(ReadFile(kAliasPath), before.aliases);
    EXPECT_EQ(ReadFile(kConfigPath).size(), 6858u);
    // The undated start time of an older Quillmark, used up by this grant.
    const std::string start = startfile::StartLines(10, 50, "");
    Image after = ReadFile(kStartPath);
    EXPECT_EQ(std::string(after.begin(), after.end()),
              startfile::File(start, startfile::Checked(start, startfile::GrantText(15, 2, 100, 115, 22, 37)),
                              startfile::Checked(start, "used 2026-12-22 11:05")));

    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    EXPECT_THAT(Sim().ScreenText(), ElementsAre(kBanner));
    EXPECT_EQ(Sim().AttrOfLine(0), 0x0D);
    EXPECT_EQ(Sim().stdoutText, "");
    EXPECT_TRUE(Sim().handlesLeftOpen.empty());

    // The grant into the start-time file and committed, then the two time
    // words alone, each committed (record 2: 12 + 256), then the used mark.
    std::vector<std::string> steps;
    for (const simpc::Call& call : Sim().log) {
        if (call.op == Op::Write)
            steps.push_back(call.path + " write " + std::to_string(call.position) + "+" + std::to_string(call.count));
        if (call.op == Op::Commit) steps.push_back(call.path + " commit");
    }
    EXPECT_THAT(steps, ElementsAre("QUIL3.DAT write 0+160", "QUIL3.DAT commit", "CONFIG.SL2 write 695+2",
                                   "CONFIG.SL2 commit", std::string(kUserDos) + " write 486+2",
                                   std::string(kUserDos) + " commit", "QUIL3.DAT write 0+160"));
}

TEST_F(TimeGrantTest, FilesAreOpenedInTheirModesAndTheClockIsReadOnce) {
    EXPECT_EQ(RunDoor({"END"}), 0);
    std::map<std::string, uint8_t> modes;
    for (const simpc::Call& open : Calls(Op::Open)) {
        EXPECT_EQ(open.result, 0) << open.path;
        modes[open.path] = open.mode;
    }
    EXPECT_EQ(modes, (std::map<std::string, uint8_t>{{"CONFIG.SL2", 66},
                                                     {"QUIL3.DAT", kOpenReadWrite},
                                                     {kUserDos, 66},
                                                     {kAliasDos, 66}}));
    // One reading of the clock: the date between two readings of the time.
    EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2C), 2) << "DOS time";
    EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2A), 1) << "DOS date";
}

TEST_F(TimeGrantTest, MinutesFollowTheClockBetweenBeginAndEnd) {
    const ClockCase cases[] = {
        {10, 50, 0, 11, 5, 0, 15},
        {0, 0, 0, 23, 59, 59, 1439},
        {10, 0, 0, 10, 0, 59, 0},     // the same minute: nothing, still written
        {10, 0, 59, 10, 1, 0, 1},     // seconds play no part
        {23, 59, 59, 23, 59, 59, 0},
        {23, 50, 0, 0, 10, 0, 20, true},    // a featured door across midnight
        {23, 59, 30, 0, 0, 10, 1, true},
        {20, 0, 0, 7, 59, 0, 719, true},    // an evening to the next morning
        {20, 0, 0, 9, 0, 0, 780, true},     // by the date, more than 12 hours too
        {12, 0, 0, 0, 0, 0, 720, true},
        {23, 59, 0, 11, 59, 0, 720, true},
        {0, 1, 0, 0, 0, 0, 1439, true},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(Trace(c));
        Files before = BeginThenEnd(c);
        ExpectGranted(before, c.minutes);
        std::vector<simpc::Call> writes = Calls(Op::Write);
        ASSERT_EQ(writes.size(), 4u) << "both words are written, even for 0 minutes";
        EXPECT_EQ(writes[1].path, "CONFIG.SL2");
        EXPECT_EQ(writes[2].path, kUserDos);
        EXPECT_THAT(Lines(), ElementsAre(kBanner));
    }
}

// A clock earlier in the day than the start by less than twelve hours was
// set back, or the start time is left from an earlier call: nothing.
TEST_F(TimeGrantTest, ClockBehindTheStartTimeGrantsNothing) {
    const ClockCase cases[] = {
        {10, 50, 0, 10, 40, 0, 0},    // set back ten minutes inside the door
        {10, 50, 30, 10, 49, 0, 0},   // set back 90 seconds
        {10, 50, 10, 10, 49, 59, 0},  // by one minute of the clock
        {12, 0, 0, 11, 59, 0, 0},
        {0, 1, 0, 0, 0, 0, 0},
        {12, 0, 0, 0, 1, 0, 0},       // 719 minutes earlier
        {23, 59, 0, 12, 0, 0, 0},
        {20, 0, 0, 9, 0, 0, 0},       // on BEGIN's date: the clock was set back
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(Trace(c));
        Files before = BeginThenEnd(c);
        ExpectNothingWritten(before);
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kClockBehindText));
        EXPECT_EQ(Sim().AttrOfLine(0), 0x09);
        EXPECT_EQ(ScreenClears(), 2) << "the banner's clear and the refusal's";
        EXPECT_EQ(Sim().stdoutText, "");
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
    }
}

// A start time is credited once: a second END with no BEGIN in between
// asks for BEGIN and writes nothing.
TEST_F(TimeGrantTest, SecondEndWithoutBeginIsRefused) {
    Files first = Take();
    EXPECT_EQ(RunDoor({"END"}), 0);  // 10:50 to 11:05
    Files second = Take();
    Sim().SetTime(11, 20);
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectAskedForBegin();
    ExpectNothingWritten(second);
    ExpectGranted(first, 15);
}

// A start-time file that reads as a valid time, and the grant it leads to: 10:05 to 11:00 is 55
// minutes, 10:30 to 11:00 is 30.
struct TextCase {
    const char* what;
    std::string text;
    uint16_t minutes;  // granted at 11:00
};

TEST_F(TimeGrantTest, StartTimeIsReadAsDosText) {
    // The hour is the first number found, the rest of its line is dropped, and the minute is the
    // next number after that: "10 20 junk" followed by 30 means 10:30 and not 10:20. The Ctrl-Z
    // text is joined from two strings because a hex escape takes in all hex digits after it, so
    // "\x1a0" would be one longer escape. The run of 70000 blanks is longer than a 16-bit count
    // can hold.
    const TextCase cases[] = {
        {"as BEGIN writes it", "10\r\n5\r\n", 55},
        {"blanks, tabs, empty lines, rest of line", "  10 \t\r\n\r\n 5 junk\r\n", 55},
        {"words after the hour", "10 20 junk\r\n30\r\n", 30},
        {"no line end after the minute", "10\r\n5", 55},
        {"line feeds only", "10\n5\n", 55},
        {"leading zeros", "010\r\n005\r\n", 55},
        {"plus signs", "+10\r\n+5\r\n", 55},
        {"Ctrl-Z ends the text", std::string("10\r\n5\x1a") + "0\r\n", 55},
        {"blanks over several buffers", std::string(70000, ' ') + "10\r\n" + std::string(300, '\n') + "5", 55},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        WriteText(kStartPath, c.text);
        Files before = Take();
        Sim().SetTime(11, 0, 40);
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectGranted(before, c.minutes);
        EXPECT_THAT(Lines(), ElementsAre(kBanner));
    }
}

TEST_F(TimeGrantTest, RestOfTheHourLineIsSkippedAcrossBuffers) {
    // The blank after 10 ends the number, so the thousand characters behind it are skipped however
    // long they are. Without the blank they would be part of the number, and the result would be
    // error 106, as the next test shows.
    WriteText(kStartPath, "10 " + std::string(1000, 'x') + "\r\n5\r\n");
    Files before = Take();
    Sim().SetTime(11, 0);
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(before, 55);
}

TEST_F(TimeGrantTest, TextThatIsNoNumberIsRuntimeError106) {
    // A number runs up to a blank, a line end, Ctrl-Z or the end of the text, and anything in it
    // besides a leading sign and digits is an error: "10.5", "25/70", "1O" with a letter O, or a
    // sign with no digits. Some cases have a good hour and fail at the minute. The literals "\x01"
    // "5" and "\xb1" "0" are split so that the hex escape does not swallow the digit.
    const std::string texts[] = {
        "abc\r\n10\r\n", "25/70\r\n", "10\r\nxyz\r\n", "1O\r\n5\r\n", "10.5\r\n", "-\r\n5\r\n", "+\r\n5\r\n",
        "-", "+", "10\r\n-", "--5\r\n", "10" + std::string(1000, 'x') + "\r\n", "\x01" "5\r\n", "\xb1" "0\r\n",
    };
    for (const std::string& text : texts) {
        // PrintToString escapes the control and high characters that some of these texts contain,
        // so a failure message stays readable.
        SCOPED_TRACE(testing::PrintToString(text));
        WriteBbs();
        WriteText(kStartPath, text);
        Files before = Take();
        EXPECT_EQ(RunDoor({"END"}), 106);
        EXPECT_THAT(Sim().stdoutText, MatchesRegex(RuntimeErrorLine(106)));
        EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "no message of the door's own";
        ExpectNothingWritten(before);
    }
}

// BEGIN writes both numbers of a time of the day: a file without them was
// left by a BEGIN that never closed it, or damaged.
TEST_F(TimeGrantTest, StartTimeWithoutBothNumbersOrOutsideTheDayAsksForBegin) {
    // These texts either lack a number or hold well-formed numbers outside 0 to 23 and 0 to 59,
    // and so get the request for BEGIN instead of error 106. "10 20" has no minute because the 20
    // goes with the rest of the hour's line. Large values must not be cut down before the range
    // check: 65546 is 65536 + 10, 4294967306 is 2^32 + 10 and -65526 is -65536 + 10, each of which
    // would pass as 10 in 16 bits.
    const std::string texts[] = {
        "", " \t\r\n\r\n   ", "7", "10\r\n", "10 20\r\n",
        std::string("10\r\n\x1a") + "5\r\n", std::string("9\x1a") + "30\r\n", std::string("\x1a") + "10\r\n5\r\n",
        "24\r\n0\r\n", "25\r\n10\r\n", "0\r\n60\r\n", "-1\r\n", "10\r\n-1\r\n", "99999",
        "65536\r\n0\r\n",   // 0 if kept to 16 bits
        "65546\r\n50\r\n",  // 10:50 if kept to 16 bits
        "0\r\n65546\r\n", "4294967306\r\n0\r\n", "-65526\r\n0\r\n", std::string(65536, '7'),
    };
    for (const std::string& text : texts) {
        // Shortened because one of the texts is 65536 digits long.
        SCOPED_TRACE(text.substr(0, 20));
        WriteBbs();
        WriteText(kStartPath, text);
        Files before = Take();
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectAskedForBegin();
        ExpectNothingWritten(before);
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
    }
}

// --- Refusals ----------------------------------------------------------------

TEST_F(TimeGrantTest, NoStartTimeFileAsksForBeginEvenWithAnEventPending) {
    // With PendingEventRefusesWithoutReadingTheStartTime this fixes the order of the checks: a
    // start-time file that cannot be opened is refused first, then a pending event, and the file's
    // contents are read after that.
    for (uint8_t event : {0, 1, 255}) {
        SCOPED_TRACE(static_cast<int>(event));
        config.eventPending = event;
        WriteBbs();
        Remove(kStartPath);
        // This local config hides the fixture's field of the same name for the rest of the loop
        // body, so the event flag has to be set and written to disk before it.
        Image config = ReadFile(kConfigPath), users = ReadFile(kUserPath);
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectAskedForBegin();
        EXPECT_EQ(ReadFile(kConfigPath), config);
        EXPECT_EQ(ReadFile(kUserPath), users);
        EXPECT_EQ(Sim().Count(Op::Write) + Sim().Count(Op::Create), 0);
        EXPECT_FALSE(Exists(kStartPath)) << "END never creates the start-time file";
    }
}

TEST_F(TimeGrantTest, StartTimeFileThatWillNotOpenAsksForBegin) {
    const IoResult codes[] = {kDosAccessDenied, kDosTooManyOpenFiles, kDosSharingViolation};
    for (IoResult code : codes) {
        SCOPED_TRACE(code);
        // The files are not rewritten between rounds because a refused END leaves them as they
        // were, which the end of the round checks. Assigning the fault list replaces the one from
        // the round before.
        Files before = Take();
        Sim().faults = {simpc::FailOn(Op::Open, "QUIL3.DAT", code)};
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectAskedForBegin();
        ExpectNothingWritten(before);
    }
}

// The start-time file is read first (a grant that a power cut left
// unfinished is finished before anything else), but its text plays no part.
TEST_F(TimeGrantTest, PendingEventRefusesWhateverTheStartTimeHolds) {
    // "abc" would be error 106 if it counted.
    for (const char* text : {"10\r\n50\r\n", "abc\r\n"}) {
        SCOPED_TRACE(text);
        config.eventPending = 1;
        WriteBbs();
        WriteText(kStartPath, text);
        Files before = Take();
        EXPECT_EQ(RunDoor({"END"}), 0);
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kEventLine));
        EXPECT_EQ(Sim().AttrOfLine(0), 0x09);
        EXPECT_EQ(ScreenClears(), 2);
        EXPECT_EQ(Sim().stdoutText, "");
        ExpectNothingWritten(before);
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
    }
}

TEST_F(TimeGrantTest, ConfigThatCannotBeOpenedIsRefused) {
    struct Case {
        const char* what;
        bool remove;
        std::vector<simpc::Fault> faults;
    };
    // A missing file and a refused open get the same single message, with no I/O error code under
    // it, unlike USER.SL2 in the next test.
    const Case cases[] = {
        {"missing", true, {}},
        {"access denied", false, {simpc::FailOn(Op::Open, "CONFIG.SL2", kDosAccessDenied)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        if (c.remove) Remove(kConfigPath);
        Image users = ReadFile(kUserPath);
        Sim().faults = c.faults;
        EXPECT_EQ(RunDoor({"END"}), 0);
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kConfigMissingText));
        EXPECT_EQ(Sim().AttrOfLine(0), 0x8C);
        EXPECT_EQ(ReadFile(kUserPath), users);
        EXPECT_EQ(Sim().Count(Op::Write), 0);
        EXPECT_EQ(Sim().stdoutText, "");
    }
}

TEST_F(TimeGrantTest, UserFileThatCannotBeOpenedIsRefusedAndExplained) {
    struct Case {
        const char* what;
        // May name a file or a whole directory. The two give different DOS codes, 2 for the file
        // and 3 for the path, and the code is shown under the message.
        const char* remove;
        const char* errorLine;
    };
    const Case cases[] = {
        {"USER.SL2 missing", kUserPath, "I/O Error Code = 2"},
        {"data directory missing", "BBS/DATA", "I/O Error Code = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        Remove(c.remove);
        Image config = ReadFile(kConfigPath), start = ReadFile(kStartPath);
        EXPECT_EQ(RunDoor({"END"}), 0);
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kUserMissingText, c.errorLine));
        EXPECT_EQ(Sim().AttrOfLine(0), 0x8C);
        EXPECT_EQ(ScreenClears(), 2);
        EXPECT_EQ(ReadFile(kConfigPath), config);
        EXPECT_EQ(ReadFile(kStartPath), start);
        // CONFIG.SL2 is opened for writing too, yet it stays untouched: USER.SL2 must prove to be
        // there before anything is credited, or the two files would disagree.
        EXPECT_EQ(Sim().Count(Op::Write) + Sim().Count(Op::Create), 0);
        EXPECT_FALSE(Exists(kUserPath));
        EXPECT_EQ(Sim().stdoutText, "");
    }
}

TEST_F(TimeGrantTest, MissingAliasFileDoesNotStopTheGrant) {
    Remove(kAliasPath);
    Files before = Take();
    EXPECT_EQ(RunDoor({"END"}), 0);
    // The words are checked directly because ExpectGranted also compares ALIAS.SL2, which is gone
    // in this test.
    ExpectConfigWord(before.config, 115);
    ExpectUserWord(before.users, 37);
    EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "no I/O error is explained at exit";
    EXPECT_FALSE(Exists(kAliasPath));
}

TEST_F(TimeGrantTest, DataPathIsJoinedAsStored) {
    config.dataPath = "C:\\BBS\\DATA";
    WriteBbs();
    bbssample::RecordFileFields joined = users;
    joined.seed = 99;
    joined.timeWords = {{2, 500}};
    WriteFile("BBS/DATAUSER.SL2", bbssample::MakeRecordFile(joined));
    Image joinedBefore = ReadFile("BBS/DATAUSER.SL2");
    Files before = Take();

    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectConfigWord(before.config, 115);
    ExpectUserWord(joinedBefore, 515, 2, "BBS/DATAUSER.SL2");
    EXPECT_EQ(ReadFile(kUserPath), before.users) << "the file inside BBS\\DATA is not the one named";
    std::vector<simpc::Call> writes = Calls(Op::Write);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].path, "C:\\BBS\\DATAUSER.SL2");
}

TEST_F(TimeGrantTest, HeaderRecordSizeDecidesHowMuchOfTheRecordMoves) {
    struct Case {
        uint16_t recordSize;
        uint32_t moved;
        bool credited;  // the time word lies inside the record
    };
    const Case cases[] = {{200, 200, false}, {219, 219, false}, {220, 220, true}, {256, 256, true}, {300, 256, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordSize);
        users.recordSize = c.recordSize;
        WriteBbs();
        Files before = Take();
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectConfigWord(before.config, 115);
        if (c.credited) {
            ExpectUserWord(before.users, 37);  // and the 44 bytes past 256 of a 300-byte record stay
        } else {
            EXPECT_EQ(ReadFile(kUserPath), before.users);
        }
        int64_t position = 12 + c.recordSize;
        // Only the time word is written, where the record holds it.
        std::vector<simpc::Call> writes = Calls(Op::Write);
        ASSERT_EQ(writes.size(), c.credited ? 4u : 3u);
        if (c.credited) {
            EXPECT_EQ(writes[2].position, position + 218);
            EXPECT_EQ(writes[2].count, 2u);
        }
        bool read = false;
        for (const simpc::Call& r : Calls(Op::Read))
            if (r.path == kUserDos && r.position == position) {
                EXPECT_EQ(r.count, c.moved);
                read = true;
            }
        EXPECT_TRUE(read);
    }
}

TEST_F(TimeGrantTest, TimeWordsStopAt65535) {
    struct Case {
        uint16_t config, user;  // before a grant of 15
        uint16_t configAfter, userAfter;
    };
    // Each word stops at the limit on its own. 65520 + 15 lands exactly on 65535, while 65521 + 15
    // = 65536 would wrap to 0 and 65530 + 15 to 9, wiping out the caller's time. In the mixed
    // cases one word is capped and the other still gets its full 15.
    const Case cases[] = {
        {65530, 65530, 65535, 65535}, {65520, 65521, 65535, 65535}, {65535, 65535, 65535, 65535},
        {65520, 100, 65535, 115},     {100, 65530, 115, 65535},     {65500, 0, 65515, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.config << " / " << c.user);
        config.timeWord = c.config;
        users.timeWords = {{2, c.user}};
        WriteBbs();
        Files before = Take();
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectConfigWord(before.config, c.configAfter);
        ExpectUserWord(before.users, c.userAfter);
    }
}

// --- The caller's record -------------------------------------------------------

TEST_F(TimeGrantTest, RecordNumberTheFileCannotAddressIsRefused) {
    // With 256-byte records after a 12-byte header, record 8388607 is the
    // last one whose bytes a DOS position can reach.
    const int32_t records[] = {0, -1, INT32_MIN, 8388608, INT32_MAX};
    // Record 8388608 would start at 12 + 8388607 * 256 = 2147483404, which still fits a signed
    // 32-bit position, but its 256 bytes would end past 2147483647. The check therefore has to
    // cover the end of the record and not just its start.
    for (int32_t record : records) {
        SCOPED_TRACE(record);
        config.userRecord = record;
        WriteBbs();
        Files before = Take();
        // Exit code 2 goes with an error reported on the screen by file name. Refusals exit with
        // 0, and runtime errors with their own code.
        EXPECT_EQ(RunDoor({"END"}), 2);
        ASSERT_GE(Lines().size(), 2u);
        EXPECT_EQ(Lines()[1], "READ Error 25 on file C:\\BBS\\DATA\\USER.SL2");
        // The caller's record is read before CONFIG.SL2 is written, so a record that cannot be had
        // costs nothing in either file.
        ExpectNothingWritten(before);
        for (const simpc::Call& seek : Calls(Op::Seek))
            EXPECT_FALSE(seek.path == kUserDos && seek.position != 0) << "no seek to " << seek.position;
    }
}

TEST_F(TimeGrantTest, RecordPastTheEndOfTheFileIsAReadError) {
    // Record 5 would start at 12 + 4 * 256 = 1036, exactly where the four records end. The
    // position can be reached but there is nothing to read, hence error 100 and not the 25 of a
    // record number out of range.
    config.userRecord = 5;  // USER.SL2 holds 4
    WriteBbs();
    Files before = Take();
    EXPECT_EQ(RunDoor({"END"}), 2);
    ASSERT_GE(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], "READ Error 100 on file C:\\BBS\\DATA\\USER.SL2");
    ExpectNothingWritten(before);
}

TEST_F(TimeGrantTest, LastRecordOfTheFileIsGranted) {
    config.userRecord = 4;
    WriteBbs();
    Files before = Take();
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectConfigWord(before.config, 115);
    // Record 4 starts out with 44 in its time word, so the grant leaves 59.
    ExpectUserWord(before.users, 44 + 15, 4);
}

// --- Write failures ------------------------------------------------------------

TEST_F(TimeGrantTest, ConfigWriteFailureIsARuntimeErrorBeforeUserRecordIsTouched) {
    struct Case {
        const char* what;
        simpc::Fault fault;
        int exitCode;
    };
    const Case cases[] = {
        {"access denied", simpc::FailOn(Op::Write, "CONFIG.SL2", kDosAccessDenied), 5},
        {"write-protected", simpc::FailOn(Op::Write, "CONFIG.SL2", 19), 19},
        {"disk full", simpc::ShortOn(Op::Write, "CONFIG.SL2", 1), 101},
        {"nothing written", simpc::ShortOn(Op::Write, "CONFIG.SL2", 2), 101},
        {"seek before the write", simpc::FailOn(Op::Seek, "CONFIG.SL2", kDosSeekError, 1, 1), 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        Files before = Take();
        Sim().SetTime(11, 5, 30);
        Sim().faults = {c.fault};
        EXPECT_EQ(RunDoor({"END"}), c.exitCode);
        EXPECT_THAT(Sim().stdoutText, MatchesRegex(RuntimeErrorLine(c.exitCode)));
        EXPECT_EQ(ReadFile(kUserPath), before.users);
        // The grant went into the start-time file first: the node's next
        // run finishes it.
        std::vector<simpc::Call> writes = Calls(Op::Write);
        ASSERT_EQ(writes.size(), c.fault.op == Op::Seek ? 1u : 2u);
        EXPECT_EQ(writes[0].path, "QUIL3.DAT");
        if (writes.size() > 1) {
            EXPECT_EQ(writes[1].path, "CONFIG.SL2");
        }
        EXPECT_EQ(Lines().front(), kBanner);
    }
}

TEST_F(TimeGrantTest, UserRecordThatCannotBeWrittenLeavesConfigCredited) {
    Files before = Take();
    Sim().faults = {simpc::FailOn(Op::Write, "USER.SL2", kDosLockViolation, -1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    ASSERT_GE(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], "WRITE Error 33 on file C:\\BBS\\DATA\\USER.SL2");
    ExpectConfigWord(before.config, 115);
    EXPECT_EQ(ReadFile(kUserPath), before.users);
    EXPECT_EQ(Calls(Op::Write).at(1).path, "CONFIG.SL2");
}

TEST_F(TimeGrantTest, UserRecordThatCannotBeReadWritesNothing) {
    Files before = Take();
    // The header read goes through; every read of the record is refused.
    Sim().faults = {simpc::FailOn(Op::Read, "USER.SL2", kDosLockViolation, -1, 1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    ASSERT_GE(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], "READ Error 33 on file C:\\BBS\\DATA\\USER.SL2");
    ExpectNothingWritten(before);
}

// --- Writes that DOS held in its buffers ----------------------------------------

// DOS may keep a written sector in its buffers and fail it only when the
// file is committed or closed (a write-protected disk answered Fail).
struct HeldWriteCase {
    const char* what;
    simpc::Fault fault;
    // Above 2 it is a runtime error, reported on stdout with no text from the door; 2 goes with
    // the report below; 0 means the run ended well.
    int exitCode;
    const char* report;        // the line after the banner, if any
    // Whether the new word is in the simulated file afterwards, which holds even where DOS
    // reported the write as failed.
    bool configCredited, userCredited;
};

TEST_F(TimeGrantTest, AWriteThatFailsAtItsCommitOrCloseIsThatWritesFailure) {
    const char* kWrite19 = "WRITE Error 19 on file C:\\BBS\\DATA\\USER.SL2";
    const char* kWrite5 = "WRITE Error 5 on file C:\\BBS\\DATA\\USER.SL2";
    // The flags show how far the run got. A failed commit of CONFIG.SL2 stops it before USER.SL2
    // is written, but a failed close comes after both writes, so both words are there. A commit of
    // USER.SL2 refused three times with code 5 is asked again and succeeds; one refused for good
    // is reported. ALIAS.SL2 was not written to, so its failed close loses nothing and is not
    // reported.
    const HeldWriteCase cases[] = {
        // CONFIG.SL2 is written first: nothing is credited anywhere.
        {"CONFIG.SL2 commit fails", simpc::FailOn(Op::Commit, "CONFIG.SL2", 19), 19, nullptr, true, false},
        {"CONFIG.SL2 close fails", simpc::FailOn(Op::Close, "CONFIG.SL2", 5), 5, nullptr, true, true},
        {"USER.SL2 commit fails", simpc::FailOn(Op::Commit, "USER.SL2", 19), 2, kWrite19, true, true},
        {"USER.SL2 commit refused for good", simpc::FailOn(Op::Commit, "USER.SL2", 5, -1), 2, kWrite5, true, true},
        {"USER.SL2 commit refused a while", simpc::FailOn(Op::Commit, "USER.SL2", 5, 3), 0, nullptr, true, true},
        {"USER.SL2 close fails", simpc::FailOn(Op::Close, "USER.SL2", 5), 2, kWrite5, true, true},
        {"ALIAS.SL2 close fails: only read", simpc::FailOn(Op::Close, "ALIAS.SL2", 5), 0, nullptr, true, true},
    };
    for (const HeldWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        WriteText(kStartPath, "10\r\n50\r\n");
        Files before = Take();
        Sim().SetTime(11, 5, 30);
        Sim().faults = {c.fault};
        EXPECT_EQ(RunDoor({"END"}), c.exitCode);
        // Proves that the fault was really met, as a case whose fault did not fire would test
        // nothing. A commit that is refused for good is tried 121 times before the door gives up.
        EXPECT_EQ(Sim().faults[0].fired, c.fault.times < 0 ? 121 : c.fault.times);
        if (c.exitCode > 2) {
            EXPECT_THAT(Sim().stdoutText, MatchesRegex(RuntimeErrorLine(c.exitCode)));
            EXPECT_THAT(Lines(), ElementsAre(kBanner));
        } else if (c.report) {
            // "WRITE Error " is 12 characters long, so the code starts at index 12 and runs to the
            // next blank: for error 19 the blank is at 14, which gives two characters.
            std::string code = std::string(c.report).substr(12, std::string(c.report).find(' ', 12) - 12);
            EXPECT_THAT(Lines(), ElementsAre(kBanner, c.report, "I/O Error Code = " + code));
            EXPECT_EQ(Sim().stdoutText, "");
        } else {
            EXPECT_THAT(Lines(), ElementsAre(kBanner));
        }
        // The simulated disk took every byte written: what counts is that
        // nothing past a failed write was written, and the sysop is told.
        ExpectConfigWord(before.config, c.configCredited ? 115 : 100);
        bbssample::WordChange user = bbssample::CompareUserTimeWord(before.users, ReadFile(kUserPath), 2);
        EXPECT_TRUE(user.onlyThatWord) << user.why;
        EXPECT_EQ(user.after, c.userCredited ? 37 : 22);
    }
}

// DOS 3.10 to 3.2x have no commit call: the closes say whether the writes
// reached the disk.
TEST_F(TimeGrantTest, DosBeforeThreeThirtyIsNotAskedToCommit) {
    for (uint16_t version : {0x030A, 0x0314, 0x031E, 0x0500, 0x1400}) {
        SCOPED_TRACE(version);
        WriteBbs();
        WriteText(kStartPath, "10\r\n50\r\n");
        Sim().answer = [version](uint8_t vector, Registers& r) {
            if (vector != 0x21 || r.ah != 0x30) return false;
            r.al = static_cast<uint8_t>(version >> 8);
            r.ah = static_cast<uint8_t>(version);
            return true;
        };
        Sim().faults = {simpc::FailOn(Op::Close, "USER.SL2", 19)};
        EXPECT_EQ(RunDoor({"END"}), 2);
        EXPECT_EQ(Sim().Count(Op::Commit), version >= 0x031E ? 3 : 0);
        EXPECT_THAT(Lines(), ElementsAre(kBanner, "WRITE Error 19 on file C:\\BBS\\DATA\\USER.SL2", "I/O Error Code = 19"));
    }
}

// --- Figures -------------------------------------------------------------------

std::string CallKind(const simpc::Call& call) {
    // Makes the key under which calls are counted: operation, then interrupt number and AH or BIOS
    // data offset in hex, then the path if there is one. The casts to int matter because a uint8_t
    // would be printed as a character.
    std::ostringstream kind;
    kind << simpc::OpName(call.op);
    if (call.op == Op::Interrupt) kind << " " << std::hex << std::uppercase << int(call.vector) << "h AH=" << int(call.in.ah) << "h";
    if (call.op == Op::BiosData) kind << " 40:" << std::hex << std::uppercase << call.position << "h";
    if (!call.path.empty()) kind << " " << call.path;
    return kind.str();
}

TEST_F(TimeGrantTest, CallsOfOneEnd) {
    EXPECT_EQ(RunDoor({"END"}), 0);
    std::map<std::string, int> kinds;
    for (const simpc::Call& call : Sim().log) ++kinds[CallKind(call)];
    std::ostringstream figure;
    for (const auto& [kind, n] : kinds) figure << kind << ": " << n << "; ";
    figure << "total " << Sim().log.size();
    RecordProperty("calls_of_one_end", figure.str());
    std::cout << "[ figures  ] calls of one END: " << figure.str() << "\n";
    EXPECT_EQ(Sim().Count(Op::Write), 4);
    EXPECT_EQ(Sim().Count(Op::Commit), 3) << "the grant, CONFIG.SL2 and USER.SL2, each once after its write";
    EXPECT_EQ(Sim().Count(Op::Create), 0);
}

TEST_F(TimeGrantTest, WorkDoesNotGrowWithTheUserFile) {
    struct Measure {
        std::vector<std::string> fileCalls;
        double micros = 0;
    };
    // Builds a user file of the given size with the caller as its last record, the worst place for
    // a door that searched from the front, and runs END on it fifteen times.
    auto runWith = [&](int32_t records) {
        users.records = records;
        users.timeWords = {{records, 1000}};
        config.userRecord = records;  // the caller is the last user
        WriteBbs();
        Image before = ReadFile(kUserPath);
        Measure run;
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            WriteText(kStartPath, "10\r\n50\r\n");
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(RunDoor({"END"}), 0);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        // The middle of the fifteen sorted times, so a few runs slowed by the machine do not move
        // the figure.
        run.micros = times[times.size() / 2];
        bbssample::WordChange change = bbssample::CompareUserTimeWord(before, ReadFile(kUserPath), records);
        EXPECT_TRUE(change.onlyThatWord) << change.why;
        // The snapshot dates from before the loop and each of the fifteen runs grants 15 minutes,
        // so the word ends at 1000 + 225 = 1225.
        EXPECT_EQ(change.after, 1000 + 15 * 15);
        for (const simpc::Call& call : Sim().log)
            if (call.path == kUserDos)
                run.fileCalls.push_back(std::string(simpc::OpName(call.op)) + " " + std::to_string(call.count));
        return run;
    };
    Measure small = runWith(1);
    Measure large = runWith(100000);
    EXPECT_EQ(small.fileCalls, large.fileCalls) << "the same calls and byte counts on USER.SL2 whatever its size";

    std::ostringstream figure;
    // The times are reported and not checked, since wall time depends on the machine. The
    // comparison of calls above is what makes the test pass or fail.
    figure << "median of 15 runs: 1 record " << small.micros << " us, 100000 records " << large.micros
           << " us, ratio " << large.micros / small.micros;
    RecordProperty("end_wall_time", figure.str());
    std::cout << "[ figures  ] wall time of END: " << figure.str() << "\n";
}

}  // namespace

// --- The start-time file's forms, and a grant a power cut left unfinished ------

namespace forms {

using startfile::Checked;
using startfile::File;
using startfile::GrantText;
using startfile::StartLines;

struct FormCase {
    const char* what;
    std::string text;
    int endHour, endMinute;
    const char* endLine;  // END's refusal, nullptr: it grants
    uint16_t minutes;
    const char* checkLine;  // CHECK's line about the start time's state
};

class StartFileFormsTest : public TimeGrantTest {};

TEST_F(StartFileFormsTest, EndAndCheckOnEachForm) {
    const std::string today = StartLines(10, 50, "2026-12-22");
    const std::string evening = StartLines(20, 0, "2026-12-21");
    const std::string grant = GrantText(15, 2, 100, 115, 22, 37);
    const FormCase cases[] = {
        {"dated today", File(today), 11, 5, nullptr, 15, "Start date 2026-12-22"},
        {"dated yesterday, later in the day than now", File(evening), 9, 0, nullptr, 780, "Start date 2026-12-21"},
        {"dated yesterday, a day or more ago", File(StartLines(10, 50, "2026-12-21")), 11, 5, kStaleStartText, 0,
         "Start date 2026-12-21"},
        {"dated two days ago", File(StartLines(23, 0, "2026-12-20")), 11, 5, kStaleStartText, 0, "Start date 2026-12-20"},
        {"dated tomorrow", File(StartLines(10, 0, "2026-12-23")), 11, 5, kStaleStartText, 0, "Start date 2026-12-23"},
        {"dated today, the clock behind", File(today), 10, 40, kClockBehindText, 0, "Start date 2026-12-22"},
        {"undated, an older Quillmark's", "10\r\n50\r\n", 11, 5, nullptr, 15, kCheckUndatedText},
        {"used", File(today, Checked(today, grant), Checked(today, "used 2026-12-22 11:05")), 11, 20, kBeginFirstText,
         0, "Start time used up by END on 2026-12-22 at 11:05"},
        // A cut while DOS wrote the grant: what reached the file fails its
        // check, and the start time is there to be granted once.
        {"half-written grant", File(today, Checked(today, grant).substr(0, 30)), 11, 5, nullptr, 15,
         "Start date 2026-12-22"},
        {"grant with a wrong check", File(today, grant + " check 1"), 11, 5, nullptr, 15, "Start date 2026-12-22"},
        {"grant of another start time", File(today, Checked(StartLines(10, 49, "2026-12-22"), grant)), 11, 5, nullptr,
         15, "Start date 2026-12-22"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        WriteText(kStartPath, c.text);
        Files before = Take();
        Sim().SetTime(c.endHour, c.endMinute, 30);
        EXPECT_EQ(RunDoor({"CHECK"}), c.endLine ? 7 : 0);
        std::vector<std::string> lines = Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.checkLine), lines.end()) << testing::PrintToString(lines);
        ExpectNothingWritten(before);

        EXPECT_EQ(RunDoor({"END"}), 0);
        if (c.endLine) {
            EXPECT_EQ(Sim().ScreenText().at(0), c.endLine);
            EXPECT_EQ(Sim().AttrOfLine(0), c.endLine == kBeginFirstText ? 0x0C : 0x09);
            ExpectNothingWritten(before);
        } else {
            ExpectGranted(before, c.minutes);
        }
    }
}

// What the first END put in the start-time file before a power cut: the
// grant of 15 minutes, with the words it read (100 and 22).
class UnfinishedGrantTest : public TimeGrantTest {
protected:
    void SetUp() override {
        TimeGrantTest::SetUp();
        Sim().env["QUILLOG"] = "C:\\NODE\\QUIL.LOG";
        WriteUnfinished();
    }
    void WriteUnfinished() {
        const std::string start = StartLines(10, 50, "2026-12-22");
        WriteText(kStartPath, File(start, Checked(start, GrantText(15, 2, 100, 115, 22, 37))));
    }
    std::string Log() {
        Image log = ReadFile("NODE/QUIL.LOG");
        return std::string(log.begin(), log.end());
    }
};

struct CutCase {
    const char* what;
    uint16_t configWord, userWord;  // as the disk holds them after the cut
    int32_t configCaller;           // the caller CONFIG.SL2 names now
    uint16_t configAfter, userAfter;
};

TEST_F(UnfinishedGrantTest, NextEndFinishesItWhereEachWordStillHoldsWhatEndRead) {
    const CutCase cases[] = {
        {"cut before either record", 100, 22, 2, 115, 37},
        {"cut between the records", 115, 22, 2, 115, 37},
        {"cut after both", 115, 37, 2, 115, 37},
        // Compare and set: a word the BBS changed since is left alone.
        {"the BBS changed the caller's word since", 100, 50, 2, 115, 50},
        {"the BBS changed CONFIG.SL2's word since", 90, 22, 2, 90, 37},
        {"another caller on the node now", 100, 22, 3, 100, 37},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        config.timeWord = c.configWord;
        config.userRecord = c.configCaller;
        users.timeWords = {{2, c.userWord}};
        DoorTest::WriteBbs();
        WriteUnfinished();
        Remove("NODE/QUIL.LOG");
        Sim().env["QUILLOG"] = "C:\\NODE\\QUIL.LOG";
        Files before = Take();
        Sim().SetTime(14, 0);

        EXPECT_EQ(RunDoor({"CHECK"}), 7) << "CHECK only shows it";
        std::vector<std::string> lines = Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Unfinished grant 15, record 2, config 100>115, user 22>37: END finishes it"),
                  lines.end());
        ExpectNothingWritten(before);

        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectConfigWord(before.config, c.configAfter);
        ExpectUserWord(before.users, c.userAfter);
        EXPECT_EQ(ReadFile(kAliasPath), before.aliases);
        ExpectAskedForBegin();  // the start time is used up by that grant
        ExpectUsedUp(15);
        std::string log = Log();
        EXPECT_NE(log.find("node 3 END completed 15 record 2 config " + std::to_string(c.configWord) + ">" +
                           std::to_string(c.configAfter) + " user " + std::to_string(c.userWord) + ">" +
                           std::to_string(c.userAfter) + "\r\n"),
                  std::string::npos)
            << log;

        // Once: the next END asks for BEGIN and writes nothing (the log aside).
        Sim().env.erase("QUILLOG");
        Files done = Take();
        EXPECT_EQ(RunDoor({"END"}), 0);
        ExpectAskedForBegin();
        ExpectNothingWritten(done);
    }
}

TEST_F(UnfinishedGrantTest, NextBeginFinishesItBeforeItsOwnStartTime) {
    Files before = Take();
    Sim().SetTime(14, 0);
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    ExpectConfigWord(before.config, 115);
    ExpectUserWord(before.users, 37);
    Image start = ReadFile(kStartPath);
    EXPECT_EQ(std::string(start.begin(), start.end()), File(StartLines(14, 0, "2026-12-22")));
    EXPECT_NE(Log().find("node 3 BEGIN completed 15 record 2 config 100>115 user 22>37\r\n"), std::string::npos) << Log();
}

// A power cut just before each file call of END (and of the next END
// that finishes the grant), then the node's next END: each time word grew
// by one grant, the log holds one line of it, and a log shared with other
// nodes keeps their lines. The log starts with an earlier grant of the
// same caller on this node: only a line past the size the grant recorded
// is this grant's.
class PowerCutTest : public TimeGrantTest {
protected:
    static constexpr const char* kLogPath = "NODE/QUIL.LOG";
    const std::string kEarlier = "2026-12-22 09:00:00 node 3 END granted 20 record 2 config 80>100 user 2>22\r\n";
    const std::string kOtherNode = "2026-12-22 11:10:00 node 4 END granted 5 record 7 config 1>6 user 1>6\r\n";

    void SetUp() override {
        TimeGrantTest::SetUp();
        Sim().env["QUILLOG"] = "C:\\NODE\\QUIL.LOG";
    }
    void Arrange() {
        WriteBbs();
        WriteText(kLogPath, kEarlier);
        Sim().powerCutAt = -1;
    }
    // The log indices of END's file calls, from an unhindered run.
    std::vector<int> FileCallsOfEnd() {
        Arrange();
        Sim().SetTime(11, 5, 30);
        EXPECT_EQ(RunDoor({"END"}), 0);
        std::vector<int> calls;
        for (size_t i = 0; i < Sim().log.size(); ++i) {
            Op op = Sim().log[i].op;
            if (op != Op::GetTime && op != Op::Interrupt && op != Op::BiosData && op != Op::Console)
                calls.push_back(static_cast<int>(i));
        }
        return calls;
    }
    // Runs END at the time, cut before call `cut` (-1: none).
    std::string RunEnd(int hour, int minute, int cut) {
        Sim().SetTime(hour, minute, 0);
        Sim().powerCutAt = cut;
        int code = RunDoor({"END"});
        Sim().powerCutAt = -1;
        std::string what = cut < 0 ? "ran to its end" : "cut";
        if (cut >= 0 && code != simpc::kPowerCut) what = "ended before the cut";
        return what;
    }
    std::string Log() {
        Image log = ReadFile(kLogPath);
        return std::string(log.begin(), log.end());
    }
    bool GrantOnTheDisk() {
        Image start = ReadFile(kStartPath);
        return std::string(start.begin(), start.end()).find("\r\ngrant 15 record 2 ") != std::string::npos;
    }
    // The lines of this node's grants after the earlier one.
    std::vector<std::string> GrantLines() {
        std::vector<std::string> lines;
        std::string log = Log().substr(kEarlier.size());
        for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
            std::string line = log.substr(at, end - at);
            if (line.find(" node 3 END granted ") != std::string::npos ||
                line.find(" node 3 END completed ") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    // After the runs: one grant of `minutes` in both words and one line of it.
    void ExpectOneGrant(const Files& before, uint16_t minutes, std::ostringstream& table, const std::string& what) {
        ExpectConfigWord(before.config, static_cast<uint16_t>(100 + minutes));
        ExpectUserWord(before.users, static_cast<uint16_t>(22 + minutes));
        std::vector<std::string> lines = GrantLines();
        ASSERT_EQ(lines.size(), 1u) << Log();
        EXPECT_THAT(lines[0], MatchesRegex(".* END (granted|completed) " + std::to_string(minutes) + " record 2 .*"));
        EXPECT_NE(Log().find(kOtherNode), std::string::npos) << "the other node's line stays";
        table << "  " << what << ": +" << minutes << ", " << lines[0].substr(27, lines[0].find(" record") - 27)
              << "\n";
    }
};

TEST_F(PowerCutTest, ACutAtAnyFileCallOfEndLeavesOneGrantAndOneLine) {
    std::vector<int> calls = FileCallsOfEnd();
    std::vector<simpc::Call> unhindered = Sim().log;
    calls.push_back(-1);  // and no cut at all
    std::ostringstream table;
    for (int cut : calls) {
        std::string point = cut < 0 ? "no cut" : std::string(simpc::OpName(unhindered[cut].op)) + " " + unhindered[cut].path;
        SCOPED_TRACE(point + " (call " + std::to_string(cut) + ")");
        Arrange();
        Files before = Take();
        std::string what = RunEnd(11, 5, cut);
        bool granted = GrantOnTheDisk();
        std::ofstream(HostPath(kLogPath), std::ios::app) << kOtherNode;  // another node's line meanwhile
        RunEnd(11, 20, -1);
        ExpectOneGrant(before, granted ? 15 : 30, table, point + ", " + what);
    }
    std::cout << "[ figures  ] END cut before each file call, then the next END:\n" << table.str();
}

// The grant on the disk and the first END's line not yet in the log: the
// next END, finishing it, is cut in turn before each of its file calls;
// the END after it still leaves one line.
TEST_F(PowerCutTest, ACutWhileTheGrantIsFinishedLeavesOneLine) {
    // The first END cut just before its first call on the log.
    std::vector<int> calls = FileCallsOfEnd();
    std::vector<simpc::Call> unhindered = Sim().log;
    int logOpen = -1;
    for (int call : calls)
        if (unhindered[call].op == Op::Open && unhindered[call].path.find("QUIL.LOG") != std::string::npos) logOpen = call;
    ASSERT_GE(logOpen, 0);
    Arrange();
    EXPECT_EQ(RunEnd(11, 5, logOpen), "cut");
    ASSERT_TRUE(GrantOnTheDisk());
    std::ofstream(HostPath(kLogPath), std::ios::app) << kOtherNode;  // another node's line meanwhile
    Image start = ReadFile(kStartPath), config = ReadFile(kConfigPath), users = ReadFile(kUserPath);
    Image log = ReadFile(kLogPath);
    // The next END unhindered, for its calls.
    Sim().SetTime(11, 20, 0);
    RunDoor({"END"});
    std::vector<simpc::Call> finishing = Sim().log;
    std::ostringstream table;
    for (size_t cut = 0; cut <= finishing.size(); ++cut) {
        bool last = cut == finishing.size();
        if (!last && (finishing[cut].op == Op::GetTime || finishing[cut].op == Op::Interrupt ||
                      finishing[cut].op == Op::BiosData || finishing[cut].op == Op::Console))
            continue;
        std::string point = last ? "no cut" : std::string(simpc::OpName(finishing[cut].op)) + " " + finishing[cut].path;
        SCOPED_TRACE(point + " (call " + std::to_string(cut) + ")");
        WriteFile(kStartPath, start);
        WriteFile(kConfigPath, config);
        WriteFile(kUserPath, users);
        WriteFile(kLogPath, log);
        std::string what = RunEnd(11, 20, last ? -1 : static_cast<int>(cut));
        RunEnd(11, 30, -1);
        ExpectOneGrant(Files{config, users, {}, {}}, 15, table, point + ", " + what);
    }
    std::cout << "[ figures  ] the finishing END cut before each file call, then the next END:\n" << table.str();
}

// The BBS or a sysop's editor changes another field of both records while
// END runs: END writes the two time words alone, so the changes stay.
TEST_F(TimeGrantTest, AChangeTheBbsMakesToAnotherFieldMeanwhileStays) {
    Files before = Take();
    simpc::Fault meanwhile = simpc::FailOn(Op::Write, "QUIL3.DAT", 0);
    meanwhile.shortBy = 0;  // the grant's write goes through as asked
    meanwhile.before = [this] {
        Image config = ReadFile(kConfigPath), users = ReadFile(kUserPath);
        config[2000] ^= 0xFF;
        config[696 + 1] ^= 0xFF;  // the byte just past the time word
        users[12 + 256 + 10] ^= 0xFF;
        users[12 + 256 + 217] ^= 0xFF;  // the byte just before the caller's word
        WriteFile(kConfigPath, config);
        WriteFile(kUserPath, users);
    };
    Sim().faults = {meanwhile};
    EXPECT_EQ(RunDoor({"END"}), 0);
    Image config = ReadFile(kConfigPath), users = ReadFile(kUserPath);
    Image configExpected = before.config, usersExpected = before.users;
    configExpected[2000] ^= 0xFF;
    configExpected[697] ^= 0xFF;
    usersExpected[12 + 256 + 10] ^= 0xFF;
    usersExpected[12 + 256 + 217] ^= 0xFF;
    StoreU16(configExpected.data() + kConfigTimeWord, 115);
    StoreU16(usersExpected.data() + 12 + 256 + kUserTimeWord, 37);
    EXPECT_EQ(config, configExpected);
    EXPECT_EQ(users, usersExpected);
}

}  // namespace forms
