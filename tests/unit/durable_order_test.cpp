// DOS 3.10 to 3.2x have no commit call (INT 21h AH=68h): what END writes
// stays in DOS's buffers, which DOS writes out in an order of its own, at
// the latest at the close. The grant must still reach the disk before
// either time word does, and both words before the mark that the start
// time was used up, or a power cut doubles or loses the grant.
#include "caller_since_1050.h"

using simpc::Op;

namespace {

class DurableOrderTest : public CallerSince1050Test {
protected:
    void AnswerDosVersion(uint16_t version) {
        Sim().answer = [version](uint8_t vector, Registers& r) {
            if (vector != 0x21 || r.ah != 0x30) return false;
            r.al = static_cast<uint8_t>(version >> 8);
            r.ah = static_cast<uint8_t>(version);
            return true;
        };
    }

    // Whether the call puts what DOS holds of the file on the disk: its
    // commit, its close, or a disk reset (INT 21h AH=0Dh) of all buffers.
    static bool PutsOnDisk(const simpc::Call& call, const std::string& file) {
        if (call.op == Op::Interrupt) return call.vector == 0x21 && call.in.ah == 0x0D;
        return (call.op == Op::Commit || call.op == Op::Close) && call.path.find(file) != std::string::npos;
    }

    // The index in the log of the first write to the file at or after from.
    static size_t NextWrite(const std::string& file, size_t from) {
        const auto& log = simpc::Sim().log;
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].op == Op::Write && log[i].path.find(file) != std::string::npos) return i;
        return log.size();
    }

    static bool OnDiskBetween(const std::string& file, size_t from, size_t to) {
        const auto& log = simpc::Sim().log;
        for (size_t i = from; i < to && i < log.size(); ++i)
            if (PutsOnDisk(log[i], file)) return true;
        return false;
    }
};

TEST_F(DurableOrderTest, GrantIsOnTheDiskBeforeTheWordsAndTheWordsBeforeTheUsedMark) {
    for (uint16_t version : {0x030A, 0x0314, 0x031E, 0x0500}) {
        SCOPED_TRACE(version);
        WriteBbs();
        AnswerDosVersion(version);
        ASSERT_EQ(RunDoor({"END"}), 0);
        size_t intent = NextWrite("QUIL3.DAT", 0);
        size_t config = NextWrite("CONFIG.SL2", intent);
        size_t user = NextWrite("USER.SL2", intent);
        size_t used = NextWrite("QUIL3.DAT", intent + 1);
        ASSERT_LT(used, Sim().log.size()) << "the used mark is written";
        EXPECT_TRUE(OnDiskBetween("QUIL3.DAT", intent, std::min(config, user)))
            << "the grant is put on the disk before the first time word is written";
        EXPECT_TRUE(OnDiskBetween("CONFIG.SL2", config, used)) << "CONFIG.SL2's word is on the disk before the used mark";
        EXPECT_TRUE(OnDiskBetween("USER.SL2", user, used)) << "USER.SL2's word is on the disk before the used mark";
    }
}

// A commit that DOS 3.10 to 3.2x cannot make (no second handle) stops END
// as the commit call's refusal does on a later DOS: the same screen, exit
// code and files.
TEST_F(DurableOrderTest, ARefusedSecondHandleStopsEndAsARefusedCommitDoes) {
    for (const char* file : {"QUIL3.DAT", "CONFIG.SL2", "USER.SL2"}) {
        SCOPED_TRACE(file);
        WriteBbs();
        AnswerDosVersion(0x0500);
        Sim().faults = {simpc::FailOn(Op::Commit, file, kDosTooManyOpenFiles)};
        int commitRefused = RunDoor({"END"});
        std::vector<std::string> screen = Sim().ScreenText();
        Image config = ReadFile(kConfigPath), users = ReadFile(kUserPath), start = ReadFile(kStartPath);

        TearDown();
        SetUp();
        WriteBbs();
        AnswerDosVersion(0x0314);
        Sim().faults = {simpc::FailOn(Op::Duplicate, file, kDosTooManyOpenFiles)};
        EXPECT_EQ(RunDoor({"END"}), commitRefused);
        EXPECT_NE(commitRefused, 0);
        EXPECT_EQ(Sim().ScreenText(), screen);
        EXPECT_EQ(ReadFile(kConfigPath), config);
        EXPECT_EQ(ReadFile(kUserPath), users);
        EXPECT_EQ(ReadFile(kStartPath), start);
        TearDown();
        SetUp();
    }
}

}  // namespace
