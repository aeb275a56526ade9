// QUILMAX: the most minutes one END grants. A stay of 665 minutes (since
// 00:00, the clock at 11:05:30) against each kind of value: END grants up
// to the cap, the log and CHECK give both figures, and a value that is no
// whole number from 1 to 1440 caps nothing and is named as ignored.
#include <string>

#include "caller_since_1050.h"
#include "door/minutes_cap.h"

using ::testing::ElementsAre;

namespace {

class QuilmaxTest : public CallerSince1050Test {
protected:
    void SetUp() override {
        CallerSince1050Test::SetUp();
        std::filesystem::create_directories(HostPath("LOG"));
        WriteText(kStartPath, "0\r\n0\r\n");
    }
    uint16_t ConfigWord() { return bbssample::ParseConfig(ReadFile(kConfigPath)).fields.timeWord; }
    std::string LogTail() {
        Image log = ReadFile("LOG/Q.LOG");
        return std::string(log.begin(), log.end()).substr(std::min<size_t>(20, log.size()));
    }
};

struct CapCase {
    const char* value;  // nullptr: QUILMAX not set
    int granted;
    std::string logGrant;  // the log line after "node 3 END"
    std::string checkLast;
};

TEST_F(QuilmaxTest, EndGrantsUpToTheCap) {
    const std::string records = " record 2 config 100>";
    auto line = [&](const std::string& granted, int minutes, const std::string& tail) {
        return " granted " + granted + records + std::to_string(100 + minutes) + " user 22>" +
               std::to_string(22 + minutes) + tail;
    };
    const CapCase cases[] = {
        {"1", 1, line("1 of 665", 1, ""), "END now: grants 1 of 665 minutes"},
        {"60", 60, line("60 of 665", 60, ""), "END now: grants 60 of 665 minutes"},
        {"0060", 60, line("60 of 665", 60, ""), "END now: grants 60 of 665 minutes"},
        {"665", 665, line("665", 665, ""), "END now: grants 665 minutes"},
        {"1440", 665, line("665", 665, ""), "END now: grants 665 minutes"},
        {"0", 665, line("665", 665, "; QUILMAX 0 ignored"), "END now: grants 665 minutes; QUILMAX 0 ignored"},
        {"1441", 665, line("665", 665, "; QUILMAX 1441 ignored"), "END now: grants 665 minutes; QUILMAX 1441 ignored"},
        {"-5", 665, line("665", 665, "; QUILMAX -5 ignored"), "END now: grants 665 minutes; QUILMAX -5 ignored"},
        {"60X", 665, line("665", 665, "; QUILMAX 60X ignored"), "END now: grants 665 minutes; QUILMAX 60X ignored"},
        {" 60", 665, line("665", 665, "; QUILMAX  60 ignored"), "END now: grants 665 minutes; QUILMAX  60 ignored"},
        // More characters than a number of a day's minutes takes.
        {"000000060", 665, line("665", 665, "; QUILMAX 000000060 ignored"),
         "END now: grants 665 minutes; QUILMAX 000000060 ignored"},
        {"", 665, line("665", 665, ""), "END now: grants 665 minutes"},
        {nullptr, 665, line("665", 665, ""), "END now: grants 665 minutes"},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.value ? std::string("QUILMAX=") + c.value : "no QUILMAX");
        TearDown();
        SetUp();
        if (c.value) Sim().env["QUILMAX"] = c.value;
        Sim().env["QUILLOG"] = "C:\\LOG\\Q.LOG";
        EXPECT_EQ(RunDoor({"CHECK"}), 0);
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines().back(), c.checkLast);
        EXPECT_EQ(ConfigWord(), 100) << "CHECK writes nothing";

        EXPECT_EQ(RunDoor({"END"}), 0);
        EXPECT_EQ(ConfigWord(), 100 + c.granted);
        EXPECT_EQ(LogTail(), "node 3 END" + c.logGrant + "\r\n");
        EXPECT_THAT(Lines(), ElementsAre(kBanner));
    }
}

TEST_F(QuilmaxTest, OneMinuteIsSingular) {
    WriteText(kStartPath, "11\r\n4\r\n");
    EXPECT_EQ(RunDoor({"CHECK"}), 0);
    EXPECT_EQ(Lines().back(), "END now: grants 1 minute");
    Sim().env["QUILMAX"] = "1";
    WriteText(kStartPath, "11\r\n3\r\n");
    EXPECT_EQ(RunDoor({"CHECK"}), 0);
    EXPECT_EQ(Lines().back(), "END now: grants 1 of 2 minutes");
}

}  // namespace
