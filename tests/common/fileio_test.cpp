// Whole-buffer writes: what reaches the file, in order, and how a failure is reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fileio.h"

namespace {

namespace fs = std::filesystem;

// Writes through a raw descriptor with writeAll and pwriteAll, then compares the file with the
// expected bytes. The fixture opens an empty file for each test, and closes and removes it
// afterwards. contents() reads through a stream of its own, so checking the file leaves the
// position of fd alone.
class CommonFileIo : public ::testing::Test {
protected:
    CommonFileIo() {
        // The process id and the test's name keep tests that run side by side out of each other's
        // files.
        path = fs::temp_directory_path() /
               ("kestrova-fileio-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~CommonFileIo() override {
        if (fd >= 0) ::close(fd);
        fs::remove(path);
    }
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path path;
    int fd = -1;
};

TEST_F(CommonFileIo, WritesBothPiecesAsOneStretch) {
    ASSERT_GE(fd, 0);
    struct Case {
        std::string first, second;
    };
    const std::string big(1 << 20, 'x');
    const Case cases[] = {{"head", "tail"}, {"", "only second"}, {"only first", ""}, {big, big}};
    // Grows with each case, because every write continues where the last one ended on the same
    // descriptor.
    std::string expected;
    for (const Case& c : cases) {
        size_t written = 0;
        EXPECT_EQ(writeAll(fd, c.first.data(), c.first.size(), c.second.data(), c.second.size(),
                           &written),
                  0);
        EXPECT_EQ(written, c.first.size() + c.second.size());
        expected += c.first + c.second;
    }
    EXPECT_EQ(writeAll(fd, "!", 1), 0);
    EXPECT_EQ(contents(), expected + "!");
}

TEST_F(CommonFileIo, PwriteReplacesInPlaceWithoutMovingThePosition) {
    ASSERT_GE(fd, 0);
    ASSERT_EQ(writeAll(fd, "0123456789", 10), 0);
    // Offset 4 replaces '4' and '5'. The position stays at 10, so the 'Z' that follows lands after
    // '9'.
    EXPECT_EQ(pwriteAll(fd, "ab", 2, 4), 0);
    EXPECT_EQ(writeAll(fd, "Z", 1), 0);
    EXPECT_EQ(contents(), "0123ab6789Z");
}

TEST_F(CommonFileIo, FailureGivesTheReasonAndWhatWasWritten) {
    // Starts at a wrong value, so the zero below must come from writeAll itself.
    size_t written = 99;
    EXPECT_EQ(writeAll(-1, "abc", 3, "def", 3, &written), EBADF);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(pwriteAll(-1, "abc", 3, 0), EBADF);
    // An open descriptor without write access gives the same EBADF as an invalid one.
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(writeAll(readOnly, "abc", 3), EBADF);
    ::close(readOnly);
}

}  // namespace
