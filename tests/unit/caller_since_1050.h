// The node most tests of END and CHECK start from: the sample BBS files,
// the caller in since 10:50 by the start-time file, and the clock at
// 11:05:30, fifteen minutes and a half later.
#pragma once
#include "door_fixture.h"

// The node's start-time file, which BEGIN writes and END reads.
constexpr const char* kStartPath = "NODE/QUIL3.DAT";

class CallerSince1050Test : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        Sim().SetTime(11, 5, 30);
    }
    // The BBS files and the start time of 10:50 (an END uses it up).
    void WriteBbs() {
        DoorTest::WriteBbs();
        WriteText(kStartPath, "10\r\n50\r\n");
    }
};
