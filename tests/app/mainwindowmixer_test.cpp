// The main window's mixer side against the private sound server: start-up selects the stored or
// detected source line and moves the capture stream to it, the knob sets the level the server
// applies, the knob shows the level the server has (set by anyone), and AGC turns the server's
// level down on a loud input and up on a quiet one, starting from it. Devices
// that come and go while the window runs: the lists follow them, "Stereo Mix" follows a new
// default output, and an unplugged recording device is waited for, never replaced.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/mainwindow.h"
#include "core/recordingcontroller.h"
#include "logcapture.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "playback/playbackoutput.h"
#include "ringreader.h"
#include "settingsdialog/settingsdialog.h"
#include "soundserver/soundservererror.h"
#include "testservers.h"

namespace {

class MixerForm : public MainWindow {
public:
    using MainWindow::MainWindow;
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};

std::string pactl(const std::string& args) {
    std::string out;
    testservers::run("pactl " + args + " 2>&1", &out);
    return out;
}

// Names of the server's sources in its order (the program's capture device order).
std::vector<std::string> sourceNames() {
    std::istringstream lines(pactl("list short sources"));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name) names.push_back(name);
    }
    return names;
}

// The source the only record stream reads from, by name.
std::string streamSource() {
    std::istringstream fields(pactl("list short source-outputs"));
    std::string stream, source;
    if (!(fields >> stream >> source)) return "";
    std::istringstream lines(pactl("list short sources"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string index, name;
        if (f >> index >> name && index == source) return name;
    }
    return "";
}

// A module loaded on the server for one test, unloaded with the object.
class ServerModule {
public:
    explicit ServerModule(const std::string& arguments) {
        std::string out;
        testservers::run("pactl load-module " + arguments + " 2>&1", &out);
        index_ = out.substr(0, out.find_first_of("\r\n"));
        if (index_.empty() || index_.find_first_not_of("0123456789") != std::string::npos)
            ADD_FAILURE() << "load-module " << arguments << ": " << out;
    }
    ~ServerModule() { unload(); }
    void unload() {
        if (!index_.empty()) pactl("unload-module " + index_);
        index_.clear();
    }

private:
    std::string index_;
};

// A second pipe source "line2" (description "Line Two") with its FIFO in folder.
std::string secondLineArguments(const QTemporaryDir& folder) {
    return "module-pipe-source source_name=line2 file=" + folder.path().toStdString() +
           "/line2.fifo format=s16le rate=44100 channels=2 "
           "source_properties=device.description=Line_Two";
}

// Writes a tone into a pipe source's FIFO in 50 ms pieces at the real-time rate until stopped;
// a FIFO that is not there (its source unloaded) takes nothing meanwhile.
class FifoTone {
public:
    FifoTone(std::string fifo, int amplitude)
        : thread_([this, fifo = std::move(fifo), amplitude] {
              const auto chunk = testservers::sine(440, 0.05, 44100, 2, amplitude);
              auto next = std::chrono::steady_clock::now();
              while (!stop_) {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      if (::write(fd, chunk.data(), chunk.size()) < 0) {
                          // A full or closing FIFO drops the piece, as a sound card would.
                      }
                      ::close(fd);
                  }
                  next += std::chrono::milliseconds(50);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~FifoTone() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Decodes a file to 16-bit mono at 44100 Hz; empty when it does not decode.
std::vector<int16_t> decodeFile(const std::string& file) {
    std::string raw;
    if (testservers::run("ffmpeg -v error -i '" + file + "' -f s16le -ac 1 -ar 44100 -", &raw) != 0)
        return {};
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Stretches of at least 100 ms whose 10 ms windows all peak above level: (first sample, samples,
// frequency from the zero crossings).
struct LoudRun {
    size_t at;
    size_t length;
    double hz;
};
std::vector<LoudRun> loudRuns(const std::vector<int16_t>& samples, int level) {
    std::vector<LoudRun> runs;
    const size_t window = 441;
    size_t start = 0;
    bool inRun = false;
    auto finish = [&](size_t end) {
        if (end - start < 10 * window) return;
        size_t crossings = 0;
        for (size_t i = start + 1; i < end; ++i)
            if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        runs.push_back({start, end - start, crossings / 2.0 / ((end - start) / 44100.0)});
    };
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        if (peak > level && !inRun) {
            inRun = true;
            start = at;
        } else if (peak <= level && inRun) {
            inRun = false;
            finish(at);
        }
    }
    if (inRun) finish(samples.size() / window * window);
    return runs;
}

// Plays a tone of hz for seconds on sink (blocks while it plays).
void playTone(const QTemporaryDir& folder, const std::string& sink, double hz, double seconds) {
    const std::string file = folder.path().toStdString() + "/tone-" + sink + ".raw";
    const auto tone = testservers::sine(hz, seconds, 44100, 2, 12000);
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(tone.data(), 1, tone.size(), out);
    std::fclose(out);
    ASSERT_EQ(testservers::run("pacat --playback -d " + sink +
                               " --format=s16le --rate=44100 --channels=2 '" + file + "'"),
              0);
}

uint32_t lineVolume() {
    const std::string text = pactl("get-source-volume line");
    unsigned value = 0;
    const size_t at = text.find("front-left: ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "front-left: %u /", &value) != 1)
        ADD_FAILURE() << text;
    return value;
}

class MainWindowMixer : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }
    void TearDown() override {
        if (form) form->close();
        form.reset();
        if (testservers::available()) pactl("set-source-volume line 100%");
    }

    // The window started with these settings on the pipe source "line".
    void start(int storedLine, const std::function<void(Config&)>& more = nullptr) {
        const std::string dir = folder.path().toStdString() + "/";
        const SettingsFolders folders{dir, dir + "appdata/", ""};
        Config config;
        defaultconfig(config, folders);
        const auto names = sourceNames();
        const auto line = std::find(names.begin(), names.end(), "line");
        ASSERT_NE(line, names.end());
        config.cardIndex = static_cast<int>(line - names.begin());
        config.mixerLine = storedLine;
        config.archiveDir = dir;
        if (more) more(config);
        MixerForm writer(folders);
        ASSERT_TRUE(saveconfig("kvr.xml", config, folders, writer));
        form = std::make_unique<MixerForm>(folders);
        ASSERT_TRUE(form->FormCreate());
        ASSERT_NE(form->recordingSource(), nullptr);
    }

    // Records (WAV, named automatically into the test's folder) while during() runs on another
    // thread, pumping the window's events (and calling watch() on this thread between them);
    // the recording's samples, decoded. The recording's wall time goes to wall.
    std::vector<int16_t> record(const std::function<void()>& during, double* wall = nullptr,
                                const std::function<void()>& watch = nullptr) {
        // Blocks that came in while this thread ran the set-up (pactl) are taken now, as a
        // window that idles takes them: otherwise Record's first pass writes them too, audio
        // from before the click.
        QCoreApplication::processEvents();
        form->StartClick();
        const auto started = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        std::thread actions([&] {
            during();
            done = true;
        });
        pumpUntil(
            [&] {
                if (watch) watch();
                return done.load();
            },
            60000);
        actions.join();
        pumpFor(300);
        form->StopClick();
        // The file ends with the block that the stop takes last, which a busy machine hands
        // over a little after the click: the wall time runs until the recording has ended.
        EXPECT_TRUE(pumpUntil([&] { return !form->controller().state().recordingActive; }, 10000));
        if (wall)
            *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        pumpFor(300);
        const QStringList files = QDir(folder.path()).entryList({"*.wav"}, QDir::Files);
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " recordings";
            return {};
        }
        return decodeFile(folder.path().toStdString() + "/" + files[0].toStdString());
    }

    std::vector<std::string> cardboxItems() const {
        std::vector<std::string> items;
        const QComboBox* box = form->settingsDialog()->cardbox;
        for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
        return items;
    }
    std::string cardboxChoice() const {
        return form->settingsDialog()->cardbox->currentText().toStdString();
    }
    // Source device n is the device of recording-device entry n, for every n; the form's
    // device is opened again afterwards.
    void expectMixersMatchTheDeviceList() {
        SourceModel& sources = form->recordingSource()->sources();
        const auto items = cardboxItems();
        for (size_t n = 0; n < items.size(); ++n) {
            sources.openDevice(static_cast<int>(n));
            EXPECT_EQ(sources.deviceName(), items[n]) << "device " << n;
        }
        form->recordingSource()->followDeviceList();
    }

    QTemporaryDir folder;
    std::unique_ptr<MixerForm> form;
};

void recordInto(Config& c, const QTemporaryDir& folder) {
    c.autoNameEnabled = true;
    c.codecIndex = 2;
    c.archiveDir = folder.path().toStdString() + "/";
}

// A source loaded and unloaded while the window runs: the recording-device list shows it and
// then no longer, mixer n stays the device of entry n, and the choice (device, line and the
// stream's source) stays as it was.
TEST_F(MainWindowMixer, DeviceListsFollowASourceLoadedAndUnloaded) {
    start(0);
    ASSERT_NE(form->settingsDialog(), nullptr);
    const std::string device = cardboxChoice();
    const std::string line = form->settingsDialog()->linebox->currentText().toStdString();
    ASSERT_EQ(device, "Line");
    auto listed = [&] {
        const auto items = cardboxItems();
        return std::find(items.begin(), items.end(), "Line_Two") != items.end();
    };
    auto expectChoiceKept = [&] {
        EXPECT_EQ(cardboxChoice(), device);
        EXPECT_EQ(cardboxItems().at(static_cast<size_t>(form->config().cardIndex)), device);
        EXPECT_EQ(form->settingsDialog()->linebox->currentText().toStdString(), line);
        EXPECT_EQ(streamSource(), "line");
    };

    ServerModule second(secondLineArguments(folder));
    ASSERT_TRUE(pumpUntil(listed, 5000)) << "the new source is not listed";
    expectChoiceKept();
    expectMixersMatchTheDeviceList();

    second.unload();
    ASSERT_TRUE(pumpUntil([&] { return !listed(); }, 5000)) << "the removed source is still listed";
    expectChoiceKept();
    expectMixersMatchTheDeviceList();
    EXPECT_TRUE(form->shown.empty());
}

// "Stereo Mix" records what is heard: a new default output is followed within the recording,
// which holds the tone played before and the one played after, once each.
TEST_F(MainWindowMixer, StereoMixFollowsANewDefaultOutput) {
    start(-1, [&](Config& c) { recordInto(c, folder); });
    ASSERT_TRUE(pumpUntil([] { return streamSource() == "speakers.monitor"; }, 5000));
    ServerModule phones("module-null-sink sink_name=phones "
                        "sink_properties=device.description=Phones");
    std::string followed, diag;
    const auto samples = record([&] {
        playTone(folder, "speakers", 440, 1.0);
        pactl("set-default-sink phones");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (streamSource() != "phones.monitor" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        followed = streamSource();
        if (followed != "phones.monitor") {
            diag = pactl("info") + pactl("list short source-outputs") + pactl("list short sources");
        }
        playTone(folder, "phones", 880, 1.0);
    });
    EXPECT_EQ(followed, "phones.monitor") << diag;
    pactl("set-default-sink speakers");
    EXPECT_EQ(form->config().mixerLine, 1);

    const auto runs = loudRuns(samples, 6000);
    std::ostringstream found;
    for (const LoudRun& run : runs)
        found << " " << run.hz << " Hz at " << run.at / 44100.0 << " s for "
              << run.length / 44100.0 << " s;";
    ASSERT_EQ(runs.size(), 2u) << "expected the two tones, each once; found" << found.str()
                               << " in " << samples.size() / 44100.0 << " s";
    EXPECT_NEAR(runs[0].hz, 440, 20);
    EXPECT_NEAR(runs[1].hz, 880, 20);
    for (const LoudRun& run : runs) EXPECT_NEAR(run.length / 44100.0, 1.0, 0.15);
    EXPECT_TRUE(form->shown.empty());
}

// The recording device unplugged mid-recording while another source is there and the server
// rescues streams: nothing of the other source reaches the file; plugged in again, the device
// is recorded again, in the same file.
TEST_F(MainWindowMixer, UnpluggedDeviceIsWaitedForNeverReplaced) {
    std::unique_ptr<ServerModule> rescue;
    if (testservers::soundServer() == "pulseaudio")
        rescue = std::make_unique<ServerModule>("module-rescue-streams");
    auto second = std::make_unique<ServerModule>(secondLineArguments(folder));
    const auto names = sourceNames();
    const auto at = std::find(names.begin(), names.end(), "line2");
    ASSERT_NE(at, names.end());
    start(0, [&](Config& c) {
        recordInto(c, folder);
        c.cardIndex = static_cast<int>(at - names.begin());
    });
    ASSERT_EQ(streamSource(), "line2");
    const std::string fifo = folder.path().toStdString() + "/line2.fifo";

    std::string onOther;
    std::unique_ptr<FifoTone> tail;
    bool shownUnplugged = false;
    double wall = 0;
    const auto samples = record([&] {
        {
            FifoTone quiet(fifo, 8000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        // The other source plays loudly the whole time the device is away.
        FifoTone loud(testservers::fifoPath(), 30000);
        second->unload();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        onOther = streamSource();
        second = std::make_unique<ServerModule>(secondLineArguments(folder));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (streamSource() != "line2" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // It plays on up to the stop: a stop is taken at the next block, which a running source
        // that sends nothing would hold back.
        tail = std::make_unique<FifoTone>(fifo, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }, &wall, [&] {
        if (cardboxChoice() == "Line_Two (unplugged)") shownUnplugged = true;
    });
    EXPECT_NE(onOther, "line") << "the stream records the other source";
    EXPECT_TRUE(shownUnplugged) << "the chosen device was not shown as unplugged";
    EXPECT_EQ(cardboxChoice(), "Line_Two");
    tail.reset();
    EXPECT_NEAR(samples.size() / 44100.0, wall, 0.3);
    EXPECT_EQ(streamSource(), "line2");

    ASSERT_FALSE(samples.empty());
    int peak = 0;
    for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
    EXPECT_LT(peak, 12000) << "the other source's sound reached the file";
    const auto runs = loudRuns(samples, 4000);
    ASSERT_GE(runs.size(), 2u) << "the device's sound before and after its absence";
    EXPECT_GE((runs.back().at - runs.front().at - runs.front().length) / 44100.0, 1.2)
        << "no silence for the absence";
    EXPECT_TRUE(form->shown.empty());
}

// The settings name the recording device by its source. Gone at start, it is shown unplugged
// and waited for (no stream on another source in the meantime), and recorded from once it is
// back; there again at another place in the list, it is found there. Closing stores it.
TEST_F(MainWindowMixer, AStoredDeviceGoneAtStartIsWaitedForNeverReplaced) {
    auto second = std::make_unique<ServerModule>(secondLineArguments(folder));
    const auto names = sourceNames();
    const auto at = std::find(names.begin(), names.end(), "line2");
    ASSERT_NE(at, names.end());
    const int place = static_cast<int>(at - names.begin());
    second->unload();
    ASSERT_TRUE(pumpUntil([&] { return sourceNames().size() + 1 == names.size(); }, 5000));
    start(0, [&](Config& c) {
        recordInto(c, folder);
        c.cardIndex = place;
        c.cardSource = "line2";
        c.cardDescription = "Line_Two";
    });
    EXPECT_EQ(cardboxChoice(), "Line_Two (unplugged)");
    EXPECT_EQ(form->config().cardIndex, place);
    EXPECT_TRUE(pumpUntil([&] { return form->infoLineText() == "Device gone..."; }, 5000))
        << form->infoLineText();

    // Recorded from the start: silence while it is away, its tone once it is back.
    std::string whileAway;
    std::unique_ptr<FifoTone> tail;
    double wall = 0;
    const auto samples = record(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            whileAway = streamSource();
            second = std::make_unique<ServerModule>(secondLineArguments(folder));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (streamSource() != "line2" && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            tail = std::make_unique<FifoTone>(folder.path().toStdString() + "/line2.fifo", 8000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        },
        &wall);
    tail.reset();
    EXPECT_EQ(whileAway, "") << "another source is recorded in its place";
    EXPECT_EQ(streamSource(), "line2");
    EXPECT_EQ(cardboxChoice(), "Line_Two");
    EXPECT_NEAR(samples.size() / 44100.0, wall, 0.3);
    const auto runs = loudRuns(samples, 4000);
    ASSERT_FALSE(runs.empty()) << "the device's sound once it is back";
    EXPECT_GE(runs.front().at / 44100.0, 0.9) << "silence for the absence";
    EXPECT_TRUE(form->shown.empty()) << form->shown.front();
    form->close();
    QFile stored(QDir(folder.path()).filePath("kvr.xml"));
    if (!stored.exists()) stored.setFileName(QDir(folder.path()).filePath("appdata/kvr.xml"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("<device source=\"line2\" description=\"Line_Two\"/>"));

    // Present, but no longer where card.index says.
    form.reset();
    start(0, [&](Config& c) {
        c.cardIndex = 0;
        c.cardSource = "line2";
        c.cardDescription = "Line_Two";
    });
    EXPECT_EQ(cardboxChoice(), "Line_Two");
    EXPECT_EQ(form->config().cardIndex, place);
    EXPECT_EQ(streamSource(), "line2");
    EXPECT_TRUE(form->shown.empty()) << form->shown.front();
}

TEST_F(MainWindowMixer, StartUpDetectsStereoMixAndRecordsFromIt) {
    start(-1);
    EXPECT_TRUE(form->shown.empty());
    EXPECT_EQ(form->config().mixerLine, 1);
    // The stream is opened again on the line's source.
    EXPECT_TRUE(pumpUntil([] { return streamSource() == "speakers.monitor"; }, 5000))
        << streamSource();
}

// The knob shows the level the line has on the server, not the one stored, and sets nothing.
TEST_F(MainWindowMixer, StartUpKeepsAStoredLineAndShowsTheServersLevel) {
    pactl("set-source-volume line 30%");
    const uint32_t volume = lineVolume();
    start(0, [](Config& c) { c.mixerRecord = 1000; });
    EXPECT_TRUE(form->shown.empty());
    EXPECT_EQ(form->config().mixerLine, 0);
    EXPECT_EQ(streamSource(), "line");
    const int level = static_cast<int>(PulseSourceBackend::levelForVolume(volume));
    EXPECT_EQ(form->knobPosition(), level);
    EXPECT_EQ(form->config().mixerRecord, level);
    EXPECT_EQ(lineVolume(), volume);
}

// The line's level set elsewhere (the desktop's sound settings): the knob and the stored level
// follow it, and AGC's steps start from it. A quiet tone makes AGC raise the level by its step
// per block, so every level it reaches is the level set here plus whole steps; from the stored
// level (30000) no step lands there.
TEST_F(MainWindowMixer, TheKnobFollowsTheLevelSetElsewhereAndAgcStartsFromIt) {
    start(0, [](Config& c) {
        c.agcEnabled = true;
        c.agcMode = 500;
        c.mixerRecord = 30000;
    });
    pactl("set-source-volume line 90%");
    const int level = static_cast<int>(PulseSourceBackend::levelForVolume(lineVolume()));
    ASSERT_NE(level, 30000);
    ASSERT_TRUE(pumpUntil([&] { return form->knobPosition() == level; }, 5000))
        << form->knobPosition() << " instead of " << level;
    EXPECT_EQ(form->config().mixerRecord, level);

    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 16000)); });
        const bool raised = pumpUntil([&] { return form->knobPosition() > level; }, 20000);
        feeder.join();
        ASSERT_TRUE(raised);
    }
    pumpUntil([] { return false; }, 300);
    const int raised = form->knobPosition();
    EXPECT_EQ((raised - level) % 500, 0) << raised << " is not " << level << " plus whole steps";
    EXPECT_EQ(form->config().mixerRecord, raised);
    EXPECT_EQ(lineVolume(), PulseSourceBackend::volumeForLevel(static_cast<uint32_t>(raised)));
}

TEST_F(MainWindowMixer, KnobSetsTheRecordingLevel) {
    start(0);
    form->setKnobPosition(20000);
    form->volumemainChange();
    EXPECT_EQ(form->config().mixerRecord, 20000);
    EXPECT_EQ(lineVolume(), PulseSourceBackend::volumeForLevel(20000));
}

// The line starts at its full level (the server applies it to what the line delivers).
TEST_F(MainWindowMixer, AgcTurnsTheServersLevelDownOnLoudInputAndUpOnQuietInput) {
    start(0, [](Config& c) {
        c.agcEnabled = true;
        c.agcMode = 2000;
        c.mixerRecord = 60000;
    });
    ASSERT_EQ(form->knobPosition(), 65535) << "the knob shows the server's level";
    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 32700)); });
        const bool lowered = pumpUntil([&] { return form->knobPosition() < 65535; }, 20000);
        feeder.join();
        ASSERT_TRUE(lowered);
    }
    pumpUntil([] { return false; }, 300);
    const int low = form->knobPosition();
    EXPECT_EQ(form->config().mixerRecord, low);
    EXPECT_EQ(lineVolume(), PulseSourceBackend::volumeForLevel(static_cast<uint32_t>(low)));

    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 8000)); });
        const bool raised = pumpUntil([&] { return form->knobPosition() > low; }, 20000);
        feeder.join();
        ASSERT_TRUE(raised);
    }
    pumpUntil([] { return false; }, 300);
    EXPECT_GT(lineVolume(), PulseSourceBackend::volumeForLevel(static_cast<uint32_t>(low)));
    EXPECT_EQ(lineVolume(),
              PulseSourceBackend::volumeForLevel(static_cast<uint32_t>(form->knobPosition())));
}

// A recording device chosen in the settings that went away a moment before (its module
// unloaded): a message, capture goes back to the device it came from, and the recording in
// progress goes on in the same file.
TEST_F(MainWindowMixer, ARecordingDeviceGoneWhenChosenGivesAMessageAndTheRecordingGoesOn) {
    std::string module = pactl("load-module module-pipe-source source_name=kestrova_spare file=" +
                               folder.path().toStdString() +
                               "/spare.fifo source_properties=device.description=Spare");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(module.empty());
    ASSERT_EQ(module.find_first_not_of("0123456789"), std::string::npos) << module;
    start(0, [](Config& c) {
        c.codecIndex = 2;
        c.autoNameEnabled = true;
        c.startRecordingOnLaunch = true;
    });
    const int line = form->config().cardIndex;
    const RecordingState& state = form->controller().state();
    ASSERT_TRUE(state.recordingActive);
    QComboBox* cardbox = form->settingsDialog()->cardbox;
    const int spare = cardbox->findText(QStringLiteral("Spare"));
    ASSERT_GE(spare, 0);

    // Gone from the server, and the program not yet told: no event is processed until the
    // choice, as when the user picks it the moment it goes.
    pactl("unload-module " + module);
    bool gone = false;
    for (int waited = 0; !gone && waited < 10000; waited += 20) {
        const auto names = sourceNames();
        gone = std::find(names.begin(), names.end(), "kestrova_spare") == names.end();
        if (!gone) QThread::msleep(20);
    }
    ASSERT_TRUE(gone);
    cardbox->setCurrentIndex(spare);
    LogCapture log;
    form->settingsDialog()->cardboxChange();
    // Logged once, in capture's category, with what failed.
    const auto logged = log.find("kestrova.capture", QtWarningMsg);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].text.find("the sound server has no such device"), std::string::npos)
        << logged[0].text;

    // The design's text, then what failed in words, with the server's own.
    EXPECT_EQ(form->shown,
              std::vector<std::string>{"Sound Capture Creation Error\n\nOpening the recording "
                                       "device \"kestrova_spare\" failed: the sound server has "
                                       "no such device (No such entity)"});
    EXPECT_EQ(form->config().cardIndex, line);
    EXPECT_EQ(cardbox->currentIndex(), line) << "the list shows the device that records";
    EXPECT_EQ(form->config().mixerLine, 0);
    EXPECT_EQ(streamSource(), "line");
    ASSERT_TRUE(state.recordingActive);

    // What the line plays from now on reaches the same file.
    const QString file = QString::fromStdString(state.recordFileName);
    const qint64 before = QFileInfo(file).size();
    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 16000)); });
        const bool grew =
            pumpUntil([&] { return QFileInfo(file).size() >= before + 176400; }, 20000);
        feeder.join();
        ASSERT_TRUE(grew);
    }
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !state.recordingActive; }, 10000));
    EXPECT_EQ(state.recordFileName, file.toStdString());
    std::string raw;
    ASSERT_EQ(testservers::run("sox '" + file.toStdString() + "' -t s16 -c 1 -", &raw), 0);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int16_t sample = int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
        if (std::abs(sample) > 8000) ++loud;
    }
    // A 440 Hz sine spends about half of its time above half its amplitude.
    EXPECT_GT(loud, 44100u * 4 / 10) << "the tone fed after the failed choice is in the file";
}

// The playback device list at start: the stored device is selected in the list and plays; one
// that is gone leaves the default output (the list's first entry) with a note beside the list.
// A second sink makes three devices: the default output, "speakers" and "Second".
struct PlaybackListCase {
    const char* name;
    int stored;
    int shown;
    bool note;
};

void PrintTo(const PlaybackListCase& c, std::ostream* out) {
    *out << c.name;
}

class MainWindowPlaybackList : public MainWindowMixer,
                             public ::testing::WithParamInterface<PlaybackListCase> {
protected:
    void TearDown() override {
        MainWindowMixer::TearDown();
        if (!module.empty()) pactl("unload-module " + module);
    }
    std::string module;
};

TEST_P(MainWindowPlaybackList, ShowsTheStoredDeviceSelectedAtStart) {
    const PlaybackListCase& c = GetParam();
    module = pactl(
        "load-module module-null-sink sink_name=kestrova_second "
        "sink_properties=device.description=Second");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_EQ(module.find_first_not_of("0123456789"), std::string::npos) << module;
    start(0, [&](Config& config) { config.playbackCard = c.stored; });
    EXPECT_TRUE(form->shown.empty());
    QComboBox* pcardbox = form->settingsDialog()->pcardbox;
    ASSERT_EQ(pcardbox->count(), 3);
    EXPECT_EQ(pcardbox->currentIndex(), c.shown);
    EXPECT_EQ(form->playbackOutput()->SelectedDevice(), c.shown) << "the list shows what plays";
    EXPECT_EQ(!form->settingsDialog()->pcardnote->isHidden(), c.note);
    EXPECT_EQ(form->config().playbackCard, c.stored) << "the stored choice is kept";
    // A device chosen by the user is the one in use: the note goes.
    pcardbox->setCurrentIndex(1);
    form->settingsDialog()->pcardboxChange();
    EXPECT_TRUE(form->settingsDialog()->pcardnote->isHidden());
    EXPECT_EQ(form->config().playbackCard, 1);
}

// The playback device list while the window runs: a sink loaded shows up, the chosen one
// unloaded stays chosen, shown as unplugged (nothing plays in its place), and is chosen and
// plays again once it is back; card.playback follows the chosen device's place in the list.
TEST_F(MainWindowMixer, PlaybackListFollowsASinkLoadedAndUnloaded) {
    auto second = std::make_unique<ServerModule>(
        "module-null-sink sink_name=kestrova_second sink_properties=device.description=Second");
    start(0, [&](Config& config) { config.playbackCard = 2; });
    QComboBox* pcardbox = form->settingsDialog()->pcardbox;
    PlaybackOutput& output = *form->playbackOutput();
    auto items = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < pcardbox->count(); ++i)
            texts.push_back(pcardbox->itemText(i).toStdString());
        return texts;
    };
    auto listed = [&](const char* text) {
        const auto texts = items();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    auto expectChosen = [&](const std::string& text) {
        EXPECT_EQ(pcardbox->currentText().toStdString(), text);
        EXPECT_EQ(output.SelectedDevice(), pcardbox->currentIndex()) << "the list shows what plays";
        EXPECT_EQ(form->config().playbackCard, pcardbox->currentIndex());
    };
    ASSERT_EQ(pcardbox->currentText().toStdString(), "Second");

    ServerModule third(
        "module-null-sink sink_name=kestrova_third "
        "sink_properties=device.description=Third");
    ASSERT_TRUE(pumpUntil([&] { return listed("Third"); }, 5000)) << "the new sink is not listed";
    expectChosen("Second");

    second->unload();
    ASSERT_TRUE(pumpUntil([&] { return listed("Second (unplugged)"); }, 5000));
    expectChosen("Second (unplugged)");
    EXPECT_EQ(output.DeviceIdentifier(output.SelectedDevice()), "kestrova_second");
    EXPECT_THROW(output.CreateBuffer(makeCaptureFormat(44100, 2), 176400, 0, 0), SoundServerError)
        << "another device plays in its place";

    second = std::make_unique<ServerModule>(
        "module-null-sink sink_name=kestrova_second sink_properties=device.description=Second");
    ASSERT_TRUE(pumpUntil([&] { return listed("Second"); }, 5000)) << "the sink's return";
    EXPECT_FALSE(listed("Second (unplugged)"));
    expectChosen("Second");
    EXPECT_NO_THROW(output.CreateBuffer(makeCaptureFormat(44100, 2), 176400, 0, 0));
    output.CloseDevice();

    third.unload();
    ASSERT_TRUE(pumpUntil([&] { return !listed("Third"); }, 5000));
    expectChosen("Second");
    EXPECT_TRUE(form->settingsDialog()->pcardnote->isHidden());
    EXPECT_TRUE(form->shown.empty());
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowPlaybackList,
                         ::testing::Values(PlaybackListCase{"SecondOfThree", 1, 1, false},
                                           PlaybackListCase{"ThirdOfThree", 2, 2, false},
                                           PlaybackListCase{"DefaultOutput", 0, 0, false},
                                           PlaybackListCase{"StoredDeviceGone", 5, 0, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
