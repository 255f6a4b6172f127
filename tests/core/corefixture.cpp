#include "corefixture.h"

#include <unistd.h>

CoreFixture::CoreFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kestrova-core-") + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    config.archiveDir = folder.string() + "/";
    config.pathDir = folder.string() + "/";
    config.codecIndex = 2;
    config.autoNameExpression = "take";
    processor.resetRing(&ring, layout);
    controller.showReady();
}

CoreFixture::~CoreFixture() {
    std::filesystem::remove_all(folder);
}

void CoreFixture::feedAndProcess(int blocks, int16_t value) {
    ring.feed(stereoFrames(static_cast<size_t>(blocks) * kBlock / 4, value));
    processor.event();
}

void CoreFixture::startAutoNamed() {
    config.autoNameEnabled = true;
    controller.StartClick();
}
