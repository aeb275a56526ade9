// A featured door played across midnight is credited its minutes however
// the machine's clock carries the day over: DOSBox's tick count running
// on past midnight, and the timer tick of midnight falling between the
// door's reading of the date and its reading of the time.
#include <filesystem>
#include <memory>

#include "caller_since_1050.h"
#include "start_file_text.h"

using ::testing::ElementsAre;

namespace {

class MidnightGrantTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
    }

    uint16_t ConfigWord() { return *bbssample::GetU16(ReadFile(kConfigPath), kConfigTimeWord); }
    uint16_t UserWord() { return *bbssample::ReadTimeWord(ReadFile(kUserPath), 2); }

    // Both time words grew by the minutes since the words before.
    void ExpectGranted(uint16_t configBefore, uint16_t userBefore, uint16_t minutes) {
        EXPECT_EQ(ConfigWord(), configBefore + minutes) << "CONFIG.SL2's time word";
        EXPECT_EQ(UserWord(), userBefore + minutes) << "the caller's USER.SL2 time word";
        EXPECT_THAT(Sim().ScreenText(), ElementsAre(kBanner));
    }

    // From the next DOS get-date call on, once: the date is answered as it
    // stands, and the timer tick of midnight strikes before the program's
    // next call (the next get-time call sees the new day).
    void MidnightStrikesAfterTheNextDateReading() {
        Sim().SetTime(23, 59, 59, 99);
        auto struck = std::make_shared<bool>(false);
        Sim().answer = [struck](uint8_t vector, Registers& regs) {
            simpc::Machine& m = simpc::Sim();
            if (vector != 0x21 || regs.ah != 0x2A || *struck) return false;
            *struck = true;
            regs.cx = m.year;
            regs.dh = m.month;
            regs.dl = m.day;
            regs.al = 2;
            m.SetTime(0, 0, 0);
            ++m.day;  // DOS's new day (22 December: no month ends)
            return true;
        };
    }
};

// DOSBox's tick count runs on past midnight without a reset and without
// the midnight flag: DOS's date stays and its hour reads 24 (measured on
// Debian's DOSBox 0.74: BEGIN at 23:59:57, END at 00:00 refused as "the
// clock is behind the start time"). A door
// entered at 23:50 and left at 00:10 (hour 24) gave the caller 20 minutes.
TEST_F(MidnightGrantTest, DosboxClockPastMidnightGrantsTheMinutes) {
    Sim().dosboxClock = true;
    Sim().SetTime(23, 50, 0);
    ASSERT_EQ(RunDoor({"BEGIN"}), 0);
    uint16_t configBefore = ConfigWord(), userBefore = UserWord();
    Sim().SetTime(24, 10, 0);  // DOSBox: hour 24, the date as it was
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(configBefore, userBefore, 20);
}

// On DOSBox's clock after midnight (hour 24, DOS's date still the 22nd)
// the start time and the log's lines are of the 23rd, as the caller's day
// is: a start written as "24:05" of the 22nd would be no time of day, and
// the next night's END would count from the wrong day.
TEST_F(MidnightGrantTest, DosboxClockPastMidnightDatesTheStartAndTheLogLines) {
    std::filesystem::create_directories(HostPath("LOG"));
    Sim().env["QUILLOG"] = "C:\\LOG\\NODES.LOG";
    Sim().dosboxClock = true;
    Sim().SetTime(24, 5, 0);
    ASSERT_EQ(RunDoor({"BEGIN"}), 0);
    Image start = ReadFile(kStartPath);
    EXPECT_EQ(std::string(start.begin(), start.end()), startfile::File(startfile::StartLines(0, 5, "2026-12-23")));
    uint16_t configBefore = ConfigWord(), userBefore = UserWord();
    Sim().SetTime(24, 30, 0);
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(configBefore, userBefore, 25);
    Image log = ReadFile("LOG/NODES.LOG");
    std::string text(log.begin(), log.end());
    EXPECT_EQ(text.substr(0, 17), "2026-12-23 00:05:") << text;
    EXPECT_NE(text.find("\r\n2026-12-23 00:30:"), std::string::npos) << text;
}

// BEGIN reads the date at 23:59:59.99 and the time just after midnight:
// the start must not be recorded a day early, or the END of that night
// refuses the caller's minutes as out of date.
TEST_F(MidnightGrantTest, BeginAtTheTickOfMidnightKeepsTheStartTime) {
    MidnightStrikesAfterTheNextDateReading();
    ASSERT_EQ(RunDoor({"BEGIN"}), 0);
    Sim().answer = nullptr;
    uint16_t configBefore = ConfigWord(), userBefore = UserWord();
    Sim().SetTime(0, 30, 0);
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(configBefore, userBefore, 30);
}

// END reads the date at 23:59:59.99 and the time just after midnight: a
// door entered at 23:50 gave the caller 10 minutes.
TEST_F(MidnightGrantTest, EndAtTheTickOfMidnightGrantsTheMinutes) {
    Sim().SetTime(23, 50, 0);
    ASSERT_EQ(RunDoor({"BEGIN"}), 0);
    uint16_t configBefore = ConfigWord(), userBefore = UserWord();
    MidnightStrikesAfterTheNextDateReading();
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(configBefore, userBefore, 10);
}

// DOSBox-X raises the midnight flag at the tick of midnight, and only
// DOS's get-time call moves the date on: an END that is the first program
// to read the clock after midnight gave the caller the 10 minutes of a
// door entered at 23:50.
TEST_F(MidnightGrantTest, EndFirstToReadTheClockAfterMidnightOnDosboxX) {
    Sim().SetTime(23, 50, 0);
    ASSERT_EQ(RunDoor({"BEGIN"}), 0);
    uint16_t configBefore = ConfigWord(), userBefore = UserWord();
    Sim().SetTime(0, 0, 5);
    Sim().midnightFlag = true;  // raised by the timer; nobody has read the clock since
    Sim().answer = [](uint8_t vector, Registers& regs) {
        simpc::Machine& m = simpc::Sim();
        if (vector != 0x21 || regs.ah != 0x2A || !m.midnightFlag) return false;
        regs.cx = m.year;  // get-date leaves the flag for get-time
        regs.dh = m.month;
        regs.dl = m.day;
        regs.al = 2;
        return true;
    };
    EXPECT_EQ(RunDoor({"END"}), 0);
    ExpectGranted(configBefore, userBefore, 10);
}

}  // namespace
