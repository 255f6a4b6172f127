/*
 * Checks the table of recording formats by row number, so the row order is part of what the tests
 * pin down. The first test compares the texts and creator of each row. The others call creators
 * through the table, once with an empty context and once with settings that are read back from the
 * finished writer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "scratchdir.h"
#include "writers/flacwriter.h"
#include "writers/mp3writer.h"
#include "writers/opuswriter.h"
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
    // If kCodecCount grows without a new row here, the missing row is filled with null pointers
    // and the string comparisons fail on it.
    const Row expected[kCodecCount] = {
        {"MPEG Layer3", "mp3", "MP3 files (*.mp3)|*.mp3", createMP3writer},
        {"Windows Media Audio 9", "wma", "Windows Media files (*.wma)|*.wma", createWMAwriter},
        {"WAV", "wav", "WAV files (*.wav)|*.wav", createWAVWriter},
        {"FLAC", "flac", "FLAC files (*.flac)|*.flac", nullptr},  // checked below
        {"Opus", "opus", "Opus files (*.opus)|*.opus", nullptr},
    };
    for (int i = 0; i < kCodecCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(codecTable[i].listName, expected[i].listName);
        EXPECT_STREQ(codecTable[i].extension, expected[i].extension);
        EXPECT_STREQ(codecTable[i].filter, expected[i].filter);
        ASSERT_NE(codecTable[i].create, nullptr);
        // A null creator in the expected rows means that any non-null function passes here; the
        // last test checks those two rows by the type they make.
        if (expected[i].create) {
            EXPECT_EQ(codecTable[i].create, expected[i].create);
        }
    }
}

TEST(WritersCodecTable, CreatorsRefuseAContextWithoutCaptureFormat) {
    const WriterContext empty;
    EXPECT_THROW(codecTable[0].create("/tmp/never-created.mp3", empty), WriterError);
    EXPECT_THROW(codecTable[2].create("/tmp/never-created.wav", empty), WriterError);
    EXPECT_THROW(codecTable[3].create("/tmp/never-created.flac", empty), WriterError);
    EXPECT_THROW(codecTable[4].create("/tmp/never-created.opus", empty), WriterError);
}

// FLAC's and Opus's rows make their writers with the level and bitrate of the settings.
TEST(WritersCodecTable, FlacAndOpusRowsTakeTheirSettingsFromTheContext) {
    // Declared first, so destroyed last: both writers are gone before the directory object is.
    ScratchDir dir;
    const WaveFormat format = makeCaptureFormat(44100, 2);
    WriterContext context;
    // The context holds only a pointer, so format must stay alive while the creators run.
    context.captureFormat = &format;
    context.settings.flacCompression = 8;
    context.settings.opusBitrateKbps = 48;
    const std::unique_ptr<Writer> flac = codecTable[3].create(dir.file("a.flac"), context);
    // The creator returns the base type. The cast gives null if the row made another kind of
    // writer, and the assertion then stops before the pointer is used.
    const auto* flacWriter = dynamic_cast<const FlacWriter*>(flac.get());
    ASSERT_NE(flacWriter, nullptr);
    EXPECT_EQ(flacWriter->compressionLevel(), 8);
    const std::unique_ptr<Writer> opus = codecTable[4].create(dir.file("a.opus"), context);
    const auto* opusWriter = dynamic_cast<const OpusWriter*>(opus.get());
    ASSERT_NE(opusWriter, nullptr);
    EXPECT_EQ(opusWriter->bitrateKbps(), 48);
}

}  // namespace
