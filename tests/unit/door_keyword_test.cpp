// The first argument: a keyword in any case does its work, no argument
// shows the banner alone, and any other word is an error of its own
// that names the word and touches no file but the log.
#include <string>

#include "caller_since_1050.h"
#include "door/door.h"
#include "platform/console.h"

using ::testing::ElementsAre;

namespace {

constexpr uint8_t kMagenta = 0x0D;
constexpr uint8_t kLightRed = 0x0C;

std::string UnknownLine(const std::string& shown) {
    return "Unknown keyword " + shown + ": QUILMARK HELP lists the keywords";
}

class KeywordTest : public CallerSince1050Test {
protected:
    int FileCalls() {
        return Sim().Count(simpc::Op::FindFirst) + Sim().Count(simpc::Op::Open) + Sim().Count(simpc::Op::Create) +
               Sim().Count(simpc::Op::Delete);
    }
};

struct KeywordCase {
    std::vector<std::string> args;
    int exitCode;
    std::string shown;  // the word the error line names; empty: no such line
};

TEST_F(KeywordTest, AWordThatIsNoKeywordIsAnErrorNamingIt) {
    const std::string longWord(200, 'W');
    const KeywordCase cases[] = {
        {{"BEGN"}, kExitUnknownKeyword, "BEGN"},
        {{"ENDE"}, kExitUnknownKeyword, "ENDE"},
        {{"begn", "END"}, kExitUnknownKeyword, "begn"},  // as typed, and only the first argument counts
        {{"BEGINX"}, kExitUnknownKeyword, "BEGINX"},
        {{"/?X"}, kExitUnknownKeyword, "/?X"},
        {{"REPORTS"}, kExitUnknownKeyword, "REPORTS"},
        {{"\xe4nd"}, kExitUnknownKeyword, "\xe4nd"},
        // Cut to the length shown.
        {{longWord}, kExitUnknownKeyword, std::string(kShownWordCapacity, 'W')},
        {{"BEGINBEGINBEGINBEGINBEGIN"}, kExitUnknownKeyword, "BEGINBEGINBEGINBEGIN"},
        // No argument at all, or an empty one: the banner alone.
        {{}, kExitDone, ""},
        {{""}, kExitDone, ""},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0].substr(0, 30));
        TearDown();
        SetUp();
        EXPECT_EQ(RunDoor(c.args), c.exitCode);
        if (c.shown.empty()) {
            EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kBanner});
        } else {
            EXPECT_EQ(Sim().ScreenText(), (std::vector<std::string>{kBanner, UnknownLine(c.shown)}));
            EXPECT_EQ(Sim().AttrOfLine(1), kLightRed);
        }
        EXPECT_EQ(Sim().AttrOfLine(0), kMagenta);
        EXPECT_EQ(FileCalls(), 0);
        EXPECT_EQ(Sim().stdoutText, "");
    }
}

TEST_F(KeywordTest, KeywordsAreTakenInAnyCase) {
    EXPECT_EQ(RunDoor({"begin"}), 0);
    const Image start = ReadFile(kStartPath);
    // The start time BEGIN wrote, the hour and the minute first.
    EXPECT_EQ(Image(start.begin(), start.begin() + 7), (Image{'1', '1', 13, 10, '5', 13, 10}));
    EXPECT_EQ(RunDoor({"End"}), 0);
    EXPECT_THAT(Lines(), ElementsAre(kBanner));
}

TEST_F(KeywordTest, TheErrorIsLoggedWhereQuillogNamesALog) {
    std::filesystem::create_directories(HostPath("LOG"));
    Sim().env["QUILLOG"] = "C:\\LOG\\Q.LOG";
    EXPECT_EQ(RunDoor({"BEGN"}), kExitUnknownKeyword);
    Image log = ReadFile("LOG/Q.LOG");
    std::string text(log.begin(), log.end());
    // No CONFIG.SL2 was read: node 0.
    EXPECT_THAT(text, ::testing::MatchesRegex("2026-12-22 11:05:30 node 0 BEGN exit 11: " + UnknownLine("BEGN") +
                                              "\r\n"));
    EXPECT_EQ(Sim().Count(simpc::Op::FindFirst), 0);
}

// After a refusal the screen is cleared in the normal colour: what DOS or
// the batch file writes next into those cells comes out in it.
TEST_F(KeywordTest, ARefusalLeavesTheScreenInTheNormalColour) {
    Remove(kStartPath);
    EXPECT_EQ(RunDoor({"END"}), 0);
    const simpc::Machine& m = Sim();
    EXPECT_EQ(m.screen[0][0].attr, kLightRed);  // the refusal's own line
    for (int row : {0, 2, 10, 24})
        for (int column : {75, 79}) EXPECT_EQ(m.screen[row][column].attr, 0x07) << row << " " << column;
    EXPECT_EQ(m.screen[5][0].attr, 0x07);
}

}  // namespace
