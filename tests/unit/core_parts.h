// Parts of the core run on their own on the simulated PC, as the door
// runs them, and the calls they made read back one line a step.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Runs a part of the core as the door would run it: a part that ends the
// program fails the test instead of ending it.
::testing::AssertionResult Returned(const std::function<void()>& part);

// What a part that answers true or false gave; false if it ended the program.
bool Gives(const std::function<bool()>& part);

// The start-up steps the door runs before the record files: the console,
// the multitasker check, CONFIG.SL2 read (for the data path and the delay
// method) and closed, the shared-file layer and the user files made ready.
// The call log and the console lines are cleared after them.
void StartCore();

// "C:\BBS\DATA\USER.SL2" -> "USER.SL2".
std::string BaseName(const std::string& dosPath);

// The calls on files whose DOS path contains `file`, the console lines
// and the asks for DOS's extended error, in order. Handles are named #1,
// #2... as they first appear.
std::vector<std::string> FileCalls(const std::string& file);

// The run so far as one line per step: as FileCalls, with the open mode,
// the screen clears, and every pause (clock readings with time slices
// given away, told apart from a lone reading of the time).
std::vector<std::string> Trace(const std::string& file);
