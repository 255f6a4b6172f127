/*
 * Gives each test its own empty folder, WAV settings that point there, and a processor attached to
 * the scripted ring.
 */
#include "corefixture.h"

#include <unistd.h>

CoreFixture::CoreFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kestrova-core-") + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    // Parameterized test names contain slashes, which would turn into nested directories.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.archiveDir = folder.string() + "/";
        r.pathDir = folder.string() + "/";
        r.codecIndex = 2;
        r.autoNameExpression = "take";
    });
    processor.resetRing(&ring, layout);
    controller.showReady();
}

CoreFixture::~CoreFixture() {
    std::filesystem::remove_all(folder);
}

void CoreFixture::feedAndProcess(int blocks, int16_t value) {
    // A frame is 4 bytes, so 2 blocks are 32 frames. Feeding 16 blocks brings the write position
    // back to where it was.
    ring.feed(stereoFrames(static_cast<size_t>(blocks) * kBlock / 4, value));
    processor.event();
}

void CoreFixture::startAutoNamed() {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameEnabled = true; });
    controller.StartClick();
}
