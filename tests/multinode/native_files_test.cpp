// The native binary's files keep DOS's rule for a file's size without
// SHARE, the rule the many-node test relies on to make the door meet
// another node's appends as DOS shows them: a handle sees the size the
// file had at its open, a read past it comes up short, a fresh handle
// sees the new size, and a write past it extends the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/host/native_internal.h"

namespace {

class NativeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillmark-native-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        native::StartFiles(root_.c_str());
        std::ofstream(root_ + "/USER.SL2", std::ios::binary) << std::string(100, 'a');
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Another node appends: a process of its own, with its own descriptor.
    void AppendElsewhere(const std::string& bytes) {
        int fd = open((root_ + "/USER.SL2").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    std::string root_;
};

TEST_F(NativeFilesTest, AHandleKeepsTheSizeOfItsOpen) {
    DosHandle stale, fresh;
    ASSERT_EQ(DosOpen("C:\\USER.SL2", kOpenReadWriteDenyNone, &stale), kIoOk);
    AppendElsewhere(std::string(50, 'b'));

    uint32_t size = 0;
    ASSERT_EQ(DosFileSize(stale, &size), kIoOk);
    EXPECT_EQ(size, 100u) << "the handle opened before the append";
    char buffer[50] = {};
    uint16_t done = 99;
    ASSERT_EQ(DosSeek(stale, 100), kIoOk);
    ASSERT_EQ(DosRead(stale, buffer, sizeof buffer, &done), kIoOk);
    EXPECT_EQ(done, 0) << "a read past the handle's size comes up short";

    ASSERT_EQ(DosOpen("C:\\USER.SL2", kOpenReadWriteDenyNone, &fresh), kIoOk);
    ASSERT_EQ(DosFileSize(fresh, &size), kIoOk);
    EXPECT_EQ(size, 150u) << "a fresh handle sees the new size";
    ASSERT_EQ(DosSeek(fresh, 100), kIoOk);
    ASSERT_EQ(DosRead(fresh, buffer, sizeof buffer, &done), kIoOk);
    EXPECT_EQ(std::string(buffer, done), std::string(50, 'b'));

    // A write past the stale size extends the file, and this handle's size.
    ASSERT_EQ(DosSeek(stale, 150), kIoOk);
    ASSERT_EQ(DosWrite(stale, "cc", 2, &done), kIoOk);
    EXPECT_EQ(done, 2);
    ASSERT_EQ(DosFileSize(stale, &size), kIoOk);
    EXPECT_EQ(size, 152u);
    EXPECT_EQ(std::filesystem::file_size(root_ + "/USER.SL2"), 152u);
    EXPECT_EQ(DosClose(stale), kIoOk);
    EXPECT_EQ(DosClose(fresh), kIoOk);
}

}  // namespace
