/*
 * Gives each test its own temporary directory as drive C: of the simulated PC and deletes it
 * afterwards. SetUp fills the sample fields but writes no BBS files, so a test changes the fields
 * first, then calls WriteBbs, then runs the door. Results are read back from the same directory
 * and simulated machine.
 */
#include "door_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

void DoorTest::SetUp() {
    char pattern[] = "/tmp/quillmark-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and root_ is
    // copied from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/NODE");
    std::filesystem::create_directories(root_ + "/BBS/DATA");
    simpc::Reset();
    Sim().root = root_;
    Sim().cwd = root_ + "/NODE";
    Sim().SetTime(10, 0);

    config = bbssample::SampleConfig();
    users = bbssample::SampleUsers();
    aliases = bbssample::SampleAliases();
}

void DoorTest::TearDown() {
    simpc::Reset();
    std::filesystem::remove_all(root_);
}

void DoorTest::WriteFile(const std::string& relative, const Image& image) {
    std::filesystem::create_directories(std::filesystem::path(HostPath(relative)).parent_path());
    std::string error;
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(bbssample::WriteImage(HostPath(relative), image, &error)) << error;
}

void DoorTest::WriteText(const std::string& relative, const std::string& text) {
    WriteFile(relative, Image(text.begin(), text.end()));
}

Image DoorTest::ReadFile(const std::string& relative) const {
    Image image;
    bbssample::ReadImage(HostPath(relative), &image);
    return image;
}

bool DoorTest::Exists(const std::string& relative) const {
    struct stat st;
    return stat(HostPath(relative).c_str(), &st) == 0;
}

// Takes whole directories too, and a path that does not exist is no error.
void DoorTest::Remove(const std::string& relative) { std::filesystem::remove_all(HostPath(relative)); }

void DoorTest::WriteBbs() {
    WriteFile(kConfigPath, bbssample::MakeConfig(config));
    WriteFile(kUserPath, bbssample::MakeRecordFile(users));
    WriteFile(kAliasPath, bbssample::MakeRecordFile(aliases));
}

int DoorTest::RunDoor(const std::vector<std::string>& args) {
    // Only the arguments are replaced here; faults and clock stay as the test set them.
    Sim().args = args;
    return simpc::Run();
}

std::vector<std::string> DoorTest::Lines() const {
    std::vector<std::string> lines;
    for (const auto& line : simpc::Sim().lines) lines.push_back(line.text);
    return lines;
}

std::vector<uint8_t> DoorTest::LineAttributes() const {
    std::vector<uint8_t> attrs;
    for (const auto& line : simpc::Sim().lines) attrs.push_back(line.attr);
    return attrs;
}

std::vector<std::string> AdviceLines(const char* packed) {
    std::vector<std::string> lines;
    // The text is a run of NUL-ended strings closed by an empty one: "ab\0c\0\0" steps 3, then 2
    // bytes, and gives "ab", "c" and the final "".
    for (; *packed; packed += lines.back().size() + 1) lines.push_back(packed);
    lines.push_back("");
    return lines;
}
