// QUILMARK REPORT: the log QUILLOG names, summed a day at a time: a line
// a caller record with its grants and minutes, then each kind of refusal
// and error with its count; lines it cannot read are counted, and nothing
// is written.
#include <string>

#include <functional>

#include "caller_since_1050.h"
#include "start_file_text.h"

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using simpc::Op;

namespace {

constexpr const char* kLogPath = "LOG/NODES.LOG";

class ReportTest : public CallerSince1050Test {
protected:
    void SetUp() override {
        CallerSince1050Test::SetUp();
        std::filesystem::create_directories(HostPath("LOG"));
        Sim().env["QUILLOG"] = "C:\\LOG\\NODES.LOG";
    }
    // The lines after the banner.
    std::vector<std::string> Shown() const {
        std::vector<std::string> lines = Lines();
        lines.erase(lines.begin());
        return lines;
    }
    void ExpectNothingWritten() {
        for (const simpc::Call& call : Sim().log) {
            EXPECT_NE(call.op, Op::Write) << call.path;
            EXPECT_NE(call.op, Op::Create) << call.path;
            EXPECT_NE(call.op, Op::CreateNew) << call.path;
            EXPECT_NE(call.op, Op::Delete) << call.path;
        }
    }
};

TEST_F(ReportTest, SumsEachDayPerCallerThenCountsRefusalsAndErrors) {
    const std::string log =
        "2026-12-21 10:50:02 node 3 BEGIN done\r\n"
        "2026-12-21 11:05:30 node 3 END granted 15 record 2 config 100>115 user 22>37\r\n"
        "2026-12-21 11:20:00 node 1 END granted 60 of 95 record 7 config 0>60 user 5>65\r\n"
        "2026-12-21 12:00:00 node 3 END granted 5 record 2 config 115>120 user 37>42\r\n"
        "2026-12-21 12:10:00 node 3 END exit 0: You must call Quillmark with the BEGIN parameter before you call it\r\n"
        "2026-12-21 12:11:00 node 3 END exit 0: Sorry, time not granted due to an upcoming event.\r\n"
        "2026-12-21 12:12:00 node 3 END exit 0: You must call Quillmark with the BEGIN parameter before you call it\r\n"
        + std::string(40, '\0') + "\r\n" +
        "2026-12-22 09:00:00 node 2 END granted 30 record 7 config 60>90 user 65>95\r\n"
        "2026-12-22 09:30:00 node 2 END granted 10 record 9 config 90>100 user 0>10 user none\r\n"
        "2026-12-22 09:31:00 node 2 END granted 10 record 9 config 100>110 user none\r\n"
        "2026-12-22 09:40:00 node 2 END completed 4 record 9 config 110>114 user none\r\n"
        "2026-12-22 09:40:00 node 2 END exit 0: You must call Quillmark with the BEGIN parameter before you call it\r\n"
        "2026-12-22 10:00:00 node 2 END granted 15 record 2 config 100>115 user 22>37 exit 2: WRITE Error 5 on file "
        "C:\\BBS\\DATA\\USER.SL2 I/O error 5\r\n"
        "2026-12-22 10:01:00 node 2 END runtime error 106 on QUIL2.DAT\r\n"
        "2026-12-22 10:02:00 node 0 BEGN exit 11: Unknown keyword BEGN: QUILMARK HELP lists the keywords\r\n"
        "kept by hand\r\n"
        "2026-12-22 10:03:00 node 2 END granted 1 record 7 config 110>111 user 95>96";  // no line end: cut
    WriteText(kLogPath, log);
    EXPECT_EQ(RunDoor({"REPORT"}), 0);
    EXPECT_THAT(Shown(), ElementsAreArray<std::string>({
                             "2026-12-21 record 2 grants 2 minutes 20",
                             "2026-12-21 record 7 grants 1 minutes 60",
                             "2026-12-21 times 2 exit 0: You must call Quillmark with the",
                             "2026-12-21 times 1 exit 0: Sorry, time not granted due to a",
                             "2026-12-22 record 7 grants 2 minutes 31",
                             "2026-12-22 record 9 grants 3 minutes 24",
                             "2026-12-22 times 1 exit 0: You must call Quillmark with the",
                             "2026-12-22 times 1 exit 2: WRITE Error 5 on file C:\\BBS\\DAT",
                             "2026-12-22 times 1 runtime error 106 on QUIL2.DAT",
                             "2026-12-22 times 1 exit 11: Unknown keyword BEGN: QUILMARK ",
                             "Lines not read: 2",
                         }));
    for (size_t row = 1; row < Lines().size(); ++row) EXPECT_EQ(Sim().AttrOfLine(static_cast<int>(row)), 0x07);
    ExpectNothingWritten();
    Image after = ReadFile(kLogPath);
    EXPECT_EQ(std::string(after.begin(), after.end()), log);
}

TEST_F(ReportTest, MoreCallersInADayThanTheTableHoldsAreShownInBlocks) {
    std::string log;
    for (int record = 1; record <= 20; ++record)
        log += "2026-12-21 10:00:00 node 1 END granted 1 record " + std::to_string(record) + " config 0>1 user 0>1\r\n";
    log += "2026-12-21 10:00:00 node 1 END granted 1 record 1 config 0>1 user 0>1\r\n";
    WriteText(kLogPath, log);
    EXPECT_EQ(RunDoor({"report"}), 0);
    std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 22u);
    EXPECT_EQ(shown[0], "2026-12-21 record 1 grants 1 minutes 1");
    EXPECT_EQ(shown[16], "2026-12-21 record 17 grants 1 minutes 1");
    EXPECT_EQ(shown[20], "2026-12-21 record 1 grants 1 minutes 1");
    EXPECT_EQ(shown[21], "Lines not read: 0");
}

TEST_F(ReportTest, WithoutALogItSaysSo) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "NUL"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        TearDown();
        SetUp();
        if (value) Sim().env["QUILLOG"] = value;
        else Sim().env.erase("QUILLOG");
        EXPECT_EQ(RunDoor({"REPORT"}), 0);
        EXPECT_THAT(Shown(), ElementsAre("QUILLOG names no log file."));
        ExpectNothingWritten();
    }
    Sim().env["QUILLOG"] = "C:\\LOG\\NONE.LOG";
    EXPECT_EQ(RunDoor({"REPORT"}), 0);
    EXPECT_THAT(Shown(), ElementsAre("The log C:\\LOG\\NONE.LOG could not be read, error 2"));
    EXPECT_FALSE(Exists("LOG/NONE.LOG"));
}

TEST_F(ReportTest, AReadThatFailsEndsTheReportAsTheEndOfTheFile) {
    WriteText(kLogPath, std::string("2026-12-21 11:05:30 node 3 END granted 15 record 2 config 1>16 user 2>17\r\n") +
                            std::string(100, 'x') + "\r\n");
    // The first line and part of the next arrive, then the reads fail.
    Sim().faults = {simpc::FailOn(Op::Read, "NODES.LOG", kDosAccessDenied, -1, 3)};
    EXPECT_EQ(RunDoor({"REPORT"}), 0);
    EXPECT_THAT(Shown(), ElementsAre("2026-12-21 record 2 grants 1 minutes 15", "Lines not read: 1"));
}

// What a log's last bytes can be when the door appends its next line: a
// line a power cut left as NUL bytes (DOS had grown the file, the data
// never reached the disk, its CR LF included), or the Ctrl-Z that EDLIN
// or COPY puts at the end of a text file. The next run's line still
// counts: here the grant that the power cut itself left unfinished,
// completed by the node's next BEGIN, and an END's own grant.
struct TailCase {
    const char* name;
    std::string tail;
    std::function<void()> run;
    const char* unread;  // the lost line is one not read; a Ctrl-Z is none
};

TEST_F(ReportTest, TheLineAfterABrokenEndOfTheLogIsSummed) {
    const std::string before = "2026-12-22 10:50:02 node 3 BEGIN done\r\n";
    const std::string start = startfile::StartLines(10, 50, "2026-12-22");
    const TailCase cases[] = {
        {"the grant's own line cut to NUL bytes, completed by BEGIN",
         std::string(sizeof "2026-12-22 11:05:30 node 3 END granted 15 record 2 config 100>115 user 22>37\r\n" - 1, '\0'),
         [&] {
             WriteText(kStartPath,
                       startfile::File(start, startfile::Checked(start, startfile::GrantText(
                                                                            15, 2, 100, 115, 22, 37,
                                                                            static_cast<int32_t>(before.size())))));
             Sim().SetTime(11, 30, 0);
             EXPECT_EQ(RunDoor({"BEGIN"}), 0);
         },
         "Lines not read: 1"},
        {"a Ctrl-Z at the end, then END", "\x1a", [&] { EXPECT_EQ(RunDoor({"END"}), 0); }, "Lines not read: 0"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteText(kLogPath, before + c.tail);
        c.run();
        EXPECT_EQ(RunDoor({"REPORT"}), 0);
        EXPECT_THAT(Shown(), Contains("2026-12-22 record 2 grants 1 minutes 15"));
        EXPECT_THAT(Shown(), Contains(c.unread));
    }
}

// Nodes append their lines to a shared log while the sysop runs REPORT:
// REPORT reads it in a mode that keeps no node from opening it to write
// (read access, deny none). A compatibility-mode open, under SHARE,
// refuses every node's deny-write open for as long as REPORT reads, and
// each of them gives its line up after its wait.
TEST_F(ReportTest, ReadsTheLogWithoutKeepingTheNodesFromWritingIt) {
    WriteText(kLogPath, "2026-12-22 10:50:02 node 3 BEGIN done\r\n");
    EXPECT_EQ(RunDoor({"REPORT"}), 0);
    int opens = 0;
    for (const simpc::Call& call : Sim().log)
        if (call.op == Op::Open && call.path == "C:\\LOG\\NODES.LOG") {
            ++opens;
            EXPECT_EQ(call.mode & 0x70, 0x40) << "sharing mode of the open: " << static_cast<int>(call.mode);
        }
    EXPECT_EQ(opens, 1);
}

}  // namespace
