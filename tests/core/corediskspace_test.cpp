// Recording towards a full disk, through the program's own writers: the warning with the
// minutes left, then a proper end of the file with a message, and nothing written afterwards.
// Once against a double of the free-space query (a disk of a chosen size), once against a real
// small filesystem (a tmpfs mounted in a mount namespace of the test's own).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/freespace.h"
#include "core/diskspacewatch.h"
#include "realwritercore.h"
#include "testservers.h"

namespace {

namespace fs = std::filesystem;

uint64_t folderBytes(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
    return total;
}

// A disk of `size` bytes holding nothing but the scratch folder's files.
class SmallDisk : public FreeSpace {
public:
    SmallDisk(fs::path folder, uint64_t size) : folder_(std::move(folder)), size_(size) {}
    std::optional<uint64_t> freeBytes(const std::string&) const override {
        ++queries;
        const uint64_t used = folderBytes(folder_);
        return used < size_ ? size_ - used : 0;
    }
    mutable int queries = 0;

private:
    fs::path folder_;
    uint64_t size_;
};

class DiskSpace : public RealWriterCore {
protected:
    // Feeds blocks until the recording has ended (at most maxSeconds of them). Returns the
    // bytes fed before the block at which it ended.
    size_t recordUntilStopped(double maxSeconds) {
        for (double second = 0; second < maxSeconds; second += 0.125) {
            const size_t before = fed().size();
            feed(quiet(0.125));
            if (firstWarning == std::string::npos && !view.infos.empty()) {
                firstWarning = before;
            }
            if (!controller.state().recordingActive) return before;
        }
        ADD_FAILURE() << "the recording did not end";
        return fed().size();
    }

    // After the stop: two more seconds change nothing on disk.
    void expectNothingWrittenAfterTheStop(const std::string& name) {
        const auto size = fs::file_size(path(name));
        const auto time = fs::last_write_time(path(name));
        feed(quiet(2));
        EXPECT_EQ(fs::file_size(path(name)), size);
        EXPECT_EQ(fs::last_write_time(path(name)), time);
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.file("")), {}), 1);
    }

    void expectStopMessage(const std::string& start) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.rfind(start + ": the disk is almost full (", 0), 0u)
            << messages.shown[0].text;
        EXPECT_NE(messages.shown[0].text.find(path("take." + ext())), std::string::npos);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(view.status, "Ready!");
        EXPECT_FALSE(controller.state().recordingActive);
        EXPECT_FALSE(controller.state().activeWriter);
        // The line shows its usual content again.
        ASSERT_FALSE(view.infos.empty());
        EXPECT_EQ(view.infos.back(), "");
    }

    std::string ext() const { return config.codecIndex == 0 ? "mp3" : "wav"; }

    size_t firstWarning = std::string::npos;  // bytes fed when the line first warned
};

TEST_F(DiskSpace, WavWarnsWithTheMinutesLeftThenEndsCompleteAtTheMark) {
    // Three and a half minutes of 8000 Hz stereo above the one-megabyte mark.
    SmallDisk disk(scratch.file(""), DiskSpaceWatch::kStopBytes + 210 * kSecond);
    processor.setFreeSpace(&disk);
    controller.StartClick();
    const size_t stoppedAt = recordUntilStopped(300);

    // The minutes counted down in the information line before the end.
    ASSERT_GE(view.infos.size(), 4u);
    EXPECT_EQ(view.infos[0], "Disk space left: 3 min");
    EXPECT_EQ(view.infos[1], "Disk space left: 2 min");
    EXPECT_EQ(view.infos[2], "Disk space left: 1 min");
    EXPECT_EQ(view.infos[3], "Disk space left: under 1 min");
    EXPECT_LT(firstWarning, stoppedAt);
    expectStopMessage("Recording stopped");

    // Everything fed up to the block at which the mark was passed: a complete WAV.
    EXPECT_EQ(wavData("take.wav"), slice(fed(), 0, stoppedAt));
    EXPECT_GE(stoppedAt, 209 * kSecond);
    // Asked at most once a second of recording.
    EXPECT_LE(disk.queries, static_cast<int>(stoppedAt / kSecond) + 1);
    expectNothingWrittenAfterTheStop("take.wav");
}

// MP3: the file's end (last frames, tag with length and seek table) is written at the stop, so
// it decodes to every sample that was recorded.
TEST_F(DiskSpace, Mp3EndsWithItsTagAndDecodesToItsFullLength) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 0; });
    SmallDisk disk(scratch.file(""), DiskSpaceWatch::kStopBytes + 100'000);
    processor.setFreeSpace(&disk);
    controller.StartClick();
    const size_t stoppedAt = recordUntilStopped(120);
    ASSERT_FALSE(view.infos.empty());
    EXPECT_EQ(view.infos[0].rfind("Disk space left: ", 0), 0u) << view.infos[0];
    expectStopMessage("Recording stopped");

    const std::string raw = path("take.raw");
    ASSERT_EQ(testservers::run("ffmpeg -v error -y -i '" + path("take.mp3") +
                               "' -f s16le -ac 2 -ar 8000 '" + raw + "'"),
              0);
    const auto decodedFrames = fs::file_size(raw) / kFrameBytes;
    fs::remove(raw);
    EXPECT_EQ(decodedFrames, stoppedAt / kFrameBytes);
    expectNothingWrittenAfterTheStop("take.mp3");
}

// The splitter opens its next part only when the disk can take it; the parts so far stay
// complete. The disk fills between two of the once-a-second checks, so only the split's own
// question can notice.
TEST_F(DiskSpace, SplitterOpensNoNextPartOnAFullDisk) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterEnabled = true;
        r.splitterTimeLimit = 2;
    });
    SmallDisk disk(scratch.file(""), DiskSpaceWatch::kStopBytes + 70'000);
    processor.setFreeSpace(&disk);
    controller.StartClick();
    clock.ms += 500;  // the checks fall half a second off the split
    const size_t stoppedAt = recordUntilStopped(10);
    EXPECT_EQ(stoppedAt, 20u * kBlock);  // the split was due at 3 s
    expectStopMessage("Recording stopped before its next part");
    EXPECT_EQ(wavData("take.wav"), slice(fed(), 0, stoppedAt));
    expectNothingWrittenAfterTheStop("take.wav");
}

// A tmpfs of `megabytes` over folder, in a mount namespace of this process alone: the test's
// mounts never reach the machine's, and vanish with the process at the latest.
class TmpfsMount {
public:
    TmpfsMount(const std::string& folder, int megabytes) : folder_(folder) {
        if (::unshare(CLONE_NEWNS) != 0) {
            error_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            error_ = std::string("private mounts: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (::mount("kestrova-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            error_ = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
    bool mounted_ = false;
};

TEST_F(DiskSpace, RecordingIntoASmallTmpfsWarnsThenEndsWithACompleteFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TmpfsMount tmpfs(scratch.file(""), 22);
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
    controller.StartClick();
    ASSERT_TRUE(controller.state().recordingActive);
    // 22 MB: no warning at first, then the 20 MB mark of two minutes' need.
    const size_t stoppedAt = recordUntilStopped(22 * 60);
    ASSERT_NE(firstWarning, std::string::npos);
    EXPECT_GT(firstWarning, kSecond);
    EXPECT_LT(firstWarning, stoppedAt);
    EXPECT_EQ(view.infos[0].rfind("Disk space left: ", 0), 0u) << view.infos[0];
    expectStopMessage("Recording stopped");

    const auto data = wavData("take.wav");
    EXPECT_EQ(data.size(), stoppedAt);
    EXPECT_TRUE(data == slice(fed(), 0, stoppedAt));  // not printed: megabytes
    // Stopped at the mark, not by a failed write.
    const auto free = systemFreeSpace().freeBytes(scratch.file(""));
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_LT(*free, DiskSpaceWatch::kStopBytes + 2 * kSecond);
    expectNothingWrittenAfterTheStop("take.wav");
}

// Writes a file at path until its filesystem takes not one byte more.
void fillToTheLastByte(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> chunk(1 << 16, 'x');
    for (size_t size = chunk.size(); size > 0;) {
        if (::write(fd, chunk.data(), size) < 0) size /= 2;
    }
    ::close(fd);
}

// Another program takes the last of the disk while a file is being written: the recording ends
// with one message, which says what the file holds, and the file plays with what was recorded
// up to the fill (WAV: exactly those bytes, less at most the last tenth of a second).
TEST_F(DiskSpace, DiskFilledByAnotherProgramGivesOneMessageAndAFileThatPlays) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    for (const int codec : {2, 0}) {
        SCOPED_TRACE(codec);
        TmpfsMount tmpfs(scratch.file(""), 8);
        ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
        settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = codec; });
        messages.shown.clear();
        controller.StartClick();
        ASSERT_TRUE(controller.state().recordingActive);
        const size_t start = fed().size();
        // 23 blocks: the WAV writer has written 57 pieces of 3200 bytes, 2400 bytes wait for
        // the next, and the file's last page has room for 468 more. The watch asks at the next
        // block and finds the disk full: the file's end cannot be written either.
        feed(quiet(23 * 0.125));
        const size_t atFill = fed().size() - start;
        fillToTheLastByte(path("filler"));
        clock.ms += DiskSpaceWatch::kIntervalMs;
        recordUntilStopped(5);

        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown[0].text;
        EXPECT_EQ(text.rfind("Recording stopped", 0), 0u) << text;
        EXPECT_NE(text.find("\"" + path("take." + ext()) + "\""), std::string::npos) << text;
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning) << text;
        if (codec == 2) {
            EXPECT_NE(text.find("except its last moments, which could not be written: "),
                      std::string::npos)
                << text;
        }
        EXPECT_FALSE(controller.state().activeWriter);
        EXPECT_EQ(view.status, "Ready!");

        fs::remove(path("filler"));
        const std::string raw = path("take.raw");
        ASSERT_EQ(testservers::run("ffmpeg -v error -y -i '" + path("take." + ext()) +
                                   "' -f s16le -ac 2 -ar 8000 '" + raw + "'"),
                  0);
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> decoded{std::istreambuf_iterator<char>(in), {}};
        // All but what waited for the writer's next piece (WAV, under a tenth of a second) or
        // in the encoder (MP3, a few frames).
        EXPECT_GE(decoded.size() + (codec == 2 ? kSecond / 10 : kSecond / 4), atFill);
        EXPECT_LE(decoded.size(), fed().size() - start);
        if (codec == 2) {
            EXPECT_TRUE(decoded == slice(fed(), start, decoded.size()));
        }
    }
}

}  // namespace
