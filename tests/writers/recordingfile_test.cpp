// Creating a recording's file in a folder where anything may already hold the name: only a
// regular file is replaced, and nothing is followed out of the folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "writers/recordingfile.h"
#include "writers/writer.h"
#include "writertestutil.h"

namespace fs = std::filesystem;

namespace {

// Reads through links. A file that cannot be opened gives an empty string, so a comparison with
// non-empty text also proves that the file is there.
std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NameCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // Puts something at take (in the folder); outside is a folder beside it for link targets.
    std::function<void(const fs::path& take, const fs::path& outside)> plant;
    bool created;  // the writer gets a fresh, empty regular file at take
    // What must still hold of the outside folder afterwards.
    std::function<void(const fs::path& outside)> untouched;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// An open that followed a link to target would empty it or put "new" over its start, and either
// changes the text.
void keepsTarget(const fs::path& outside) {
    EXPECT_EQ(textOf(outside / "target"), "keep");
}

const NameCase kNameCases[] = {
    {"Free", [](const fs::path&, const fs::path&) {}, true, keepsTarget},
    {"RegularFileIsEmptied",
     [](const fs::path& take, const fs::path&) { std::ofstream(take) << "old take"; }, true,
     keepsTarget},
    {"DanglingLink",
     [](const fs::path& take, const fs::path& outside) {
         // The link's target does not exist, so an open that followed the link and could create
         // files would leave planted.wav outside the folder.
         fs::create_symlink(outside / "planted.wav", take);
     },
     false,
     [](const fs::path& outside) { EXPECT_FALSE(fs::exists(outside / "planted.wav")); }},
    {"LinkToAFile",
     [](const fs::path& take, const fs::path& outside) {
         fs::create_symlink(outside / "target", take);
     },
     false, keepsTarget},
    {"LinkToAPipe",
     [](const fs::path& take, const fs::path& outside) {
         // Nothing reads from this pipe, so a plain blocking open for writing would hang here
         // instead of failing. A failed ASSERT leaves only this lambda; the test body goes on.
         ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);
         fs::create_symlink(outside / "pipe", take);
     },
     false, [](const fs::path& outside) { EXPECT_TRUE(fs::is_fifo(outside / "pipe")); }},
    {"Pipe",
     [](const fs::path& take, const fs::path&) { ASSERT_EQ(::mkfifo(take.c_str(), 0600), 0); },
     false, keepsTarget},
    {"Folder", [](const fs::path& take, const fs::path&) { fs::create_directory(take); }, false,
     keepsTarget},
};

class WritersRecordingFile : public testing::TestWithParam<NameCase> {
protected:
    writertest::ScratchDir dir;
};

TEST_P(WritersRecordingFile, ReplacesOnlyARegularFile) {
    const NameCase& c = GetParam();
    const fs::path take = dir.file("take.wav");
    const fs::path outside = dir.file("outside");
    fs::create_directory(outside);
    // The temporary stream closes at the end of the statement, so the text is on disk before plant
    // can link to it.
    std::ofstream(outside / "target") << "keep";
    c.plant(take, outside);
    // symlink_status describes the name itself: a link counts as a link, whatever it points to.
    const auto kindBefore = fs::symlink_status(take).type();

    // plant ran once, so the second pass meets what the first one left. In the created cases that
    // is a regular file holding "new", even for Free.
    for (const bool readToo : {false, true}) {
        SCOPED_TRACE(readToo ? "read and write" : "write only");
        if (c.created) {
            const int fd = createRecordingFile(take.string(), readToo);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(take)));
            // Also shows the emptying: "new" written over the start of "old take" without it would
            // read "new take".
            EXPECT_EQ(textOf(take), "new");
        } else {
            try {
                ::close(createRecordingFile(take.string(), readToo));
                // Unlike FAIL, this does not return, so the checks on the name and on the outside
                // folder still run.
                ADD_FAILURE() << "opened what the name holds";
            } catch (const WriterError& e) {
                // rfind from position 0 can match only at the start. The reason after the prefix
                // depends on what holds the name, so it is left open.
                EXPECT_EQ(std::string(e.what()).rfind("Can not open file: ", 0), 0u) << e.what();
            }
            EXPECT_EQ(fs::symlink_status(take).type(), kindBefore);
        }
        c.untouched(outside);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, WritersRecordingFile, testing::ValuesIn(kNameCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WritersRecordingFileFailure, SaysWhyForAMissingFolderAndALongName) {
    writertest::ScratchDir dir;
    // The folder "missing" is never made. The second name has 304 characters, above the usual
    // limit of 255 bytes for one name.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing/take.wav"), "No such file or directory"},
        {dir.file(std::string(300, 'n') + ".wav"), "File name too long"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            ::close(createRecordingFile(path, false));
            ADD_FAILURE() << "created " << path;
        } catch (const WriterError& e) {
            EXPECT_EQ(std::string(e.what()), "Can not open file: " + reason);
        }
    }
}

TEST(WritersRecordingFileFailure, DiscardRemovesOnlyTheFileItOpened) {
    writertest::ScratchDir dir;
    const std::string take = dir.file("take.wav");
    int fd = createRecordingFile(take, false);
    discardRecordingFile(fd, take);
    EXPECT_FALSE(fs::exists(fs::symlink_status(take)));

    // Something else took the name meanwhile: it stays.
    fd = createRecordingFile(take, false);
    // The descriptor is still open and keeps the removed file's inode in use, so the file created
    // next under this name is sure to be a different one.
    fs::remove(take);
    std::ofstream(take) << "someone else's";
    discardRecordingFile(fd, take);
    EXPECT_EQ(textOf(take), "someone else's");
}

}  // namespace
