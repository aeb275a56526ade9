// A sample BBS on the simulated PC: a node directory that is the DOS
// current directory, with CONFIG.SL2, and the data directory
// C:\BBS\DATA\ with USER.SL2 and ALIAS.SL2.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "bbs_sample.h"
#include "platform/host/simulated_pc.h"
#include "platform/messages.h"

using bbssample::Image;

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    simpc::Machine& Sim() { return simpc::Sim(); }

    // Host path of a file below the root of drive C:.
    std::string HostPath(const std::string& relative) const { return root_ + "/" + relative; }
    void WriteFile(const std::string& relative, const Image& image);
    void WriteText(const std::string& relative, const std::string& text);
    Image ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    void Remove(const std::string& relative);

    // The node's CONFIG.SL2 (NODE/CONFIG.SL2), USER.SL2 and ALIAS.SL2.
    bbssample::ConfigFields config;
    bbssample::RecordFileFields users;
    bbssample::RecordFileFields aliases;
    void WriteBbs();  // writes all three from the fields above

    // Runs the door with the arguments; returns the exit code.
    int RunDoor(const std::vector<std::string>& args);

    // The console lines the run wrote, and their attributes.
    std::vector<std::string> Lines() const;
    std::vector<uint8_t> LineAttributes() const;

    std::string root_;
};

constexpr const char* kBanner = kBannerText;
constexpr const char* kConfigPath = "NODE/CONFIG.SL2";
constexpr const char* kUserPath = "BBS/DATA/USER.SL2";
constexpr const char* kAliasPath = "BBS/DATA/ALIAS.SL2";
// The DOS names the door builds from the sample's data path.
constexpr const char* kUserDos = "C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kAliasDos = "C:\\BBS\\DATA\\ALIAS.SL2";

// The lines of one of the door's advice texts, as the screen shows them:
// each of its lines, then the empty line.
std::vector<std::string> AdviceLines(const char* packed);
// What the door explains at exit after "I/O Error Code = 4" and after
// "I/O Error Code = 100".
inline const std::vector<std::string> kAdviceFor4 = AdviceLines(kAdviceForNoHandles);
inline const std::vector<std::string> kAdviceFor100 = AdviceLines(kAdviceForCorruptFile);
