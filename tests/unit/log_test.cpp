// The sysop's log: the line each BEGIN and END appends to the file that
// QUILLOG names, and a log that cannot be written changing nothing else.
#include <functional>

#include "caller_since_1050.h"
#include "start_file_text.h"
#include "platform/console.h"
#include "platform/files.h"

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using simpc::Op;

namespace {

// Where the tests read the log, relative to the root of the simulated drive C:. It has to stay the
// same file as the DOS name below, which is the one handed to the door in QUILLOG.
constexpr const char* kLogPath = "LOG/NODES.LOG";
constexpr const char* kLogDos = "C:\\LOG\\NODES.LOG";

// The files of the BBS and the node, as the door names them.
bool IsBbsFile(const std::string& path) {
    // The match is exact: the node's own files go by bare name, the two record files by full DOS
    // path. A file the door named any other way would drop out of DoorFileCalls and fail the test
    // that runs without QUILLOG.
    return path == "QUIL3.DAT" || path == "CONFIG.SL2" || path == kUserDos || path == kAliasDos;
}

class LogTest : public CallerSince1050Test {
protected:
    // The door is expected to end with error 3 when the log's directory is missing, so LOG has to
    // exist before any run that should write a line.
    void SetUp() override {
        CallerSince1050Test::SetUp();
        std::filesystem::create_directories(HostPath("LOG"));
    }

    // Bytes are taken as they are, so the tests can check the CR LF at each line's end.
    std::string LogText() const {
        Image image = ReadFile(kLogPath);
        return std::string(image.begin(), image.end());
    }

    // Every BBS file and the start-time file, as bytes; of the grant's
    // line in the start-time file only what comes before " log ", the
    // size of the log that the grant's line was to follow.
    std::vector<Image> BbsFiles() const {
        Image start = ReadFile(kStartPath);
        std::string text(start.begin(), start.end());
        size_t log = text.find(" log ");
        if (log != std::string::npos) text.erase(log, text.find("\r\n", log) - log);
        return {ReadFile(kConfigPath), ReadFile(kUserPath), ReadFile(kAliasPath), Image(text.begin(), text.end())};
    }

    // The calls on every file but the log, in their order: what the door did.
    std::vector<std::string> DoorFileCalls() const {
        // Each entry joins operation, path and result, so comparing two runs shows a call added,
        // dropped, reordered or answered differently. Calls on the log are left out, because a run
        // without a log has none.
        std::vector<std::string> calls;
        for (const simpc::Call& call : simpc::Sim().log) {
            if (!IsBbsFile(call.path)) continue;
            calls.push_back(std::string(simpc::OpName(call.op)) + " " + call.path + " " + std::to_string(call.result));
        }
        return calls;
    }
};

// One run of the door on a node set up by `arrange`, with the log line
// it must leave (after the date and the time).
struct LogCase {
    // The expected line leaves out the 20-character stamp in front and the CR LF behind; the test
    // adds or checks those itself.
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int exitCode;
    const char* line;
};

TEST_F(LogTest, EachBeginAndEndLeavesOneLineNamingWhatCameOfIt) {
    const LogCase cases[] = {
        {"BEGIN", [] {}, {"BEGIN"}, 0, "node 3 BEGIN done"},
        {"END grants", [] {}, {"END"}, 0, "node 3 END granted 15 record 2 config 100>115 user 22>37"},
        {"END without BEGIN", [this] { Remove(kStartPath); }, {"END"}, 0,
         "node 3 END exit 0: You must call Quillmark with the BEGIN parameter before you call it"},
        {"END with an event due", [this] { config.eventPending = 1; WriteBbs(); }, {"END"}, 0,
         "node 3 END exit 0: Sorry, time not granted due to an upcoming event."},
        {"no CONFIG.SL2", [this] { Remove(kConfigPath); }, {"END"}, 0,
         "node 0 END exit 0: The CONFIG.SL2 file could not be opened!"},
        {"no USER.SL2", [this] { Remove(kUserPath); }, {"END"}, 0,
         "node 3 END exit 0: The USER.SL2 file could not be opened! I/O error 2"},
        {"CONFIG.SL2 of an old version", [this] { config.version = 199; WriteBbs(); }, {"BEGIN"}, 1,
         "node 3 BEGIN exit 1: Version mismatch -- Please run CONFIG program"},
        {"USER.SL2 held for good",
         [this] { Sim().faults = {simpc::FailOn(Op::Read, "USER.SL2", kDosLockViolation, -1, 1)}; }, {"END"},
         2, "node 3 END exit 2: READ Error 33 on file C:\\BBS\\DATA\\USER.SL2 I/O error 33"},
        {"USER.SL2 write refused after CONFIG.SL2 was credited",
         [this] { Sim().faults = {simpc::FailOn(Op::Write, "USER.SL2", kDosAccessDenied, -1)}; }, {"END"}, 2,
         // The grant's line is written once both words are: the node's next
         // run finishes the grant and writes it.
         "node 3 END exit 2: WRITE Error 5 on file C:\\BBS\\DATA\\USER.SL2 I/O error 5"},
        {"start time that is no number", [this] { WriteText(kStartPath, "ten\r\n"); }, {"END"}, 106,
         "node 3 END runtime error 106 on QUIL3.DAT"},
        {"start-time file refused at BEGIN",
         [this] {
             Remove(kStartPath);
             Sim().faults = {simpc::FailOn(Op::Create, "QUIL3.DAT", kDosAccessDenied)};
         },
         {"BEGIN"}, 5,
         "node 3 BEGIN runtime error 5 on QUIL3.DAT"},
        {"CONFIG.SL2 write refused",
         [this] { Sim().faults = {simpc::FailOn(Op::Write, "CONFIG.SL2", 19)}; }, {"END"}, 19,
         "node 3 END runtime error 19 on CONFIG.SL2"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        Sim().env["QUILLOG"] = kLogDos;
        EXPECT_EQ(RunDoor(c.args), c.exitCode);
        // The time is the end of the run: a held file is waited out first.
        std::string log = LogText();
        EXPECT_THAT(log.substr(0, 20), MatchesRegex("2026-12-22 11:0[56]:[0-9]{2} "));
        EXPECT_EQ(log.substr(std::min<size_t>(20, log.size())), std::string(c.line) + "\r\n");
    }
}

TEST_F(LogTest, LinesAreAppendedAfterWhatTheLogHeld) {
    WriteText(kLogPath, "kept\r\n");
    Sim().env["QUILLOG"] = kLogDos;
    // The runs are 15 minutes and 28 seconds apart and 15 minutes are granted. The second keyword
    // is given in lower case and still logged as END.
    Sim().SetTime(10, 50, 2);
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    Sim().SetTime(11, 5, 30);
    EXPECT_EQ(RunDoor({"end"}), 0);
    EXPECT_EQ(LogText(),
              "kept\r\n"
              "2026-12-22 10:50:02 node 3 BEGIN done\r\n"
              "2026-12-22 11:05:30 node 3 END granted 15 record 2 config 100>115 user 22>37\r\n");
}

TEST_F(LogTest, AnotherWriterHoldingTheLogIsWaitedOut) {
    Sim().env["QUILLOG"] = kLogDos;
    WriteText(kLogPath, "");
    // DOS answers another writer's hold with 5, and tells it by the
    // extended error: a sharing violation.
    simpc::Fault held = simpc::FailOn(Op::Open, "NODES.LOG", kDosAccessDenied, 5);
    held.extended = kDosSharingViolation;
    Sim().faults = {held};
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(LogText(), "2026-12-22 11:05:30 node 3 BEGIN done\r\n");
    // Opened for writing with others kept from writing, and each refusal
    // paused out through the door's clock.
    for (const simpc::Call& call : Sim().log)
        if (call.op == Op::Open && call.path == kLogDos) {
            EXPECT_EQ(call.mode, kOpenReadWriteDenyWrite);
        }
    EXPECT_GE(Sim().CountInterrupt(0x21, 0x2C), 5 * 2);
}

// A log that cannot be written: the door does and ends as without one,
// and says on its screen that the line is missing.
struct UnwritableCase {
    const char* name;
    std::function<void()> arrange;
    const char* quillog;
    int error;
    bool waited = false;  // a hold of another writer, waited out before giving up
};

// The clock readings of the run: each pause unit reads DOS's clock.
int ClockReadings() { return simpc::Sim().CountInterrupt(0x21, 0x2C); }
// The log line's date and time: the date between two readings of the time.
constexpr int kTimeCallsOfTheLogLine = 2;

TEST_F(LogTest, AnUnwritableLogChangesNothingTheDoorDoes) {
    const std::string tooLong = "C:\\LOG\\" + std::string(70, 'A') + "\\NODES.LOG";
    const UnwritableCase cases[] = {
        {"held by another writer for good",
         [this] {
             simpc::Fault held = simpc::FailOn(Op::Open, "NODES.LOG", kDosAccessDenied, -1);
             held.extended = kDosSharingViolation;
             Sim().faults = {held};
         },
         kLogDos, 5, true},
        {"a directory", [this] { std::filesystem::create_directories(HostPath("LOG/NODES.LOG")); }, kLogDos, 5},
        {"a read-only log",
         [this] {
             WriteText(kLogPath, "kept\r\n");
             Sim().readOnly.insert(HostPath(kLogPath));
         },
         kLogDos, 5},
        {"no such directory", [] {}, "C:\\NOLOG\\NODES.LOG", 3},
        {"a name longer than a DOS path", [] {}, tooLong.c_str(), 3},
        {"a character device",
         [this] {
             WriteText("NODE/COM1", "");
         },
         "COM1", 5},
        {"a full disk", [this] { Sim().faults = {simpc::ShortOn(Op::Write, "NODES.LOG", 1)}; }, kLogDos, 101},
        {"a refused close", [this] { Sim().faults = {simpc::FailOn(Op::Close, "NODES.LOG", 19)}; }, kLogDos, 19},
    };
    for (const char* keyword : {"BEGIN", "END"}) {
        // The run without a log, to hold the others against.
        TearDown();
        SetUp();
        int exitCode = RunDoor({keyword});
        int readings = ClockReadings();
        std::vector<std::string> lines = Lines();
        std::vector<std::string> calls = DoorFileCalls();
        std::vector<Image> files = BbsFiles();
        for (const UnwritableCase& c : cases) {
            SCOPED_TRACE(std::string(keyword) + ", " + c.name);
            TearDown();
            SetUp();
            c.arrange();
            Sim().env["QUILLOG"] = c.quillog;
            EXPECT_EQ(RunDoor({keyword}), exitCode);
            EXPECT_EQ(BbsFiles(), files);
            EXPECT_EQ(DoorFileCalls(), calls);
            std::vector<std::string> expected = lines;
            std::string shownName = std::string(c.quillog).substr(0, 80);
            expected.push_back("QUILLOG line not written to " + shownName + ", error " + std::to_string(c.error));
            EXPECT_EQ(Lines(), expected);
            // Only a hold is waited out: anything else is given up at once.
            if (c.waited) EXPECT_GE(ClockReadings(), readings + 17 * 2);
            else EXPECT_LE(ClockReadings(), readings + kTimeCallsOfTheLogLine);
            if (std::string(c.name) == "a character device") {
                EXPECT_EQ(ReadFile("NODE/COM1"), Image{});
            }
        }
    }
}

TEST_F(LogTest, CheckHelpAndOtherWordsAreNotLogged) {
    Sim().env["QUILLOG"] = kLogDos;
    for (const char* keyword : {"CHECK", "HELP", "/?", "REPORT", ""}) {
        SCOPED_TRACE(keyword);
        RunDoor({keyword});
        EXPECT_FALSE(Exists(kLogPath));
    }
}

TEST_F(LogTest, WithoutQuillogTheDoorTouchesNoOtherFile) {
    // Empty, unset or DOS's NUL device: no log, and nothing said about it.
    for (const char* value : {static_cast<const char*>(""), static_cast<const char*>(nullptr), "NUL", "nul"}) {
        for (const char* keyword : {"BEGIN", "END", "CHECK", "REPORT", "HELLO"}) {
            SCOPED_TRACE(std::string(keyword) + (value ? " QUILLOG=" + std::string(value) : " no QUILLOG"));
            TearDown();
            SetUp();
            if (value) Sim().env["QUILLOG"] = value;
            RunDoor({keyword});
            for (const simpc::Call& call : Sim().log) {
                EXPECT_TRUE(call.path.empty() || IsBbsFile(call.path)) << simpc::OpName(call.op) << " " << call.path;
            }
            EXPECT_THAT(Lines(), ::testing::Not(::testing::Contains(MatchesRegex("QUILLOG line.*"))));
        }
    }
}

// The longest lines the door builds end with their CR LF: the grant's
// (every figure at its widest, QUILMAX cut to what the screen shows) and
// a refusal's with a long data path; the next node's line starts a line
// of its own.
TEST_F(LogTest, TheLongestLinesKeepTheirLineEnd) {
    config.node = -32768;
    config.timeWord = 65535;
    config.dataPath = "C:\\" + std::string(30, 'D') + "\\DATA\\";
    users.timeWords = {{2, 65535}};
    WriteBbs();
    std::filesystem::create_directories(HostPath(std::string(30, 'D') + "/DATA"));
    std::filesystem::rename(HostPath(kUserPath), HostPath(std::string(30, 'D') + "/DATA/USER.SL2"));
    std::filesystem::rename(HostPath(kAliasPath), HostPath(std::string(30, 'D') + "/DATA/ALIAS.SL2"));
    WriteText(kLogPath, "");
    Sim().env["QUILLOG"] = kLogDos;
    Sim().env["QUILMAX"] = "123456789";
    WriteText("NODE/QUIL-32768.DAT", "0\r\n0\r\n");
    EXPECT_EQ(RunDoor({"END"}), 0);
    WriteText("NODE/QUIL-32768.DAT", "0\r\n0\r\n");
    Sim().faults = {simpc::FailOn(Op::Write, "USER.SL2", kDosAccessDenied, -1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    Sim().faults.clear();
    Sim().env.erase("QUILMAX");
    config.node = 3;
    WriteBbs();
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_THAT(LogText(), MatchesRegex("[0-9: -]{19} node -32768 END granted 665 record 2 config 65535>65535 "
                                        "user 65535>65535; QUILMAX 12345678. ignored\r\n"
                                        "[0-9: -]{19} node -32768 END exit 2: WRITE Error 5 on file C:.D{30}.DATA.USER.SL2 "
                                        "I/O error 5\r\n"
                                        "[0-9: -]{19} node 3 BEGIN done\r\n"));
}

// A USER.SL2 whose records end before the time word: END credits
// CONFIG.SL2 alone, and the log says the caller has no time word.
TEST_F(LogTest, ARecordWithoutTheTimeWordShowsAsSuch) {
    users.recordSize = kUserTimeWord + 1;
    WriteBbs();
    Sim().env["QUILLOG"] = kLogDos;
    EXPECT_EQ(RunDoor({"END"}), 0);
    EXPECT_EQ(LogText().substr(20), "node 3 END granted 15 record 2 config 100>115 user none\r\n");
}

// A runtime error's line names the file whose call failed, also where
// CONFIG.SL2 or USER.SL2 was written earlier in the run: the start-time
// file's mark that its start time is used, its close, and BEGIN's new
// start time after it finished a grant left unfinished.
TEST_F(LogTest, ARuntimeErrorOnTheStartTimeFileNamesIt) {
    const std::string start = startfile::StartLines(10, 50, "2026-12-22");
    const std::string unfinished =
        startfile::File(start, startfile::Checked(start, startfile::GrantText(15, 2, 100, 115, 22, 37)));
    const LogCase cases[] = {
        {"END: the used mark refused",
         [this] { Sim().faults = {simpc::FailOn(Op::Write, "QUIL3.DAT", 19, 1, 1)}; }, {"END"}, 19,
         "node 3 END runtime error 19 on QUIL3.DAT"},
        {"END: the close refused", [this] { Sim().faults = {simpc::FailOn(Op::Close, "QUIL3.DAT", 19)}; }, {"END"},
         19, "node 3 END runtime error 19 on QUIL3.DAT"},
        {"BEGIN after finishing a grant: the new start time refused",
         [&] {
             WriteText(kStartPath, unfinished);
             Sim().faults = {simpc::FailOn(Op::Write, "QUIL3.DAT", 19, 1, 1)};
         },
         {"BEGIN"}, 19, "node 3 BEGIN runtime error 19 on QUIL3.DAT"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        Sim().env["QUILLOG"] = kLogDos;
        EXPECT_EQ(RunDoor(c.args), c.exitCode);
        std::string log = LogText();
        size_t last = log.rfind("\r\n", log.size() - 3);
        last = last == std::string::npos ? 0 : last + 2;
        EXPECT_EQ(log.substr(std::min(last + 20, log.size())), std::string(c.line) + "\r\n") << log;
    }
}

}  // namespace
