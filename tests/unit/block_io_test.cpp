// Retrying block I/O on USER.SL2 and ALIAS.SL2 (waiting out other nodes,
// refreshing a stale file size, the fatal report), and the explanation of
// a failed file operation that the door prints as it ends.
#include "door_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "core_parts.h"

#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "bbsdata/shared_file.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/host/host_handles.h"
#include "platform/process.h"
#include "timing/timing.h"

using simpc::FailOn;
using simpc::Op;
using simpc::ShortOn;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The pauses of the run so far, in units, in order.
std::vector<int> Pauses() {
    std::vector<int> units;
    for (const std::string& step : Trace("\\DATA\\"))
        if (step.rfind("pause ", 0) == 0) units.push_back(std::stoi(step.substr(6)));
    return units;
}

std::vector<int> NinePauses(int count) { return std::vector<int>(static_cast<size_t>(count), 9); }

// The calls of one kind on the file (its DOS path contains `file`).
std::vector<simpc::Call> CallsOn(Op op, const std::string& file) {
    std::vector<simpc::Call> calls;
    for (const simpc::Call& c : simpc::Sim().log)
        if (c.op == op && c.path.find(file) != std::string::npos) calls.push_back(c);
    return calls;
}

int CountOn(Op op, const std::string& file) { return static_cast<int>(CallsOn(op, file).size()); }

int RefusedWith(Op op, const std::string& file, IoResult code) {
    int refused = 0;
    for (const simpc::Call& c : CallsOn(op, file)) refused += c.result == code;
    return refused;
}

template <typename T>
std::vector<T> With(std::vector<T> first, const std::vector<T>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// USER.SL2 of the sample with a fifth record (time word 55) that another
// node appends, and a sixth (66) when `six`.
Image GrownUsers(bbssample::RecordFileFields users, bool six = false) {
    users.records = six ? 6 : 5;
    users.timeWords.push_back({5, 55});
    if (six) users.timeWords.push_back({6, 66});
    return bbssample::MakeRecordFile(users);
}

// The layer driven directly: the start-up steps the door runs, CONFIG.SL2
// read for its data path and delay method, and USER.SL2 open.
class BlockIoTest : public DoorTest {
protected:
    // The order matters: the BBS must be on disk before StartCore, which reads CONFIG.SL2, and the
    // data path from there must be known before USER.SL2 is opened. An ASSERT inside a helper
    // leaves only that helper, so the wrapper is needed to stop the set-up as well.
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        original = ReadFile(kUserPath);
        ASSERT_NO_FATAL_FAILURE(StartCore());
        ASSERT_EQ(DelayMethod, DelayDosTime);
        OpenUser();
    }

    void OpenUser() {
        InitSharedFile(user);
        AssignBlockFile(user.DosFile, kUserDos);
        ASSERT_TRUE(Gives([&] { return OpenSharedFile(user); }));
        // The open and its output are dropped so that a trace begins with the transfer under test.
        // Handles are numbered within the log, so the open file shows up as #1.
        Sim().log.clear();
        Sim().lines.clear();
    }

    // Puts USER.SL2 back as the sample wrote it and opens it afresh.
    void Reopen() {
        // The old handle goes before the file is rewritten, and the faults before the new open,
        // which a fault left from the last case could otherwise hit.
        CloseSharedFile(user);
        WriteFile(kUserPath, original);
        Sim().faults.clear();
        OpenUser();
    }

    // Another node appends to USER.SL2 just before this node's next read
    // of it, so that the handle keeps the old size.
    simpc::Fault AppendBeforeTheRead(const Image& grown) {
        simpc::Fault append = FailOn(Op::Read, "USER.SL2", 0);
        append.before = [this, grown] { WriteFile(kUserPath, grown); };
        return append;
    }

    // Both ends must lie inside the image; the iterators are not checked.
    Image Slice(const Image& image, size_t from, size_t count) {
        return Image(image.begin() + from, image.begin() + from + count);
    }

    Image original;  // USER.SL2: 4 records of 256 bytes from byte 12, 1036 bytes
    SharedFile user;
};

TEST_F(BlockIoTest, UnhinderedTransferMovesTheBytesInOneDosCall) {
    uint8_t buffer[256];
    EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, 268, sizeof buffer); }));
    EXPECT_EQ(LastIoError, 0);
    EXPECT_EQ(Image(buffer, buffer + 256), Slice(original, 268, 256));

    for (uint8_t& b : buffer) b ^= 0xA5;
    EXPECT_TRUE(Returned([&] { TransferBlockAt(user.DosFile, BlockWrite, buffer, 524, sizeof buffer); }));
    EXPECT_EQ(LastIoError, 0);
    Image expected = original;
    std::copy(buffer, buffer + 256, expected.begin() + 524);
    EXPECT_EQ(ReadFile(kUserPath), expected);

    EXPECT_EQ(Sim().Count(Op::Read), 1);
    EXPECT_EQ(Sim().Count(Op::Write), 1);
    EXPECT_THAT(Pauses(), IsEmpty());
    EXPECT_TRUE(Lines().empty());
}

// How often the call is refused before it goes through; -1 refuses it for good. The codes are
// DOS's own, 5 for access denied and 33 for a lock violation.
struct HeldCase {
    Op op;
    IoResult code;
    int times;
};

TEST_F(BlockIoTest, FileHeldForAWhileIsWaitedOutInNineUnitPauses) {
    const HeldCase cases[] = {
        {Op::Read, 33, 1},   {Op::Read, 5, 4},    {Op::Read, 33, 10},  {Op::Write, 5, 1},
        {Op::Write, 33, 10}, {Op::Read, 5, 120},  {Op::Write, 33, 120},
    };
    for (const HeldCase& c : cases) {
        const std::string verb = c.op == Op::Read ? "read" : "write";
        SCOPED_TRACE(verb + " refused " + std::to_string(c.times) + " times with " + std::to_string(c.code));
        Reopen();
        Sim().faults = {FailOn(c.op, "USER.SL2", c.code, c.times)};
        uint8_t buffer[256];
        std::fill(std::begin(buffer), std::end(buffer), 0x3C);
        EXPECT_TRUE(Returned([&] {
            if (c.op == Op::Read)
                ReadBlockAt(user.DosFile, buffer, 268, sizeof buffer);
            else
                TransferBlockAt(user.DosFile, BlockWrite, buffer, 268, sizeof buffer);
        }));

        EXPECT_EQ(Pauses(), NinePauses(c.times));
        EXPECT_EQ(RefusedWith(c.op, "USER.SL2", c.code), c.times);
        EXPECT_EQ(Sim().Count(c.op), c.times + 1) << "one more try after each pause";
        EXPECT_EQ(LastIoError, 0);
        EXPECT_TRUE(Lines().empty()) << "a wait that ends in time shows nothing";
        if (c.op == Op::Read) {
            EXPECT_EQ(Image(buffer, buffer + 256), Slice(original, 268, 256));
        } else {
            Image expectedFile = original;
            std::fill(expectedFile.begin() + 268, expectedFile.begin() + 524, 0x3C);
            EXPECT_EQ(ReadFile(kUserPath), expectedFile);
        }
    }
}

TEST_F(BlockIoTest, FileGrownByAnotherNodeIsReadThroughAFreshHandle) {
    const uint32_t growths[] = {256, 1024, 1500, 65536, 1u << 20};
    for (uint32_t growth : growths) {
        SCOPED_TRACE("grown by " + std::to_string(growth) + " bytes");
        Reopen();
        const int handlesBefore = hostdos::OpenHandleCount();
        Image grown = original;
        for (uint32_t k = 0; k < growth; ++k) grown.push_back(bbssample::PatternByte(99, k));
        Sim().faults = {AppendBeforeTheRead(grown)};

        uint8_t buffer[256];
        // Record 5 starts at the old end, byte 1036.
        EXPECT_TRUE(Returned([&] { ReadRecord(user, 5, buffer, sizeof buffer); }));

        EXPECT_EQ(LastIoError, 0);
        EXPECT_EQ(Image(buffer, buffer + 256), Slice(grown, 1036, 256));
        EXPECT_EQ(ReadFile(kUserPath), grown);
        EXPECT_EQ(Sim().Count(Op::Write), 0) << "the refresh writes nothing";
        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 1);
        EXPECT_EQ(hostdos::OpenHandleCount(), handlesBefore) << "the stale handle was released";
        EXPECT_THAT(Pauses(), IsEmpty());
        EXPECT_TRUE(Lines().empty());

        // The fresh handle knows the new end: the last byte reads at once.
        Sim().log.clear();
        EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, static_cast<int32_t>(1035 + growth), 1); }));
        EXPECT_EQ(buffer[0], grown.back());
        EXPECT_EQ(Sim().Count(Op::Open), 0) << "no second refresh";
        CloseSharedFile(user);
        EXPECT_EQ(hostdos::OpenHandleCount(), handlesBefore - 1) << "the file's one handle is the fresh one";
    }
}

struct RefreshHeldCase {
    IoResult code;
    IoResult behind;  // DOS's extended error; 0: the code itself
    int times;
};

// Another node appends record 5 and holds the file, deny write or locked,
// while this node opens it afresh for its new size: the open is waited
// out as a first open is, and the record is read through the fresh handle.
TEST_F(BlockIoTest, RefreshOpenRefusedWhileAnotherNodeHoldsTheFileIsWaitedOut) {
    const RefreshHeldCase cases[] = {{5, 32, 3}, {32, 0, 2}, {33, 0, 1}, {5, 33, 120}};
    for (const RefreshHeldCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " with " + std::to_string(c.behind) + " behind, " +
                     std::to_string(c.times) + " times");
        Reopen();
        const int handlesBefore = hostdos::OpenHandleCount();
        const Image grown = GrownUsers(users);
        simpc::Fault held = FailOn(Op::Open, "USER.SL2", c.code, c.times);
        held.extended = c.behind;
        Sim().faults = {AppendBeforeTheRead(grown), held};

        uint8_t buffer[256];
        EXPECT_TRUE(Returned([&] { ReadRecord(user, 5, buffer, sizeof buffer); }));
        EXPECT_EQ(LastIoError, 0);
        EXPECT_EQ(Image(buffer, buffer + 256), Slice(grown, 1036, 256));
        EXPECT_EQ(Pauses(), NinePauses(c.times));
        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), c.times + 1);
        EXPECT_EQ(hostdos::OpenHandleCount(), handlesBefore);
        EXPECT_EQ(ReadFile(kUserPath), grown);
        EXPECT_TRUE(Lines().empty());
    }
}

TEST_F(BlockIoTest, CountOfZeroMovesNothingWhereverThePositionLies) {
    const int32_t positions[] = {0, 12, 1035, 1036, 5000, 0x7FFFFFFF};
    for (int32_t position : positions) {
        SCOPED_TRACE(position);
        uint8_t buffer[1] = {0x77};
        Sim().log.clear();
        for (BlockOperation operation : {BlockWrite, BlockWriteToDisk, BlockRead}) {
            EXPECT_TRUE(Returned([&] { TransferBlockAt(user.DosFile, operation, buffer, position, 0); }));
            EXPECT_EQ(LastIoError, 0);
        }
        EXPECT_EQ(Sim().Count(Op::Write), 0) << "no DOS write of 0 bytes: it would cut the file";
        EXPECT_EQ(Sim().Count(Op::Commit), 0);
        EXPECT_EQ(Sim().Count(Op::Read), 0);
        EXPECT_EQ(ReadFile(kUserPath), original);
        EXPECT_EQ(buffer[0], 0x77);
    }
}

struct ExplainCase {
    uint16_t code;
    std::vector<std::string> lines;
};

TEST_F(BlockIoTest, ExitHandlerExplainsTheLastResult) {
    const ExplainCase cases[] = {
        {0, {}},
        {4, With<std::string>({"I/O Error Code = 4"}, kAdviceFor4)},
        {100, With<std::string>({"I/O Error Code = 100"}, kAdviceFor100)},
        {2, {"I/O Error Code = 2"}},
        {5, {"I/O Error Code = 5"}},
        {25, {"I/O Error Code = 25"}},
        {33, {"I/O Error Code = 33"}},
        {101, {"I/O Error Code = 101"}},
        {103, {"I/O Error Code = 103"}},
        {65535, {"I/O Error Code = 65535"}},
    };
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.code);
        Sim().log.clear();
        Sim().lines.clear();
        ConsoleSetColour(kColourLightMagenta, false);
        ExitHandler = nullptr;
        InitSharedFileLayer();
        LastIoError = c.code;
        ExitHandler();

        EXPECT_EQ(ExitHandler, nullptr) << "the handler puts back the one it replaced";
        EXPECT_EQ(LastIoError, c.code);
        EXPECT_EQ(Lines(), c.lines);
        for (uint8_t attr : LineAttributes()) EXPECT_EQ(attr, 0x0D) << "the explanation sets no colour";
        EXPECT_EQ(Pauses(), c.code ? std::vector<int>{4} : std::vector<int>{});
    }
}

// The END road: the door runs on the sample BBS of node 3, whose featured
// door started at 9:50; it is 10:00, so 10 minutes are due.
class BlockIoDoorTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        userBefore = ReadFile(kUserPath);
        configBefore = ReadFile(kConfigPath);
    }
    // The BBS files and the start time of 9:50 (an END uses it up).
    void WriteBbs() {
        DoorTest::WriteBbs();
        WriteText("NODE/QUIL3.DAT", "9\r\n50\r\n");
    }

    // The caller is user 5, whom another node appends to USER.SL2 after
    // this node's END opened it (as END opens ALIAS.SL2): the read of the
    // caller's record comes up short on the stale handle.
    Image CallerAppendedAfterTheOpen(bool six = false) {
        config.userRecord = 5;
        WriteBbs();
        Sim().SetTime(10, 0);
        userBefore = ReadFile(kUserPath);
        configBefore = ReadFile(kConfigPath);
        Image grown = GrownUsers(users, six);
        EXPECT_EQ(Image(grown.begin(), grown.begin() + static_cast<long>(userBefore.size())), userBefore);
        return grown;
    }

    simpc::Fault AppendAsAliasOpens(const Image& grown) {
        simpc::Fault append = FailOn(Op::Open, "ALIAS.SL2", 0);
        append.before = [this, grown] { WriteFile(kUserPath, grown); };
        return append;
    }

    void ExpectUserFilesClosed() {
        EXPECT_THAT(Sim().handlesLeftOpen, Each(Not(HasSubstr("\\DATA\\")))) << "the exit handler closed them";
    }

    Image userBefore, configBefore;
};

TEST_F(BlockIoDoorTest, FileHeldForGoodIsReportedAfter121Pauses) {
    const HeldCase cases[] = {{Op::Read, 33, -1}, {Op::Write, 5, -1}, {Op::Read, 5, 121}};
    for (const HeldCase& c : cases) {
        const bool read = c.op == Op::Read;
        SCOPED_TRACE((read ? "read" : "write") + std::string(" refused with ") + std::to_string(c.code));
        WriteBbs();
        Sim().faults = {FailOn(c.op, "USER.SL2", c.code, c.times, read ? 1 : 0)};  // past the header read
        EXPECT_EQ(RunDoor({"END"}), 2);

        EXPECT_EQ(RefusedWith(c.op, "USER.SL2", c.code), 121);
        // The pause after each refused pass, the last one too; then the
        // explanation's.
        EXPECT_EQ(Pauses(), With(NinePauses(121), {4}));
        const std::string report = std::string(read ? "READ" : "WRITE") + " Error " + std::to_string(c.code) +
                                   " on file " + kUserDos;
        EXPECT_THAT(Lines(), ElementsAre(kBanner, report, "I/O Error Code = " + std::to_string(c.code)));
        EXPECT_THAT(LineAttributes(), ElementsAre(0x0D, 0x0D, 0x0D)) << "in the banner's colour";
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        if (read) {
            EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        }
        EXPECT_EQ(Sim().stdoutText, "");
        ExpectUserFilesClosed();
    }
}

TEST_F(BlockIoDoorTest, ReadThatStaysShortAfterTheRefreshIsFatalWith100) {
    struct ShortCase {
        const char* name;
        int32_t userRecords;  // record 2 lies past the end of a 1-record file
        bool shortFault;      // every record read comes up one byte short
    };
    const ShortCase cases[] = {{"record past the end", 1, false}, {"short every time", 4, true}};
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        users.records = c.userRecords;
        WriteBbs();
        userBefore = ReadFile(kUserPath);
        if (c.shortFault) Sim().faults = {ShortOn(Op::Read, "USER.SL2", 1, -1, 1)};
        EXPECT_EQ(RunDoor({"END"}), 2);

        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 2) << "one refresh";
        EXPECT_EQ(Sim().Count(Op::Write), 0);
        EXPECT_EQ(Pauses(), std::vector<int>{4}) << "only the explanation's";
        const std::string report = std::string("READ Error 100 on file ") + kUserDos;
        EXPECT_EQ(Lines(), With<std::string>({kBanner, report, "I/O Error Code = 100"}, kAdviceFor100));
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        ExpectUserFilesClosed();
    }
}

// Another node appends two users, 5 and 6, after this node's END opened
// USER.SL2; the caller is user 5, so the read of that record comes up short
// and the file size is refreshed. Then the other node credits its own
// caller, user 6 (66 + 11 minutes), at each moment in turn from the short
// read on, before the door's next call on USER.SL2. This node writes back
// record 5 alone: user 6 keeps what the other node gave, whenever it came,
// and the caller gets the minutes.
TEST_F(BlockIoDoorTest, AnotherNodesChangeAfterTheRefreshSurvives) {
    const Image grown = CallerAppendedAfterTheOpen(true);
    const size_t otherWord = *bbssample::TimeWordPosition(grown, 6);
    Image expected = grown;
    bbssample::SetTimeWord(expected, 5, 65);
    bbssample::SetTimeWord(expected, 6, 77);

    int moments = 0;
    for (int moment = 1;; ++moment) {
        SCOPED_TRACE("the other node writes before USER.SL2's call " + std::to_string(moment) +
                     " after the short read");
        ASSERT_LT(moment, 40) << "the door never stops calling on USER.SL2";
        WriteBbs();
        Sim().SetTime(10, 0);
        int callsSinceShortRead = -1;
        bool credited = false;
        auto otherNode = [&] {
            if (callsSinceShortRead < 0) {
                for (const simpc::Call& c : Sim().log)
                    if (c.op == Op::Read && c.path == kUserDos && c.done < c.count) callsSinceShortRead = 0;
                if (callsSinceShortRead < 0) return;
            }
            if (++callsSinceShortRead != moment) return;
            std::fstream file(HostPath(kUserPath), std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(otherWord));
            file.write("\x4D\x00", 2);
            credited = true;
        };
        Sim().faults = {AppendAsAliasOpens(grown)};
        for (Op op : {Op::Open, Op::Seek, Op::Read, Op::Write, Op::Size, Op::Commit, Op::Close}) {
            simpc::Fault watch = FailOn(op, "USER.SL2", 0, -1);
            watch.before = otherNode;
            Sim().faults.push_back(watch);
        }
        EXPECT_EQ(RunDoor({"END"}), 0);
        if (!credited) break;
        ++moments;

        EXPECT_THAT(Lines(), ElementsAre(kBanner));
        const Image after = ReadFile(kUserPath);
        EXPECT_EQ(bbssample::ReadTimeWord(after, 6), 77) << "the other node's caller keeps its minutes";
        EXPECT_EQ(bbssample::ReadTimeWord(after, 5), 65) << "this node's caller gets the 10 minutes";
        EXPECT_EQ(after, expected) << "no other byte changed";
        std::vector<std::pair<int64_t, uint32_t>> writes;  // position, count
        for (const simpc::Call& c : CallsOn(Op::Write, "USER.SL2")) writes.emplace_back(c.position, c.count);
        EXPECT_THAT(writes, ElementsAre(std::make_pair(1036 + kUserTimeWord, 2u)))
            << "USER.SL2 is written once: the caller's time word";
        bbssample::WordChange configChange = bbssample::CompareConfigTimeWord(configBefore, ReadFile(kConfigPath));
        EXPECT_TRUE(configChange.onlyThatWord) << configChange.why;
        EXPECT_EQ(configChange.added, 10);
    }
    // The refresh's open and close, the second pass's seek and read, the
    // record write's seek, write and commit, and the close.
    EXPECT_GE(moments, 8);
}

struct ShortOnAnyPassCase {
    const char* name;
    int refusedReads;      // the record read refused with 33 before it comes up short
    int refusedOpens;      // then the refresh's open, refused with 5 (32 behind)
    int refusedAfter;      // then the read through the fresh handle, refused with 5
    int exitCode;
    const char* reported;  // after the banner
};

// The other node appends the caller's record while it holds USER.SL2: the
// read is refused, then comes up short on the stale handle, and that short
// read, on whichever pass it comes, refreshes the size. Every wait, the
// refresh's own included, draws on the same 121 pauses.
TEST_F(BlockIoDoorTest, ShortReadOnAnyPassRefreshesWithinTheSameRetries) {
    const ShortOnAnyPassCase cases[] = {
        {"refused once, then short", 1, 0, 0, 0, nullptr},
        {"refused 3 times, the fresh open twice, the fresh read once", 3, 2, 1, 0, nullptr},
        {"the last pause of the 121 before the fresh open gets through", 100, 20, 0, 0, nullptr},
        {"the last of the 121 pauses before the fresh read gets through", 100, 10, 10, 0, nullptr},
        {"the fresh open held past the 121st pause", 100, 21, 0, 2, "READ Error 5 on file "},
        {"the fresh read held past the 121st pause", 100, 10, 11, 2, "READ Error 5 on file "},
    };
    for (const ShortOnAnyPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image grown = CallerAppendedAfterTheOpen();
        // Past the header read.
        simpc::Fault refusedRead = FailOn(Op::Read, "USER.SL2", 33, c.refusedReads, 1);
        refusedRead.before = [this, grown] { WriteFile(kUserPath, grown); };
        simpc::Fault refusedOpen = FailOn(Op::Open, "USER.SL2", 5, c.refusedOpens, 1);
        refusedOpen.extended = 32;
        // Past the header read and the short one.
        simpc::Fault refusedAfter = FailOn(Op::Read, "USER.SL2", 5, c.refusedAfter, 2);
        Sim().faults = {refusedRead, refusedOpen, refusedAfter};
        EXPECT_EQ(RunDoor({"END"}), c.exitCode);

        const int waits = c.refusedReads + c.refusedOpens + c.refusedAfter;
        EXPECT_EQ(Sim().faults[0].fired, c.refusedReads);
        const bool openedAfresh = c.refusedReads + c.refusedOpens <= kMaxRetries;
        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 1 + c.refusedOpens + openedAfresh) << "one refresh";
        const Image after = ReadFile(kUserPath);
        if (!c.reported) {
            EXPECT_EQ(Pauses(), NinePauses(waits));
            EXPECT_THAT(Lines(), ElementsAre(kBanner));
            bbssample::WordChange change = bbssample::CompareUserTimeWord(grown, after, 5);
            EXPECT_TRUE(change.onlyThatWord) << change.why;
            EXPECT_EQ(change.added, 10);
            continue;
        }
        EXPECT_EQ(Pauses(), With(NinePauses(121), {4}));
        EXPECT_THAT(Lines(), ElementsAre(kBanner, c.reported + std::string(kUserDos), "I/O Error Code = 5"));
        EXPECT_EQ(after, grown);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        ExpectUserFilesClosed();
    }
}

// The refresh's open fails for a reason that no wait cures: the door
// reports that reason, not the short read that led to it.
TEST_F(BlockIoDoorTest, RefreshOpenThatFailsOtherwiseReportsItsReason) {
    const struct {
        const char* name;
        IoResult code;
        IoResult behind;
        std::vector<std::string> advice;
    } cases[] = {
        {"no handle left", 4, 0, kAdviceFor4},
        {"the file gone", 2, 0, {}},
        {"access denied for itself", 5, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image grown = CallerAppendedAfterTheOpen();
        simpc::Fault refused = FailOn(Op::Open, "USER.SL2", c.code, -1, 1);
        refused.extended = c.behind;
        Sim().faults = {AppendAsAliasOpens(grown), refused};
        EXPECT_EQ(RunDoor({"END"}), 2);

        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 2);
        EXPECT_EQ(Pauses(), std::vector<int>{4}) << "only the explanation's";
        const std::string code = std::to_string(c.code);
        EXPECT_EQ(Lines(), With<std::string>({kBanner, "READ Error " + code + " on file " + kUserDos, "I/O Error Code = " + code},
                                c.advice));
        EXPECT_EQ(ReadFile(kUserPath), grown);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        ExpectUserFilesClosed();
    }
}

TEST_F(BlockIoDoorTest, ShortWriteIsFatalWith101AtOnce) {
    Sim().faults = {ShortOn(Op::Write, "USER.SL2", 1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    EXPECT_EQ(CountOn(Op::Write, "USER.SL2"), 1) << "no second try";
    EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 1) << "no refresh";
    EXPECT_EQ(Pauses(), std::vector<int>{4}) << "only the explanation's";
    const std::string report = std::string("WRITE Error 101 on file ") + kUserDos;
    EXPECT_THAT(Lines(), ElementsAre(kBanner, report, "I/O Error Code = 101"));
    EXPECT_EQ(Sim().stdoutText, "");
    ExpectUserFilesClosed();
}

TEST_F(BlockIoDoorTest, UserFileThatCannotBeOpenedIsExplainedAtExit) {
    struct OpenCase {
        const char* name;
        std::function<void()> arrange;
        IoResult code;
    };
    const OpenCase cases[] = {
        {"USER.SL2 missing", [&] { Remove(kUserPath); }, 2},
        {"data directory missing", [&] { Remove("BBS/DATA"); }, 3},
        {"too many open files", [&] { Sim().faults = {FailOn(Op::Open, "USER.SL2", 4)}; }, 4},
        // DOS says why: 5 behind the 5, no other node to wait for.
        {"USER.SL2 read-only", [&] { Sim().readOnly.insert(HostPath(kUserPath)); }, 5},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBbs();
        Sim().faults.clear();
        Sim().readOnly.clear();
        c.arrange();
        EXPECT_EQ(RunDoor({"END"}), 0);

        const std::string code = "I/O Error Code = " + std::to_string(c.code);
        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), 1) << "nothing to wait for";
        EXPECT_EQ(CountOn(Op::Open, "ALIAS.SL2"), 0);
        EXPECT_EQ(Pauses(), std::vector<int>{4}) << "only the explanation's";
        EXPECT_EQ(Lines(), With<std::string>({kBanner, kUserMissingText, code}, c.code == 4 ? kAdviceFor4
                                                                               : std::vector<std::string>{}));
        EXPECT_EQ(Sim().lines.at(1).attr, 0x8C) << "blinking light red";
        EXPECT_EQ(Sim().lines.at(2).attr, 0x07) << "the explanation follows in the normal colour";
        EXPECT_EQ(Sim().ScreenLine(0), kUserMissingText) << "on a cleared screen";
        EXPECT_EQ(Sim().ScreenLine(1), code);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
    }
}

// Another node holds USER.SL2 or ALIAS.SL2 open in a mode that shuts this
// node's open out (deny write, deny all): DOS with SHARE answers 5 and
// keeps 32 behind it; a DOS may also answer 32 or 33 as they are.
struct HeldOpenCase {
    const char* name;
    const char* file;
    IoResult code;
    IoResult behind;  // DOS's extended error; 0: the code itself
    int times;
};

TEST_F(BlockIoDoorTest, OpenRefusedWhileAnotherNodeHoldsTheFileIsWaitedOut) {
    const HeldOpenCase cases[] = {
        {"USER.SL2 held deny-write, 5 with 32 behind, 3 times", "USER.SL2", 5, 32, 3},
        {"USER.SL2 locked, 5 with 33 behind, once", "USER.SL2", 5, 33, 1},
        {"USER.SL2 answered 32 as such, twice", "USER.SL2", 32, 0, 2},
        {"USER.SL2 held 120 times", "USER.SL2", 5, 32, 120},
        {"ALIAS.SL2 held deny-write, 5 with 32 behind, 4 times", "ALIAS.SL2", 5, 32, 4},
    };
    for (const HeldOpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBbs();
        Sim().SetTime(10, 0);
        simpc::Fault held = FailOn(Op::Open, c.file, c.code, c.times);
        held.extended = c.behind;
        Sim().faults = {held};
        EXPECT_EQ(RunDoor({"END"}), 0);

        EXPECT_EQ(Pauses(), NinePauses(c.times));
        EXPECT_EQ(CountOn(Op::Open, c.file), c.times + 1);
        EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "a wait that ends in time shows nothing";
        EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
        EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32) << "credited once";
        EXPECT_EQ(bbssample::CompareConfigTimeWord(configBefore, ReadFile(kConfigPath)).added, 10);
    }
}

TEST_F(BlockIoDoorTest, OpenThatWaitingCannotCureOrThatStaysHeldIsRefused) {
    const struct {
        HeldOpenCase held;
        int tries;  // the opens of USER.SL2 made, each refused one paused after if held
    } cases[] = {
        {{"USER.SL2 held for good, 5 with 32 behind", "USER.SL2", 5, 32, -1}, 121},
        {{"USER.SL2 locked for good, 33 as such", "USER.SL2", 33, 0, -1}, 121},
        {{"USER.SL2 refused once, 5 with 5 behind", "USER.SL2", 5, 5, 1}, 1},
        {{"USER.SL2 refused once, 2", "USER.SL2", 2, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.name);
        WriteBbs();
        simpc::Fault held = FailOn(Op::Open, c.held.file, c.held.code, c.held.times);
        held.extended = c.held.behind;
        Sim().faults = {held};
        EXPECT_EQ(RunDoor({"END"}), 0);

        const bool waits = c.tries > 1;
        EXPECT_EQ(CountOn(Op::Open, "USER.SL2"), c.tries);
        EXPECT_EQ(Pauses(), With(NinePauses(waits ? c.tries : 0), {4}));
        const std::string code = "I/O Error Code = " + std::to_string(c.held.code);
        EXPECT_THAT(Lines(), ElementsAre(kBanner, "The USER.SL2 file could not be opened!", code));
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
    }
}

TEST_F(BlockIoDoorTest, AliasFileHeldForGoodStillGrantsTheTime) {
    WriteBbs();
    simpc::Fault held = FailOn(Op::Open, "ALIAS.SL2", 5, -1);
    held.extended = 32;
    Sim().faults = {held};
    EXPECT_EQ(RunDoor({"END"}), 0);
    // ALIAS.SL2 gets the same 121 tries as USER.SL2, but giving up on it does not stop END: the
    // grant goes on without it.
    EXPECT_EQ(Sim().faults[0].fired, 121);
    // INT 21h function 59h asks for the extended error. It is called once for each refused open,
    // because the reason behind a 5 may have changed meanwhile.
    EXPECT_EQ(Sim().CountInterrupt(0x21, 0x59), 121);
    EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "the record read clears the alias file's error";
    EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32);
    EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
}

// The record is on the disk before the file is closed: its write is
// committed, and the close comes after.
TEST_F(BlockIoDoorTest, CompletedGrantCommitsTheRecordAndExplainsNothing) {
    EXPECT_EQ(RunDoor({"END"}), 0);
    std::vector<std::string> tail;
    for (const std::string& step : FileCalls("USER.SL2"))
        if (step.rfind("write", 0) == 0 || step.rfind("commit", 0) == 0 || step.rfind("close", 0) == 0)
            tail.push_back(step);
    EXPECT_THAT(tail, ElementsAre("write #1 2/2", "commit #1", "close #1"));
    EXPECT_THAT(Pauses(), IsEmpty());
    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
    EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32);
}

}  // namespace
