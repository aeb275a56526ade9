// QUILMARK CHECK: what END would do, shown to the sysop, with not a byte
// of the BBS written.
#include <functional>

#include "caller_since_1050.h"
#include "start_file_text.h"
#include "platform/console.h"

using simpc::Op;

namespace {

// Text-mode attributes the expected lines carry: red for the BEGIN-first refusal, blue for the
// event refusal, and the normal one for CHECK's own report and the I/O error lines.
constexpr uint8_t kLightRed = kColourLightRed;
// Bit 7 of a text-mode attribute is the blink bit, so a file that could not be opened differs from
// a plain refusal by that bit alone.
constexpr uint8_t kBlinkingLightRed = 0x80 | kColourLightRed;
constexpr uint8_t kLightBlue = kColourLightBlue;
constexpr uint8_t kNormal = 0x07;

// The line when SLBBS is unset and one name was tried. With SLBBS in use, ", then" and the second
// full name follow, so the cases that set it spell the line out.
constexpr const char* kLookedLine = "CONFIG.SL2 looked for as CONFIG.SL2";
constexpr const char* kConfigLine = "CONFIG.SL2 read: node 3, data C:\\BBS\\DATA\\";
// The start-time file's name carries the node number, so node 12 gives QUIL12.DAT. The other two
// names are the data path and the file name joined as they stand.
constexpr const char* kFilesLine =
    "Files .\\QUIL3.DAT, C:\\BBS\\DATA\\USER.SL2, C:\\BBS\\DATA\\ALIAS.SL2";
// Values from the sample CONFIG.SL2. A case that changes the event flag or the delay method needs
// its own copy of this line.
constexpr const char* kCallerLine = "Caller's record 2, time 100, event flag 0, multitasker 0, delay method 1";
// The two numbers are shown as the file holds them, even 25 0, which is then refused. The line is
// missing where the verdict falls before the start time is read, as with an event due.
constexpr const char* kStartLine = "QUIL3.DAT holds 10 50, time now 11:05:30";
// Expected in this table wherever the start time is accepted, because these start-time files hold
// only an hour and a minute, with no date.
constexpr const char* kUndatedLine = kCheckUndatedText;
constexpr const char* kUserLine = "USER.SL2 record size 256, records 4, caller's time 22, ALIAS.SL2 read";
// A whole line of its own above a refusal, but only the beginning of the line for a grant, "END
// now: grants 15 minutes". The agreement test relies on both forms starting alike.
constexpr const char* kEndNow = "END now:";
// The exit code that tells a batch file END would refuse.
constexpr int kWouldRefuse = 7;

// Text and attribute are compared together, so a right message in the wrong colour fails too.
struct ScreenLine {
    std::string text;
    uint8_t attr;
    bool operator==(const ScreenLine& o) const { return text == o.text && attr == o.attr; }
};
// Lets GoogleTest print a readable line when a comparison fails. The cast is needed because a
// uint8_t would be streamed as a character, not a number.
std::ostream& operator<<(std::ostream& out, const ScreenLine& line) {
    return out << '"' << line.text << "\" attr " << static_cast<int>(line.attr);
}

class CheckTest : public CallerSince1050Test {
protected:
    // Goes to simpc::Sim() directly because the fixture's own Sim() is not const and cannot be
    // called from this const method.
    std::vector<ScreenLine> Screen() const {
        std::vector<ScreenLine> lines;
        for (const auto& line : simpc::Sim().lines) lines.push_back(ScreenLine{line.text, line.attr});
        return lines;
    }
};

// One row of the table. The arrange step runs on a freshly set up BBS and may change files, the
// environment, the clock or the fixture's fields; a changed field reaches the disk only when the
// step writes the file again.
struct CheckCase {
    const char* name;
    std::function<void()> arrange;
    int exitCode;
    std::vector<ScreenLine> after;  // the lines after the banner
};

TEST_F(CheckTest, ShowsWhatEndWouldDoAndWritesNothing) {
    const CheckCase cases[] = {
        {"END would grant", [] {}, 0,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {kStartLine, kNormal}, {kUndatedLine, kNormal}, {kUserLine, kNormal},
          {"END now: grants 15 minutes", kNormal}}},
        {"across midnight", [this] { Sim().SetTime(0, 10); WriteText(kStartPath, "23\r\n50\r\n"); }, 0,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {"QUIL3.DAT holds 23 50, time now 00:10:00", kNormal}, {kUndatedLine, kNormal},
          {kUserLine, kNormal}, {"END now: grants 20 minutes", kNormal}}},
        {"CONFIG.SL2 from SLBBS, another node, no ALIAS.SL2",
         [this] {
             // Only the copy in the SLBBS directory is left, so node 12 and delay method 2 can
             // come from nowhere else. The node number also picks the start-time file: QUIL12.DAT
             // holds 11:00, giving 5 minutes at 11:05, while QUIL3.DAT, still there with 10:50,
             // would give 15.
             std::filesystem::create_directories(HostPath("BBS/HOME"));
             Remove(kConfigPath);
             config.node = 12;
             config.delayMethod = 2;
             WriteFile("BBS/HOME/CONFIG.SL2", bbssample::MakeConfig(config));
             Sim().env["SLBBS"] = "C:\\BBS\\HOME";
             // A missing ALIAS.SL2 is no refusal: the report says so and the grant stands. One
             // that is there but has no records ends in a read error instead, as the last case
             // shows.
             Remove(kAliasPath);
             WriteText("NODE/QUIL12.DAT", "11\r\n0\r\n");
         },
         0,
         {{"CONFIG.SL2 looked for as CONFIG.SL2, then C:\\BBS\\HOME\\CONFIG.SL2", kNormal},
          {"CONFIG.SL2 read: node 12, data C:\\BBS\\DATA\\", kNormal},
          {"Caller's record 2, time 100, event flag 0, multitasker 0, delay method 2", kNormal},
          {"Files .\\QUIL12.DAT, C:\\BBS\\DATA\\USER.SL2, C:\\BBS\\DATA\\ALIAS.SL2",
           kNormal},
          {"QUIL12.DAT holds 11 0, time now 11:05:30", kNormal}, {kUndatedLine, kNormal},
          {"USER.SL2 record size 256, records 4, caller's time 22, no ALIAS.SL2", kNormal},
          {"END now: grants 5 minutes", kNormal}}},
        {"no BEGIN", [this] { Remove(kStartPath); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {kEndNow, kNormal},
          {"You must call Quillmark with the BEGIN parameter before you call it", kLightRed},
          {"with the END parameter.", kLightRed}}},
        {"a start time outside the day", [this] { WriteText(kStartPath, "25\r\n0\r\n"); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {"QUIL3.DAT holds 25 0, time now 11:05:30", kNormal},
          {kEndNow, kNormal},
          {"You must call Quillmark with the BEGIN parameter before you call it", kLightRed},
          {"with the END parameter.", kLightRed}}},
        {"an event due", [this] { config.eventPending = 1; WriteBbs(); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal},
          {"Caller's record 2, time 100, event flag 1, multitasker 0, delay method 1", kNormal}, {kFilesLine, kNormal},
          {kEndNow, kNormal}, {"Sorry, time not granted due to an upcoming event.", kLightBlue}}},
        // END opens CONFIG.SL2 and USER.SL2 for writing: a read-only one
        // is END's refusal, and CHECK's verdict.
        {"CONFIG.SL2 read-only", [this] { Sim().readOnly.insert(HostPath(kConfigPath)); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kEndNow, kNormal}, {"The CONFIG.SL2 file could not be opened!", kBlinkingLightRed}}},
        {"USER.SL2 read-only", [this] { Sim().readOnly.insert(HostPath(kUserPath)); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {kStartLine, kNormal}, {kUndatedLine, kNormal}, {kEndNow, kNormal},
          {"The USER.SL2 file could not be opened!", kBlinkingLightRed}, {"I/O Error Code = 5", kNormal}}},
        {"no CONFIG.SL2", [this] { Remove(kConfigPath); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kEndNow, kNormal}, {"The CONFIG.SL2 file could not be opened!", kBlinkingLightRed}}},
        {"no USER.SL2", [this] { Remove(kUserPath); }, kWouldRefuse,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {kStartLine, kNormal}, {kUndatedLine, kNormal}, {kEndNow, kNormal},
          {"The USER.SL2 file could not be opened!", kBlinkingLightRed}, {"I/O Error Code = 2", kNormal}}},
        // SLBBS mistyped: both names CONFIG.SL2 was looked for as.
        {"SLBBS mistyped",
         [this] {
             // The copy in the current directory must go, or it would be found first and the SLBBS
             // name would not be tried.
             Remove(kConfigPath);
             Sim().env["SLBBS"] = "C:\\SLBS";
         },
         kWouldRefuse,
         {{"CONFIG.SL2 looked for as CONFIG.SL2, then C:\\SLBS\\CONFIG.SL2", kNormal},
          {kEndNow, kNormal},
          {"The CONFIG.SL2 file could not be opened!", kBlinkingLightRed}}},
        // An SLBBS too long to be used whole is not used at all, and said so.
        {"SLBBS of 61 characters",
         [this] {
             Remove(kConfigPath);
             // Three characters of "C:\" and 58 more make 61, one past the limit of 60.
             Sim().env["SLBBS"] = "C:\\" + std::string(58, 'S');
         },
         kWouldRefuse,
         {{kLookedLine, kNormal},
          {"SLBBS not used: longer than 60 characters", kNormal},
          {kEndNow, kNormal},
          {"The CONFIG.SL2 file could not be opened!", kBlinkingLightRed}}},
        // A data path without its backslash: the names as DOS is given them.
        {"a data path without its backslash",
         [this] {
             // Joined without a separator, the name becomes C:\BBS\DATAUSER.SL2, which does not
             // exist, hence error code 2, DOS's file not found.
             config.dataPath = "C:\\BBS\\DATA";
             WriteBbs();
         },
         kWouldRefuse,
         {{kLookedLine, kNormal}, {"CONFIG.SL2 read: node 3, data C:\\BBS\\DATA", kNormal}, {kCallerLine, kNormal},
          {"Files .\\QUIL3.DAT, C:\\BBS\\DATAUSER.SL2, C:\\BBS\\DATAALIAS.SL2", kNormal},
          {kStartLine, kNormal}, {kUndatedLine, kNormal}, {kEndNow, kNormal},
          {"The USER.SL2 file could not be opened!", kBlinkingLightRed}, {"I/O Error Code = 2", kNormal}}},
        {"records too short for the time word",
         [this] {
             // The time word starts at offset 218, so a record of 219 bytes holds its first byte
             // but not its second. The caller's time is then reported as none, yet the grant is
             // still 15 minutes.
             users.recordSize = kUserTimeWord + 1;
             WriteBbs();
         },
         0,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal},
          {kStartLine, kNormal}, {kUndatedLine, kNormal},
          {"USER.SL2 record size 219, records 4, caller's time none, ALIAS.SL2 read", kNormal},
          {"END now: grants 15 minutes", kNormal}}},
        {"ALIAS.SL2 with only its header", [this] { aliases.records = 0; WriteBbs(); }, 2,
         {{kLookedLine, kNormal}, {kConfigLine, kNormal}, {kCallerLine, kNormal}, {kFilesLine, kNormal}, {kStartLine, kNormal}, {kUndatedLine, kNormal},
          {"READ Error 100 on file C:\\BBS\\DATA\\ALIAS.SL2", kNormal}, {"I/O Error Code = 100", kNormal}}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already run SetUp once and will run TearDown after the body, so taking
        // down first keeps the calls paired. The fresh SetUp also keeps one case's changes, such
        // as the event flag, out of the next.
        TearDown();
        SetUp();
        c.arrange();
        // Taken after the arrange step, so the files it made or removed count as the starting
        // state. ReadFile wants a path relative to the root, so the root and its slash are cut
        // off.
        std::map<std::string, Image> before;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
            if (entry.is_regular_file()) before[entry.path()] = ReadFile(entry.path().string().substr(root_.size() + 1));

        EXPECT_EQ(RunDoor({"check"}), c.exitCode);
        std::vector<ScreenLine> screen = Screen();
        // Stops here on an empty screen, since the first element and the range starting one past
        // it are used below.
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(screen[0].text, kBanner);
        std::vector<ScreenLine> after(screen.begin() + 1, screen.end());
        // What follows the READ report explains it; the report is the ending.
        if (c.exitCode == 2) after.resize(std::min(after.size(), c.after.size()));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(Sim().clears, 1) << "CHECK clears the screen once, at the start";

        std::map<std::string, Image> now;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
            if (entry.is_regular_file()) now[entry.path()] = ReadFile(entry.path().string().substr(root_.size() + 1));
        EXPECT_EQ(now, before) << "a file was made, changed or removed";
        // Comparing contents would miss a write of the same bytes, or a file made and deleted
        // again within the run, so the calls themselves are checked as well.
        for (const simpc::Call& call : Sim().log) {
            EXPECT_NE(call.op, Op::Write);
            EXPECT_NE(call.op, Op::Create);
            EXPECT_NE(call.op, Op::CreateNew);
            EXPECT_NE(call.op, Op::Delete);
            EXPECT_NE(call.op, Op::Commit);
        }
    }
}

// CHECK, then END on the same files at the same time: where CHECK says
// "END now: grants N", END grants N; where it shows a refusal, END makes
// that refusal; where it ends with END's error, END ends with that exit
// code. A grant a power cut left unfinished is finished by END before
// its own steps: CHECK must show where that finishing would stop END.
struct AgreeCase {
    // No expected result is stored: what END does on the same files is the measure for CHECK.
    const char* name;
    std::function<void()> arrange;
};

TEST_F(CheckTest, WhatCheckSaysIsWhatEndThenDoes) {
    using namespace startfile;
    // The date matches the simulated PC's own, so this start counts as today's.
    const std::string today = StartLines(10, 50, "2026-12-22");
    // Writes a start-time file with a 15-minute grant noted but without the "used" line that the
    // "used" case adds. The figures are before and after values: 100 + 15 = 115 for CONFIG.SL2's
    // time word, 22 + 15 = 37 for the caller's. Call it after WriteBbs, which writes the
    // start-time file anew with a bare 10:50.
    const auto unfinished = [&](int32_t record) {
        WriteText(kStartPath, File(today, Checked(today, GrantText(15, record, 100, 115, 22, 37))));
    };
    const AgreeCase cases[] = {
        {"undated start", [] {}},
        {"dated yesterday evening", [&] { WriteText(kStartPath, File(StartLines(20, 0, "2026-12-21"))); Sim().SetTime(9, 0); }},
        {"out of date", [&] { WriteText(kStartPath, File(StartLines(10, 50, "2026-12-21"))); }},
        {"clock behind", [&] { WriteText(kStartPath, File(today)); Sim().SetTime(10, 40); }},
        {"used", [&] { WriteText(kStartPath, File(today, Checked(today, GrantText(15, 2, 100, 115, 22, 37)),
                                                 Checked(today, "used 2026-12-22 11:05"))); }},
        {"no start-time file", [this] { Remove(kStartPath); }},
        {"event due", [this] { config.eventPending = 1; WriteBbs(); }},
        {"QUILMAX 10", [this] { Sim().env["QUILMAX"] = "10"; }},
        {"no ALIAS.SL2", [this] { Remove(kAliasPath); }},
        {"USER.SL2 read-only", [this] { Sim().readOnly.insert(HostPath(kUserPath)); }},
        {"record past USER.SL2's end", [this] { config.userRecord = 99; WriteBbs(); }},
        {"unfinished grant", [&] { unfinished(2); }},
        {"unfinished grant, event due", [&] { config.eventPending = 1; WriteBbs(); unfinished(2); }},
        // END opens the start-time file for writing: a read-only one is
        // END's "BEGIN first".
        {"start-time file read-only", [this] { Sim().readOnly.insert(HostPath(kStartPath)); }},
        // END finishes the grant first, and stops where its caller's
        // record cannot be had.
        {"unfinished grant, no USER.SL2", [&] { unfinished(2); Remove(kUserPath); }},
        {"unfinished grant, USER.SL2 read-only", [&] { unfinished(2); Sim().readOnly.insert(HostPath(kUserPath)); }},
        {"unfinished grant of a record USER.SL2 no longer holds", [&] { unfinished(99); }},
        {"unfinished grant, ALIAS.SL2 with only its header", [&] { aliases.records = 0; WriteBbs(); unfinished(2); }},
    };
    for (const AgreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        // Read after the arrange step, which may have written CONFIG.SL2 again. Each case must
        // leave that file in place, because the value is dereferenced unchecked.
        const int wordBefore = *bbssample::GetU16(ReadFile(kConfigPath), kConfigTimeWord);

        // CHECK has to run first: it leaves the files as they were, while END uses the start time
        // up. Its lines are copied before END runs and puts its own output on the console.
        const int check = RunDoor({"CHECK"});
        std::vector<std::string> said = Lines();
        const int end = RunDoor({"END"});
        // The minutes END really gave, measured as the growth of the time word in CONFIG.SL2 and
        // not taken from any message.
        const int granted = *bbssample::GetU16(ReadFile(kConfigPath), kConfigTimeWord) - wordBefore;
        std::vector<std::string> endScreen = Sim().ScreenText();

        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test that finds both the bare "END now:" and the one with a grant.
        auto endNow = std::find_if(said.begin(), said.end(),
                                   [](const std::string& line) { return line.rfind(kEndNow, 0) == 0; });
        if (check == 0) {
            ASSERT_NE(endNow, said.end());
            int minutes = 0;
            // The result is 1 only if a number was read, so a refusal line paired with exit code 0
            // fails here.
            ASSERT_EQ(sscanf(endNow->c_str(), "END now: grants %d", &minutes), 1) << *endNow;
            EXPECT_EQ(end, 0);
            EXPECT_EQ(granted, minutes) << "CHECK said: " << *endNow;
        } else if (check == kWouldRefuse) {
            ASSERT_NE(endNow, said.end());
            // END itself exits with 0 when it refuses; only CHECK turns a refusal into exit code
            // 7.
            EXPECT_EQ(end, 0) << "CHECK said END would refuse";
            // Everything CHECK printed below "END now:" must be the whole of END's screen, line
            // for line, with no banner above it. Colours are not compared here.
            EXPECT_EQ(endScreen, std::vector<std::string>(endNow + 1, said.end()));
        } else {
            // Any other code stands for an error that ends the run. Only the exit codes are
            // compared, not the messages.
            EXPECT_EQ(end, check);
        }
    }
}

}  // namespace
