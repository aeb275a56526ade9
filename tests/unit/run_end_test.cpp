// A run that the simulated PC cuts off (its bound on calls is how the
// tests and the fuzzer stop a door that hangs) ends by an exception caught
// where the run began, so every frame between unwinds as C++ means it to:
// nothing the cut-off calls held stays allocated.
#include <sanitizer/lsan_interface.h>

#include "door_fixture.h"

namespace {

constexpr const char* kStartPath = "NODE/QUIL3.DAT";

class RunEndTest : public DoorTest {
protected:
    void Prepare() {
        simpc::Reset();
        Sim().root = root_;
        Sim().cwd = root_ + "/NODE";
        Sim().SetTime(11, 5);
        WriteBbs();
        WriteText(kStartPath, "10\r\n50\r\n");
    }
};

TEST_F(RunEndTest, ARunCutOffAtAnyOfItsCallsLeavesNothingAllocated) {
    for (const char* keyword : {"BEGIN", "END"}) {
        Prepare();
        ASSERT_EQ(RunDoor({keyword}), 0) << keyword;
        const size_t calls = Sim().log.size();
        for (size_t limit = 1; limit < calls; ++limit) {
            Prepare();
            Sim().callLimit = limit;
            EXPECT_EQ(RunDoor({keyword}), -1) << keyword << " cut off after " << limit << " calls";
            EXPECT_TRUE(Sim().hung) << keyword << " cut off after " << limit << " calls";
        }
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the cut-off runs left memory allocated (above)";
}

}  // namespace
