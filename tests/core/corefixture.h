#pragma once
// A recording core wired to doubles, with a small ring (16 blocks of 64 bytes, 8000 Hz
// stereo) and a private destination folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "coredoubles.h"
#include "settings/settings.h"

class CoreFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kBlock = 64;

    CoreFixture();
    ~CoreFixture() override;

    // Feeds `blocks` blocks of stereo frames at `value` and runs one event.
    void feedAndProcess(int blocks, int16_t value);
    // Starts a recording named automatically ("take.wav" in the folder).
    void startAutoNamed();
    std::string inFolder(const std::string& name) const { return (folder / name).string(); }
    WrittenFile& file(size_t i) { return *writers.files.at(i); }
    RecordingState& state() { return controller.state(); }

    std::filesystem::path folder;
    Settings settings;
    const Config& config = settings.record();
    WaveFormat format{1, 2, 8000, 32000, 4, 16, 0};
    RingLayout layout{kBlock, kBlock* kRingBlocks, {}};
    FakeView view;
    FakeMessages messages;
    FakeClock clock;
    FakeWriters writers;
    ScriptedRing ring{layout};
    RecordingController controller{settings, format, view, messages, clock, writers};
    BlockProcessor processor{settings, format, view, clock, controller};
};
