// The headered record files USER.SL2 and ALIAS.SL2: the header, record
// positions, what a record read or write moves, opening and closing the
// pair, and closing them when the door ends.
#include "door_fixture.h"

#include <cstdint>
#include <functional>

#include "core_parts.h"

#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "bbsdata/shared_file.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/process.h"
#include "timing/timing.h"

using simpc::Call;
using simpc::FailOn;
using simpc::Op;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Counts the open calls in the simulator's log whose path contains the given text. The count
// covers only what was logged since a test last cleared the log.
int CountOpens(const std::string& file) {
    int n = 0;
    for (const Call& c : simpc::Sim().log) n += c.op == Op::Open && c.path.find(file) != std::string::npos;
    return n;
}

// Takes the first list by value and extends that copy, so a test can pass a braced list and leave
// the second list untouched.
std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// The prefix picks the form being compared: "say " matches entries in the call log, an empty
// prefix matches the lines on the screen.
std::vector<std::string> Advice100(const char* prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : kAdviceFor100) lines.push_back(prefix + line);
    return lines;
}

// The module driven directly, after the start-up steps the door runs and
// with CONFIG.SL2 read for the data path.
class UserFilesTest : public DoorTest {
protected:
    // The BBS files must be on disk before the core starts, because the start-up reads CONFIG.SL2
    // for the data path. A test that changes the configuration afterwards has to write it and
    // start the core again.
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        ASSERT_NO_FATAL_FAILURE(StartCore());
    }
};

// The expected position is unsigned because only the low 32 bits of the sum count. Record 3 of
// 100-byte records after a 12-byte header lies at 12 + 2 * 100 = 212.
struct PositionCase {
    uint16_t recordSize;
    int32_t dataOffset;
    int32_t record;
    uint32_t position;
};

TEST_F(UserFilesTest, RecordPositionIsDataOffsetPlusTheRecordsBefore) {
    // Record 0 gives 12 - 256 = -244, which is 0xFFFFFF0C as an unsigned value. In the last row
    // 65535 * (2^31 - 2) + (2^31 - 1) keeps 2^32 - 131071, or 0xFFFE0001. With a record size of 0
    // every record falls on the data offset.
    const PositionCase cases[] = {
        {100, 12, 1, 12},
        {100, 12, 3, 212},
        {256, 12, 2, 268},
        {0, 12, 7, 12},
        {256, 1000, 1, 1000},
        {256, 12, 0, 0xFFFFFF0Cu},                     // before record 1
        {256, 12, INT32_MIN, 0xFFFFFF0Cu},            // n - 1 wraps to 2^31 - 1; low 32 bits kept
        {65535, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFE0001u},  // the sum wraps too
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.record);
        SharedFile file;
        // The file is never opened here: the position must come from the two geometry fields
        // alone.
        InitSharedFile(file);
        file.RecordSize = c.recordSize;
        file.DataOffset = c.dataOffset;
        EXPECT_EQ(RecordPosition(file, c.record), c.position);
    }
}

TEST_F(UserFilesTest, OpenReadsTheTwelveByteHeaderOnce) {
    // These values differ from the sample's 256 and 12, so the checks below pass only if the
    // geometry really came from the header on disk.
    users.recordSize = 300;
    users.dataOffset = 40;
    WriteBbs();
    const Image file = ReadFile(kUserPath);
    SharedFile user;
    InitSharedFile(user);
    AssignBlockFile(user.DosFile, kUserDos);
    ASSERT_TRUE(Gives([&] { return OpenSharedFile(user); }));
    EXPECT_THAT(FileCalls("USER.SL2"), ElementsAre("open USER.SL2 -> #1", "seek #1 0", "read #1 12/12"));
    // 66 is 64 for deny none plus 2 for read/write, in the DOS open mode byte.
    EXPECT_EQ(Sim().log[0].mode, 66) << "read/write, deny none";
    EXPECT_TRUE(user.DosFile.Open);
    EXPECT_EQ(user.RecordSize, 300);
    EXPECT_EQ(user.DataOffset, 40);
    EXPECT_EQ(Image(user.HeaderCopy, user.HeaderCopy + 12), Image(file.begin(), file.begin() + 12));
    EXPECT_EQ(LastIoError, 0);
    EXPECT_TRUE(Lines().empty());
}

// The number of bytes moved is the smaller of the record size and 256, while the position still
// uses the full record size. Record 2 of 300-byte records starts at 12 + 300 = 312, but only 256
// of its bytes move.
struct GeometryCase {
    uint16_t recordSize;
    int32_t dataOffset;
    int32_t record;
    uint32_t position;
    uint16_t moved;  // bytes of the 256-byte buffer that a read fills and a write takes
};

TEST_F(UserFilesTest, RecordsMoveTheHeadersRecordSizeAndNeverMoreThanTheBuffer) {
    const GeometryCase cases[] = {
        {100, 12, 3, 212, 100}, {200, 12, 2, 212, 200},  {256, 12, 4, 780, 256},
        {300, 12, 2, 312, 256}, {256, 1000, 1, 1000, 256}, {0, 12, 3, 12, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE("record size " + std::to_string(c.recordSize) + ", record " + std::to_string(c.record));
        users.recordSize = c.recordSize;
        users.dataOffset = c.dataOffset;
        WriteBbs();
        const Image before = ReadFile(kUserPath);
        // Closes the pair left open by the previous round, so that the open below reads the header
        // just written. In the first round nothing is open and this does nothing.
        CloseUserFiles();
        ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
        // Drops the calls made by the open, leaving only the record read and write to compare.
        Sim().log.clear();

        const std::string at = "seek #1 " + std::to_string(c.position);
        const std::string moved = std::to_string(c.moved) + "/" + std::to_string(c.moved);
        uint8_t buffer[256];
        // A known filler shows which bytes the read left alone.
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        EXPECT_TRUE(Returned([&] { ReadUserRecord(buffer, sizeof buffer, c.record); }));
        EXPECT_EQ(LastIoError, 0);
        EXPECT_EQ(Image(buffer, buffer + c.moved),
                  Image(before.begin() + c.position, before.begin() + c.position + c.moved));
        EXPECT_THAT(Image(buffer + c.moved, buffer + 256), Each(0xEE)) << "the rest of the buffer is left alone";

        // Flips bits in every byte, so the write differs from what was read. The filler past the
        // moved part turns from 0xEE to 0xB4 and would show up in the file if too much were
        // written.
        for (uint8_t& b : buffer) b ^= 0x5A;
        EXPECT_TRUE(Returned([&] { WriteUserRecord(buffer, sizeof buffer, c.record); }));
        EXPECT_EQ(LastIoError, 0);
        // Only the moved bytes may change. For the 300-byte record at 312 those are bytes 312 to
        // 567; its last 44 bytes, 568 to 611, must survive.
        Image expected = before;
        std::copy(buffer, buffer + c.moved, expected.begin() + c.position);
        EXPECT_EQ(ReadFile(kUserPath), expected) << "the record's bytes past the buffer stay as they were";

        // Both seeks are expected even for a record size of 0; only the read, the write and the
        // commit depend on there being bytes to move.
        std::vector<std::string> calls = {at};
        if (c.moved) calls.push_back("read #1 " + moved);
        calls.push_back(at);
        if (c.moved) calls.push_back("write #1 " + moved);
        if (c.moved) calls.push_back("commit #1");
        EXPECT_EQ(FileCalls("USER.SL2"), calls) << "a transfer of no bytes is no DOS call, nor its commit";
        EXPECT_TRUE(Lines().empty());
    }
}

TEST_F(UserFilesTest, RecordWriteBeforeRecordOneIsRefused) {
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    const Image before = ReadFile(kUserPath);
    Sim().log.clear();
    uint8_t buffer[256] = {};
    // The write does not return with an error code: it ends the program with exit code 2. Record 0
    // would lie at 12 - 256, before the start of the file.
    EXPECT_EQ(simpc::RunPart([&] { WriteUserRecord(buffer, sizeof buffer, 0); }), 2);
    EXPECT_THAT(FileCalls("\\DATA\\"), ElementsAre(std::string("say WRITE Error 25 on file ") + kUserDos, "close #1",
                                                    "close #2", "say I/O Error Code = 25"))
        << "no seek for it; the exit handlers close both files, then explain";
    EXPECT_EQ(ReadFile(kUserPath), before);
}

TEST_F(UserFilesTest, UserFileThatCannotBeOpenedLeavesTheAliasFileAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        IoResult code;
    };
    // Each arrange step breaks one thing in a freshly written BBS. The code is the DOS error that
    // LastIoError must then hold.
    const Case cases[] = {
        {"USER.SL2 missing", [&] { Remove(kUserPath); }, 2},
        {"data directory missing", [&] { Remove("BBS/DATA"); }, 3},
        {"no free handle", [&] { Sim().faults = {FailOn(Op::Open, "USER.SL2", 4)}; }, 4},
        {"denied", [&] { Sim().faults = {FailOn(Op::Open, "USER.SL2", 5)}; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores what the previous case removed. The arrange step has to come last, since
        // clearing the faults after it would cancel the failure it sets up.
        WriteBbs();
        Sim().faults.clear();
        InitSharedFile(UserFile);
        InitSharedFile(AliasFile);
        // A marker name that a path assignment would overwrite, which makes even an unused
        // assignment to the alias file visible.
        AssignBlockFile(AliasFile.DosFile, "(unset)");
        Sim().log.clear();
        c.arrange();

        EXPECT_FALSE(Gives([&] { return OpenUserFiles(); }));
        EXPECT_EQ(LastIoError, c.code);
        EXPECT_FALSE(UserFile.DosFile.Open);
        EXPECT_FALSE(AliasFile.DosFile.Open);
        EXPECT_STREQ(AliasFile.DosFile.Name, "(unset)") << "ALIAS.SL2 is not even given its path";
        EXPECT_EQ(CountOpens("ALIAS.SL2"), 0);
        EXPECT_TRUE(Lines().empty()) << "the caller reports the failure";

        CloseUserFiles();
        EXPECT_EQ(Sim().Count(Op::Close), 0);
        EXPECT_EQ(LastIoError, c.code) << "kept for the explanation at exit";
    }
}

TEST_F(UserFilesTest, FailedOpenKeepsTheGeometryAndCloseKeepsItsError) {
    SharedFile user;
    InitSharedFile(user);
    AssignBlockFile(user.DosFile, kUserDos);
    ASSERT_TRUE(Gives([&] { return OpenSharedFile(user); }));
    // The first open succeeds and supplies the geometry and header copy that the failed open below
    // must not disturb.
    const Image header(user.HeaderCopy, user.HeaderCopy + 12);
    CloseSharedFile(user);
    EXPECT_FALSE(user.DosFile.Open);

    Remove(kUserPath);
    Sim().log.clear();
    EXPECT_FALSE(Gives([&] { return OpenSharedFile(user); }));
    EXPECT_FALSE(user.DosFile.Open);
    EXPECT_EQ(LastIoError, 2);
    EXPECT_EQ(user.RecordSize, 256);
    EXPECT_EQ(user.DataOffset, 12);
    EXPECT_EQ(Image(user.HeaderCopy, user.HeaderCopy + 12), header);

    // A failed open leaves nothing to close, so the log still holds just that open, and the close
    // must not reset the error to 0.
    CloseSharedFile(user);
    EXPECT_THAT(FileCalls("USER.SL2"), ElementsAre("open USER.SL2 = err 2"));
    EXPECT_EQ(LastIoError, 2);

    // The same holds for a file that was initialised but never given a name or opened.
    SharedFile never;
    InitSharedFile(never);
    CloseSharedFile(never);
    EXPECT_EQ(Sim().Count(Op::Close), 0);
    EXPECT_EQ(LastIoError, 2);
}

TEST_F(UserFilesTest, ClosingTwiceOrWithNothingOpenDoesNothing) {
    CloseUserFiles();
    EXPECT_THAT(Sim().log, IsEmpty());

    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    Sim().log.clear();
    CloseUserFiles();
    EXPECT_THAT(FileCalls("\\DATA\\"), ElementsAre("close #1", "close #2"));
    EXPECT_EQ(Sim().log[0].path, kUserDos);
    EXPECT_EQ(Sim().log[1].path, kAliasDos);
    CloseUserFiles();
    EXPECT_EQ(Sim().log.size(), 2u);
    EXPECT_FALSE(UserFile.DosFile.Open);
    EXPECT_FALSE(AliasFile.DosFile.Open);

    // With the files closed the exit handler only hands on to the next.
    EXPECT_EQ(ExitHandler, &CloseUserFilesAtExit);
    // Each handler puts its successor into ExitHandler when it runs, so calling through the
    // pointer again walks the chain until it is null.
    ExitHandler();
    ASSERT_NE(ExitHandler, nullptr) << "the shared-file layer's handler is next";
    ExitHandler();
    EXPECT_EQ(ExitHandler, nullptr) << "and the last";
    EXPECT_EQ(Sim().log.size(), 2u);
}

TEST_F(UserFilesTest, FailingCloseOfFilesOnlyReadIsIgnored) {
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    uint8_t buffer[256];
    EXPECT_TRUE(Returned([&] { ReadUserRecord(buffer, sizeof buffer, 1); }));
    // Both closes are made to fail. Nothing was written, so no data can be lost: the second file
    // is still closed, the error is dropped and the handler returns normally.
    Sim().faults = {FailOn(Op::Close, "\\DATA\\", 6, -1)};
    EXPECT_TRUE(Returned([] { CloseUserFilesAtExit(); }));
    EXPECT_EQ(Sim().Count(Op::Close), 2);
    EXPECT_FALSE(UserFile.DosFile.Open);
    EXPECT_FALSE(AliasFile.DosFile.Open);
    EXPECT_EQ(LastIoError, 0);
    EXPECT_TRUE(Lines().empty());
}

// After the caller's record was written, the close may be where DOS
// fails the write it held in its buffers.
TEST_F(UserFilesTest, FailingCloseAfterTheWriteIsThatWritesFailure) {
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    Sim().log.clear();
    uint8_t buffer[256];
    // The read fills the buffer first, so the write puts back the same bytes. What matters is that
    // a write took place, which turns a later close failure into a reported one.
    EXPECT_TRUE(Returned([&] { ReadUserRecord(buffer, sizeof buffer, 1); }));
    EXPECT_TRUE(Returned([&] { WriteUserRecord(buffer, sizeof buffer, 1); }));
    Sim().faults = {FailOn(Op::Close, "\\DATA\\", 19, -1)};
    // Unlike the read-only case, the close does not return. Both files are closed first, then the
    // report names USER.SL2, the file that was written, and the program ends with code 2.
    EXPECT_EQ(simpc::RunPart([] { CloseUserFiles(); }), 2);
    EXPECT_THAT(FileCalls("\\DATA\\"), ElementsAre("seek #1 12", "read #1 256/256", "seek #1 12", "write #1 256/256",
                                                     "commit #1", "close #1 = err 19", "close #2 = err 19",
                                                     std::string("say WRITE Error 19 on file ") + kUserDos,
                                                     "say I/O Error Code = 19"));
    EXPECT_FALSE(UserFile.DosFile.Open);
    EXPECT_FALSE(AliasFile.DosFile.Open) << "ALIAS.SL2 closed before the report";
    EXPECT_EQ(LastIoError, 19) << "explained at exit";
}

TEST_F(UserFilesTest, AliasBlockIsTheTwoHundredFiftySixBytesAfterTheHeader) {
    aliases.dataOffset = 600;  // wherever the records start
    WriteBbs();
    const Image alias = ReadFile(kAliasPath);
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    // Handles are numbered within the calls listed, so ALIAS.SL2 shows as #1 although USER.SL2 was
    // opened before it. The block is read at 12, right after the header, and the data offset of
    // 600 plays no part.
    EXPECT_THAT(FileCalls("ALIAS.SL2"),
                ElementsAre("open ALIAS.SL2 -> #1", "seek #1 0", "read #1 12/12", "seek #1 12", "read #1 256/256"));
    EXPECT_EQ(Image(AliasBlock, AliasBlock + 256), Image(alias.begin() + 12, alias.begin() + 268));
    EXPECT_EQ(LastIoError, 0);
}

TEST_F(UserFilesTest, MissingAliasFileStillOpensTheUserFile) {
    Remove(kAliasPath);
    // The result speaks for USER.SL2 only. A caller cannot judge success by LastIoError, which
    // still holds the 2 from the alias file.
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    EXPECT_TRUE(UserFile.DosFile.Open);
    EXPECT_FALSE(AliasFile.DosFile.Open);
    EXPECT_EQ(LastIoError, 2);
    uint8_t buffer[256];
    EXPECT_TRUE(Returned([&] { ReadUserRecord(buffer, sizeof buffer, 2); }));
    EXPECT_EQ(LastIoError, 0) << "the record read clears the alias file's error";
}

TEST_F(UserFilesTest, DataPathIsJoinedToTheNamesAsItStands) {
    // There is no trailing backslash, and none is added: the path and USER.SL2 join to
    // C:\BBS\DATAUSER.SL2, a file in the BBS directory itself.
    config.dataPath = "C:\\BBS\\DATA";
    WriteBbs();
    WriteFile("BBS/DATAUSER.SL2", bbssample::MakeRecordFile(users));
    WriteFile("BBS/DATAALIAS.SL2", bbssample::MakeRecordFile(aliases));
    // SetUp has already read the earlier CONFIG.SL2, so the core must start again to pick up the
    // new path.
    ASSERT_NO_FATAL_FAILURE(StartCore());
    ASSERT_TRUE(Gives([&] { return OpenUserFiles(); }));
    EXPECT_STREQ(UserFile.DosFile.Name, "C:\\BBS\\DATAUSER.SL2");
    EXPECT_STREQ(AliasFile.DosFile.Name, "C:\\BBS\\DATAALIAS.SL2");
    EXPECT_TRUE(AliasFile.DosFile.Open);
}

// The END road on the sample BBS of node 3; the featured door started at
// 9:50 and it is 10:00.
class UserFilesDoorTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        // The start time is given as hour and minute on separate lines. It lies ten minutes back,
        // the amount the granting test expects to be added.
        WriteText("NODE/QUIL3.DAT", "9\r\n50\r\n");
    }
};

TEST_F(UserFilesDoorTest, RecordOutsideTheFileIsRefusedWithoutASeek) {
    struct Case {
        int32_t record;
        int32_t dataOffset;
    };
    // Both a record number below 1 and a data offset inside the 12-byte header are refused. With
    // 256-byte records, {2, 8} gives 264 and {2, -4} gives 252, plausible positions that are still
    // turned down. INT32_MAX wraps to 12 - 512 = -500.
    const Case cases[] = {{0, 12}, {-1, 12}, {INT32_MIN, 12}, {INT32_MAX, 12}, {2, 8}, {1, 0}, {2, -4}, {1, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE("record " + std::to_string(c.record) + ", data offset " + std::to_string(c.dataOffset));
        config.userRecord = c.record;
        users.dataOffset = c.dataOffset;
        WriteBbs();
        const Image user = ReadFile(kUserPath), configFile = ReadFile(kConfigPath);
        EXPECT_EQ(RunDoor({"END"}), 2);
        const std::string report = std::string("READ Error 25 on file ") + kUserDos;
        // The only seek is the one to 0 for the header. The file is closed between the report and
        // the explanation, which the exit prints last.
        EXPECT_EQ(FileCalls("USER.SL2"),
                  (std::vector<std::string>{"say " + std::string(kBanner), "open USER.SL2 -> #1", "seek #1 0",
                                            "read #1 12/12", "say " + report, "close #1",
                                            "say I/O Error Code = 25"}));
        EXPECT_THAT(Lines(), ElementsAre(kBanner, report, "I/O Error Code = 25"));
        EXPECT_EQ(ReadFile(kUserPath), user);
        EXPECT_EQ(ReadFile(kConfigPath), configFile);
    }
}

TEST_F(UserFilesDoorTest, UserFileShorterThanItsHeaderEndsWithTheReadReport) {
    // All three sizes are short of the 12-byte header; 11 is the whole length of the text cut
    // below.
    for (int size : {0, 5, 11}) {
        SCOPED_TRACE(size);
        WriteBbs();
        WriteText(kUserPath, std::string("SLBBS-USERS").substr(0, size));
        EXPECT_EQ(RunDoor({"END"}), 2);
        const std::string report = std::string("READ Error 100 on file ") + kUserDos;
        const std::string read = " 12/" + std::to_string(size);
        // A short read is tried once more on a fresh handle, opened before the old one is closed.
        // Only when the second read also comes up short does the program report error 100 and
        // stop.
        EXPECT_EQ(FileCalls("\\DATA\\"),
                  With({"say " + std::string(kBanner), "open USER.SL2 -> #1", "seek #1 0", "read #1" + read,
                        "open USER.SL2 -> #2", "close #1", "seek #2 0", "read #2" + read, "say " + report, "close #2",
                        "say I/O Error Code = 100"},
                       Advice100("say ")))
            << "the exit handler closes USER.SL2 before the explanation; ALIAS.SL2 is never opened";
        EXPECT_EQ(Lines(), With({kBanner, report, "I/O Error Code = 100"}, Advice100("")));
    }
}

TEST_F(UserFilesDoorTest, MissingAliasFileStillGrantsTheTime) {
    WriteBbs();
    Remove(kAliasPath);
    const Image before = ReadFile(kUserPath);
    EXPECT_EQ(RunDoor({"END"}), 0);
    // The failed alias open left an error behind, but the later record access cleared it, so the
    // exit has nothing to say.
    EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "no error left to explain";
    const Image after = ReadFile(kUserPath);
    EXPECT_TRUE(bbssample::CompareUserTimeWord(before, after, 2).onlyThatWord);
    // Record 2 held 22 in its time word, and the ten minutes since 9:50 are added to it.
    EXPECT_EQ(bbssample::ReadTimeWord(after, 2), 22 + 10);
}

TEST_F(UserFilesDoorTest, AliasFileTooShortForItsBlockEndsWithTheReadReport) {
    // The block needs 12 + 256 = 268 bytes. Size 0 fails at the header, 12 has a header but no
    // block, 267 is one byte short and 268 just fits.
    for (size_t size : {size_t(0), size_t(12), size_t(267), size_t(268)}) {
        SCOPED_TRACE(size);
        aliases.totalSize = size;
        WriteBbs();
        const Image user = ReadFile(kUserPath);
        const bool fits = size >= 268;
        EXPECT_EQ(RunDoor({"END"}), fits ? 0 : 2);
        if (fits) {
            EXPECT_THAT(Lines(), ElementsAre(kBanner));
            continue;
        }
        const std::string report = std::string("READ Error 100 on file ") + kAliasDos;
        EXPECT_EQ(Lines(), With({kBanner, report, "I/O Error Code = 100"}, Advice100("")));
        // The calls from the report on: both files closed (ALIAS.SL2 by the
        // fresh handle its short read was refreshed to), then the explanation.
        std::vector<std::string> calls = FileCalls("\\DATA\\");
        auto from = std::find(calls.begin(), calls.end(), "say " + report);
        // Without the report in the list, the range below would be empty and the mismatch harder
        // to read.
        ASSERT_NE(from, calls.end());
        // USER.SL2 is #1 and ALIAS.SL2 was #2 until its short read replaced that handle with #3,
        // so #2 is already closed by now.
        EXPECT_EQ(std::vector<std::string>(from, calls.end()),
                  With({"say " + report, "close #1", "close #3", "say I/O Error Code = 100"}, Advice100("say ")));
        // The alias block is read before any time is granted, so a failure there leaves the user's
        // record as it was.
        EXPECT_EQ(ReadFile(kUserPath), user);
        EXPECT_THAT(Sim().handlesLeftOpen, Each(Not(HasSubstr("\\DATA\\"))));
    }
}

}  // namespace
