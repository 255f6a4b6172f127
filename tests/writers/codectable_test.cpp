#include <gtest/gtest.h>

#include <cstring>

#include "writers/mp3writer.h"
#include "writers/wavwriter.h"
#include "writers/wmawriter.h"
#include "writers/writer.h"

namespace {

TEST(WritersCodecTable, RowsInDialogOrderWithExtensionFilterAndCreator) {
    struct Row {
        const char* listName;
        const char* extension;
        const char* filter;
        std::unique_ptr<Writer> (*create)(const std::string&, const WriterContext&);
    };
    const Row expected[kCodecCount] = {
        {"MPEG Layer3", "mp3", "MP3 files (*.mp3)|*.mp3", createMP3writer},
        {"Windows Media Audio 9", "wma", "Windows Media files (*.wma)|*.wma", createWMAwriter},
        {"WAV", "wav", "WAV files (*.wav)|*.wav", createWAVWriter},
    };
    for (int i = 0; i < kCodecCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(codecTable[i].listName, expected[i].listName);
        EXPECT_STREQ(codecTable[i].extension, expected[i].extension);
        EXPECT_STREQ(codecTable[i].filter, expected[i].filter);
        EXPECT_EQ(codecTable[i].create, expected[i].create);
    }
}

TEST(WritersCodecTable, CreatorsRefuseAContextWithoutCaptureFormat) {
    const WriterContext empty;
    EXPECT_THROW(codecTable[0].create("/tmp/never-created.mp3", empty), WriterError);
    EXPECT_THROW(codecTable[2].create("/tmp/never-created.wav", empty), WriterError);
}

}  // namespace
