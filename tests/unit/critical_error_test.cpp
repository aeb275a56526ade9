// An abort-only critical error (INT 24h): the door ends with the
// runtime-error line of error 150 + the DOS error code, once. Another one
// raised while it ends (by a close of an exit handler, by the line itself)
// exits at once with the first one's number, so the ending never starts
// over and never loops.
#include "door_fixture.h"
#include "platform/process.h"

using ::testing::MatchesRegex;
using simpc::Op;

namespace {

constexpr const char* kStartPath = "NODE/QUIL3.DAT";
// A short data directory, C:\B\: its paths fit in the simulated calls'
// strings without an allocation, which a run ended from inside a call (as
// the critical error ends it) would leave behind.
constexpr const char* kUsers = "B/USER.SL2";
constexpr uint8_t kDriveNotReady = 2;
constexpr uint8_t kWriteProtected = 0;

// What the INT 24h handler does when only Abort is allowed.
std::function<void()> RaiseCriticalError(uint8_t dosErrorCode) {
    return [dosErrorCode] { EndOnCriticalError(dosErrorCode); };
}

class CriticalErrorTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        config.dataPath = "C:\\B\\";
        WriteFile(kConfigPath, bbssample::MakeConfig(config));
        WriteFile(kUsers, bbssample::MakeRecordFile(users));
        WriteFile("B/ALIAS.SL2", bbssample::MakeRecordFile(aliases));
        WriteText(kStartPath, "10\r\n50\r\n");
        Sim().SetTime(11, 5, 30);
    }
};

TEST_F(CriticalErrorTest, EndsOnceWithTheFirstErrorsNumber) {
    struct Case {
        const char* name;
        bool closeRaises;   // the exit handler's close of USER.SL2 raises another
        bool lineRaises;    // every write of the runtime-error line raises another
        const char* stdoutPattern;
    };
    const Case cases[] = {
        {"one critical error", false, false, "Runtime error 152 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        {"another from the exit handler's close", true, false, ""},
        {"another from the runtime-error line, each time it is written", false, true, ""},
        {"another from both", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simpc::Reset();
        Sim().root = root_;
        Sim().cwd = root_ + "/NODE";
        Sim().SetTime(11, 5, 30);
        Image userFile = ReadFile(kUsers), configFile = ReadFile(kConfigPath);

        simpc::Fault read = simpc::FailOn(Op::Read, "USER.SL2", 0);
        read.before = RaiseCriticalError(kDriveNotReady);
        Sim().faults.push_back(read);
        if (c.closeRaises) {
            simpc::Fault close = simpc::FailOn(Op::Close, "USER.SL2", 0, -1);
            close.before = RaiseCriticalError(kWriteProtected);
            Sim().faults.push_back(close);
        }
        if (c.lineRaises) Sim().beforeStandardOutput = RaiseCriticalError(kWriteProtected);

        EXPECT_EQ(RunDoor({"END"}), 152);
        EXPECT_THAT(Sim().stdoutText, MatchesRegex(c.stdoutPattern));
        EXPECT_EQ(ReadFile(kUsers), userFile);
        EXPECT_EQ(ReadFile(kConfigPath), configFile);
        EXPECT_EQ(Sim().Count(Op::Write), 0);
    }
}

// A fresh run starts without the first one's mark: its own critical error
// ends it with its own number and line.
TEST_F(CriticalErrorTest, EachRunEndsWithItsOwnError) {
    for (uint8_t code : {kDriveNotReady, kWriteProtected}) {
        simpc::Fault read = simpc::FailOn(Op::Read, "USER.SL2", 0);
        read.before = RaiseCriticalError(code);
        Sim().faults = {read};
        EXPECT_EQ(RunDoor({"END"}), 150 + code);
        EXPECT_THAT(Sim().stdoutText, MatchesRegex("Runtime error 15" + std::to_string(code) + " at .*"));
    }
}

}  // namespace

// The log's line of a runtime error names the file the door was working
// on: a disk error on USER.SL2 that allows only Abort names USER.SL2, not
// the start-time file read before it nor CONFIG.SL2 written before it.
class CriticalErrorLogTest : public CriticalErrorTest {};

TEST_F(CriticalErrorLogTest, LogNamesTheRecordFileTheDiskErrorCameOn) {
    const struct {
        const char* name;
        Op op;
    } cases[] = {
        {"the caller's record read", Op::Read},
        {"the caller's time word written, after CONFIG.SL2's", Op::Write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simpc::Reset();
        Sim().root = root_;
        Sim().cwd = root_ + "/NODE";
        Sim().SetTime(11, 5, 30);
        Sim().env["QUILLOG"] = "C:\\L.LOG";
        Remove("L.LOG");
        // Past the header read: the caller's record.
        simpc::Fault fault = simpc::FailOn(c.op, "USER.SL2", 0, 1, c.op == Op::Read ? 1 : 0);
        fault.before = RaiseCriticalError(kDriveNotReady);
        Sim().faults.push_back(fault);

        EXPECT_EQ(RunDoor({"END"}), 152);
        Image log = ReadFile("L.LOG");
        std::string text(log.begin(), log.end());
        EXPECT_THAT(text, MatchesRegex("[0-9: -]{19} node 3 END runtime error 152 on C:.B.USER.SL2\r\n"));
    }
}
