// The sound-server mixer against scripts/test's private server: the pipe source "line" (what
// the test writes into its FIFO arrives exactly) and the null sink "speakers",
// whose monitor carries what paplay plays on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture/capturesession.h"
#include "fakepage.h"
#include "logcapture.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "ringreader.h"
#include "settings/settings.h"
#include "testservers.h"

namespace {

std::string pactl(const std::string& args) {
    std::string out;
    testservers::run("pactl " + args + " 2>&1", &out);
    return out;
}

// The raw volume values pactl reports for a source ("front-left: 32769 /  50% / ...").
std::vector<uint32_t> sourceVolume(const std::string& source) {
    const std::string text = pactl("get-source-volume " + source);
    std::vector<uint32_t> values;
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + at, ": %u /", &value) == 1) values.push_back(value);
    }
    return values;
}

void writeWav(const std::string& path, const std::vector<uint8_t>& pcm) {
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const auto size = static_cast<uint32_t>(pcm.size());
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << le32(36 + size) << "WAVEfmt " << le32(16) << le16(1) << le16(2)
        << le32(44100) << le32(44100 * 4) << le16(4) << le16(16) << "data" << le32(size);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(size));
}

// Runs a blocking action (feeding the FIFO, paplay) on another thread, so that the main thread
// keeps serving notifications meanwhile.
class Background {
public:
    explicit Background(std::function<void()> action) : thread_(std::move(action)) {}
    ~Background() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// An application playing on "speakers" for as long as the test keeps it: paplay plays what
// arrives on a pipe the test holds open (nothing: its stream waits for data), and ends once the
// pipe is closed.
class PlayingApplication {
public:
    explicit PlayingApplication(const std::string& name)
        : pipe_(::popen(("exec paplay --raw --format=s16le --rate=44100 --channels=2 "
                         "-d speakers --client-name=" + name +
                         " --property=application.name=" + name + " >/dev/null 2>&1")
                            .c_str(),
                        "w")) {}
    ~PlayingApplication() { stop(); }
    void stop() {
        if (pipe_) ::pclose(pipe_);
        pipe_ = nullptr;
    }

private:
    FILE* pipe_;
};

// The name of the source record stream `stream` reads from, empty when not found.
std::string sourceOfStream(uint32_t stream) {
    std::istringstream outputs(pactl("list short source-outputs"));
    std::string sourceIndex;
    for (std::string line; std::getline(outputs, line);) {
        std::istringstream fields(line);
        std::string index, source;
        fields >> index >> source;
        if (index == std::to_string(stream)) sourceIndex = source;
    }
    std::istringstream sources(pactl("list short sources"));
    for (std::string line; std::getline(sources, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (!sourceIndex.empty() && index == sourceIndex) return name;
    }
    return {};
}

// Playback streams on the server now.
int playbackStreams() {
    const std::string list = pactl("list short sink-inputs");
    return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
}

// Noise for the speakers: no stretch of it matches the pipe's patterns or another stretch of
// itself.
std::vector<uint8_t> playedPattern(size_t frames) {
    return testservers::noise(frames, 2, 0x9E3779B9u);
}

// Position of needle in haystack from `from`, or npos.
size_t find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle,
            size_t from = 0) {
    const auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from),
                                haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

class PulseMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        session.enumerateDevices();
        reader.attach(session);
        auto made = std::make_unique<PulseSourceBackend>();
        backend = made.get();
        backend->setCaptureStream([this] {
            return session.buffer() ? session.buffer()->SourceOutputIndex() : UINT32_MAX;
        });
        backend->setCaptureTarget([this](const std::string& name) {
            if (session.buffer()) session.buffer()->SetSourceName(name);
        });
        backend->setCaptureApplication([this](const std::string& name) {
            told.push_back(name);
            if (session.buffer()) session.buffer()->SetApplication(name);
        });
        sources = std::make_unique<SourceModel>(std::move(made));
        source = std::make_unique<RecordingSource>(*sources, page, settings, boxes);
    }

    void TearDown() override {
        if (!testservers::available()) return;
        source.reset();
        sources.reset();
        session.close();
        // Other tests rely on the test devices recording at full volume.
        pactl("set-source-volume line 100%");
        pactl("set-source-volume speakers.monitor 100%");
        pactl("set-source-mute line 0");
    }

    int indexOf(const std::string& name) const {
        const SourceList& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i)
            if (list[i].Source == name) return static_cast<int>(i);
        ADD_FAILURE() << "no source " << name;
        return 0;
    }

    // Capture on device `name`, with the page created and the stored line applied, as
    // start-up does.
    void startOn(const std::string& name, int storedLine) {
        settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = indexOf(name); });
        session.openDevice(config.cardIndex);
        session.openStream(makeCaptureFormat(44100, 2));
        session.start();
        source->createPage();
        settings.edit(SettingsPart::All, [&](Config& r) { r.mixerLine = storedLine; });
        source->selectStoredLine();
    }

    // Plays pcm on "speakers" between two seconds of silence: the server rewinds the sink
    // when a stream comes and when it goes, which changes what its monitor delivered of the
    // time just before; the silence keeps that away from what is played.
    std::unique_ptr<Background> play(const std::vector<uint8_t>& pcm) {
        const std::string path = ::testing::TempDir() + "kestrova-mixer-play.wav";
        std::vector<uint8_t> wav(44100 * 4, 0);
        wav.insert(wav.end(), pcm.begin(), pcm.end());
        wav.resize(wav.size() + 44100 * 4, 0);
        writeWav(path, wav);
        return std::make_unique<Background>([path] {
            testservers::run("paplay --latency-msec=500 -d speakers " + path +
                             " >/dev/null 2>&1");
        });
    }

    // Stops the ring and waits for every notification already signalled to be handled.
    void stopAndSettle() {
        session.stop();
        const uint64_t crossings = session.buffer()->BytesCaptured() / reader.layout.blockSize;
        pumpUntil([&] { return static_cast<uint64_t>(reader.calls) >= crossings; }, 10000);
    }

    // Where the recorded data holds the last 64 bytes of pattern, or npos.
    size_t endsOf(const std::vector<uint8_t>& pattern) const {
        return find(reader.data, std::vector<uint8_t>(pattern.end() - 64, pattern.end()));
    }

    size_t firstSound(size_t from) const {
        const auto it = std::find_if(reader.data.begin() + static_cast<std::ptrdiff_t>(from),
                                     reader.data.end(), [](uint8_t b) { return b != 0; });
        return static_cast<size_t>(it - reader.data.begin());
    }

    bool silentFrom(size_t from) const { return firstSound(from) == reader.data.size(); }

    // What follows `from` in the recording, as pieces of the played noise. A monitor renders
    // ahead of time, so a recording of it may begin anywhere in what was played, and the
    // player may fall behind on a busy machine (its stream then plays silence); but every
    // sound must be the played noise, in order, each stretch once.
    struct Heard {
        size_t firstAt = 0;     // where the first sound is
        size_t bytes = 0;       // sound that is the played noise
        bool inOrder = true;    // no stretch repeats or goes back
        bool reachesEnd = false;  // the last stretch ends where the noise ends
    };
    Heard heardOf(size_t from, const std::vector<uint8_t>& played) const {
        const std::vector<uint8_t>& data = reader.data;
        Heard h;
        h.firstAt = firstSound(from) / 4 * 4;
        size_t at = h.firstAt;
        size_t playedAt = 0;
        while (at + 64 <= data.size()) {
            if (std::all_of(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            [](uint8_t b) { return b == 0; })) {
                at += 4;
                continue;
            }
            const auto needle = std::vector<uint8_t>(
                data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + 64));
            const size_t found = find(played, needle, playedAt);
            if (found == std::string::npos) {
                h.inOrder = false;
                return h;
            }
            size_t n = 0;
            while (at + n < data.size() && found + n < played.size() &&
                   data[at + n] == played[found + n])
                ++n;
            n -= n % 4;
            h.bytes += n;
            at += n;
            playedAt = found + n;
            h.reachesEnd = playedAt == played.size();
        }
        return h;
    }

    Settings settings;
    const Config& config = settings.record();
    RecordingBoxes boxes;
    FakePage page;
    CaptureSession session{settings, boxes};
    RingReader reader;
    PulseSourceBackend* backend = nullptr;
    std::vector<std::string> told;  // what the capture application hook was told
    std::unique_ptr<SourceModel> sources;
    std::unique_ptr<RecordingSource> source;
};

struct DeviceLines {
    const char* name;
    const char* source;
    std::vector<std::string> lines;
    std::vector<SourceLine::Kind> kinds;
};

class PulseMixerLines : public PulseMixerTest,
                        public ::testing::WithParamInterface<DeviceLines> {};

TEST_P(PulseMixerLines, EachTestDeviceShowsItsLines) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = indexOf(GetParam().source); });
    source->rebuild();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(sources->deviceCount(), static_cast<int>(session.captureDeviceList().Count()));
    EXPECT_EQ(sources->device(), config.cardIndex);
    EXPECT_EQ(page.lines, GetParam().lines);
    std::vector<SourceLine::Kind> kinds;
    for (const SourceLine& line : sources->lines()) {
        kinds.push_back(line.kind);
        EXPECT_EQ(line.channels, 2u) << line.name;
    }
    EXPECT_EQ(kinds, GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PulseMixerLines,
    ::testing::Values(
        DeviceLines{"PipeSource",
                    "line",
                    {"Line", "Stereo Mix"},
                    {SourceLine::Kind::Input, SourceLine::Kind::Monitor}},
        DeviceLines{"Monitor", "speakers.monitor", {"Stereo Mix"}, {SourceLine::Kind::Monitor}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PulseMixerTest, DetectedLineOnThePipeDeviceRecordsWhatSpeakersPlay) {
    const auto played = playedPattern(44100 * 3);
    auto player = play(played);
    startOn("line", -1);
    EXPECT_EQ(config.mixerLine, 1);
    EXPECT_FALSE(page.warningVisible);
    ASSERT_TRUE(pumpUntil([&] { return endsOf(played) != std::string::npos; }, 30000));
    player.reset();
    stopAndSettle();

    const Heard heard = heardOf(0, played);
    EXPECT_TRUE(heard.inOrder) << "the recording holds something else than what was played";
    EXPECT_GE(heard.bytes, played.size() / 3);
    EXPECT_TRUE(heard.reachesEnd);
    EXPECT_EQ(session.bytesLost(), 0u);
}

TEST_F(PulseMixerTest, StoredLineZeroOnThePipeRecordsThePipeExactly) {
    const auto before = sourceVolume("line");
    startOn("line", 0);
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_EQ(sourceVolume("line"), before);  // the level is written back unchanged
    const auto piped = testservers::pattern(44100 * 2, 2, 99);
    {
        Background feeder([&] { testservers::writeToLine(piped); });
        ASSERT_TRUE(pumpUntil(
            [&] { return reader.afterLeadingSilence().size() >= piped.size(); }, 30000));
    }
    const auto got = reader.afterLeadingSilence();
    EXPECT_TRUE(std::equal(piped.begin(), piped.end(), got.begin()));
}

TEST_F(PulseMixerTest, SwitchingTheLineWhileCapturingNeitherLosesNorRepeats) {
    startOn("line", 0);
    const auto piped = testservers::pattern(44100 * 2, 2, 3);
    const auto played = playedPattern(44100 * 3);
    auto player = play(played);
    // The whole pipe part is in the server before the switch: most of it still waits in the
    // stream's queue when the stream moves.
    { Background feeder([&] { testservers::writeToLine(piped); }); }
    page.setLineIndex(1);
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, 1);
    ASSERT_TRUE(pumpUntil([&] { return endsOf(played) != std::string::npos; }, 30000));
    player.reset();
    stopAndSettle();

    // Silence, the pipe's part whole and once, then only what the speakers played, in order.
    const size_t pipeAt = find(reader.data, piped);
    ASSERT_NE(pipeAt, std::string::npos) << "the pipe's part was cut or altered";
    EXPECT_EQ(pipeAt, firstSound(0));
    const Heard heard = heardOf(pipeAt + piped.size(), played);
    EXPECT_TRUE(heard.inOrder) << "the pipe's part repeats, or what was played repeats";
    EXPECT_GE(heard.bytes, played.size() / 3);
    EXPECT_TRUE(heard.reachesEnd);
    EXPECT_EQ(session.bytesLost(), 0u);
}

class PulseMixerKnob : public PulseMixerTest, public ::testing::WithParamInterface<int> {};

TEST_P(PulseMixerKnob, KnobSetsTheVolumeTheServerReports) {
    startOn("line", 0);
    const int position = GetParam();
    source->volumemainChange(position, 1);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(config.mixerRecord, position);
    const uint32_t expected = PulseSourceBackend::volumeForLevel(static_cast<uint32_t>(position));
    EXPECT_EQ(sourceVolume("line"), (std::vector<uint32_t>{expected, expected}));
    std::printf("knob %d: %s", position, pactl("get-source-volume line").c_str());
    SourceModel::LineState state;
    ASSERT_TRUE(sources->readLine(0, state));
    EXPECT_TRUE(state.hasLevel);
    EXPECT_EQ(state.leftLevel, position);
    EXPECT_EQ(state.rightLevel, position);
    EXPECT_EQ(sources->chosenLine(), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, PulseMixerKnob, ::testing::Values(0, 1, 32768, 65534, 65535));

TEST_F(PulseMixerTest, KnobOnStereoMixSetsTheMonitorsVolume) {
    startOn("line", 1);
    source->volumemainChange(16384, 1);
    const uint32_t expected = PulseSourceBackend::volumeForLevel(16384);
    EXPECT_EQ(sourceVolume("speakers.monitor"), (std::vector<uint32_t>{expected, expected}));
    EXPECT_EQ(sourceVolume("line"), (std::vector<uint32_t>{65536, 65536}));
}

TEST_F(PulseMixerTest, ServerSideLevelChangeIsNoticedOnTheMainThread) {
    startOn("line", 0);
    pumpFor(200);  // notices of the start-up's own requests
    int fired = 0;
    bool offMainThread = false;
    sources->onLevelsChanged = [&] {
        ++fired;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        source->levelsChanged();
    };
    page.setLineIndex(-1);
    pactl("set-source-volume line 70%");
    ASSERT_TRUE(pumpUntil([&] { return fired > 0; }, 10000));
    EXPECT_FALSE(offMainThread);
    // The handler re-read the line: the empty selection became item 0.
    EXPECT_EQ(page.lineSelected, 0);
    SourceModel::LineState state;
    ASSERT_TRUE(sources->readLine(0, state));
    EXPECT_EQ(state.leftLevel,
              static_cast<int>(PulseSourceBackend::levelForVolume(sourceVolume("line")[0])));
    EXPECT_NEAR(state.leftLevel, 65535 * 0.7, 2);
}

// A change the server reports while the device is being opened again (as the handler of an
// earlier notice does) reaches the device opened then: the opening may have read the server
// before the change, so a notice dropped for naming the older opening would leave a new
// default output unseen, and "Stereo Mix" recording the old one.
TEST_F(PulseMixerTest, AChangeReportedWhileTheDeviceIsReopenedReachesTheReopenedDevice) {
    startOn("line", 0);
    pumpFor(200);  // notices of the start-up's own requests
    int fired = 0;
    sources->onLinesChanged = [&] { ++fired; };
    // The server speaks; this thread takes no event until the device has been reopened.
    pactl("set-source-volume line 80%");  // a control notice first, as a burst would have
    pactl(
        "load-module module-null-sink sink_name=kestrova_reopen "
        "sink_properties=device.description=Reopen");
    QThread::msleep(300);  // the notice is queued by now (later ones only make this pass)
    sources->openDevice(indexOf("line"));
    ASSERT_TRUE(pumpUntil([&] { return fired > 0; }, 5000))
        << "the server's change was dropped with the older opening";
    std::istringstream rows(pactl("list short modules"));
    for (std::string row; std::getline(rows, row);)
        if (row.find("sink_name=kestrova_reopen") != std::string::npos)
            pactl("unload-module " + row.substr(0, row.find('\t')));
}

// The model on the server: the line recorded is the one chosen, the source recorded is
// un-muted when the lines are listed, its level is that source's, and an application's line
// has none.
TEST_F(PulseMixerTest, TheModelChoosesReadsAndUnmutesOnTheServer) {
    pactl("set-source-mute line 1");
    pactl("set-source-volume speakers.monitor 25%");
    startOn("line", 0);
    EXPECT_NE(pactl("get-source-mute line").find("no"), std::string::npos)
        << pactl("get-source-mute line");
    EXPECT_EQ(sources->chosenLine(), 0);

    page.setLineIndex(1);
    source->lineboxChange();
    EXPECT_TRUE(pumpUntil([&] { return sources->chosenLine() == 1; }, 5000));
    SourceModel::LineState recorded;
    ASSERT_TRUE(sources->readLine(-1, recorded));
    EXPECT_EQ(
        recorded.leftLevel,
        static_cast<int>(PulseSourceBackend::levelForVolume(sourceVolume("speakers.monitor")[0])));
    EXPECT_NEAR(recorded.leftLevel, 65535 / 4, 2);
    EXPECT_FALSE(recorded.mute);

    PlayingApplication player("Delta");
    ASSERT_TRUE(pumpUntil([&] { return playbackStreams() == 1; }, 10000));
    sources->openDevice(indexOf("line"));
    const auto& lines = sources->lines();
    const auto delta = std::find_if(lines.begin(), lines.end(),
                                    [](const SourceLine& l) { return l.name == "Delta"; });
    ASSERT_NE(delta, lines.end());
    EXPECT_EQ(delta->kind, SourceLine::Kind::Application);
    SourceModel::LineState state;
    ASSERT_TRUE(sources->readLine(static_cast<int>(delta - lines.begin()), state));
    EXPECT_FALSE(state.hasLevel);
    EXPECT_TRUE(boxes.shown.empty());
}

// The chosen line's source goes away between AGC's decision and its write (its module
// unloaded, the program not yet told): the steps go out without waiting for the server, which
// refuses the first; AGC is told once, with the level the server took last, which it holds, and
// the refusal is logged once naming the source. The knob says it cannot set the level.
TEST_F(PulseMixerTest, ALevelTheServerCannotTakeIsToldOnceAndAgcHolds) {
    LogCapture log;
    std::vector<int> refusals;
    source->setAgcRefused([&](int level) { refusals.push_back(level); });
    std::string module = pactl(
        "load-module module-null-sink sink_name=kestrova_agc "
        "sink_properties=device.description=Agc");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_EQ(module.find_first_not_of("0123456789"), std::string::npos) << module;
    session.enumerateDevices();
    settings.edit(SettingsPart::All,
                  [&](Config& r) { r.cardIndex = indexOf("kestrova_agc.monitor"); });
    source->rebuild();
    page.setLineIndex(0);
    source->lineboxChange();
    source->agcRestart(30000);
    ASSERT_EQ(source->agcStep(31000), 31000);
    const uint32_t taken = PulseSourceBackend::volumeForLevel(31000);
    const std::vector<uint32_t> takenVolume{taken, taken};
    ASSERT_TRUE(
        pumpUntil([&] { return sourceVolume("kestrova_agc.monitor") == takenVolume; }, 5000))
        << "the level reaches the server first";

    pactl("unload-module " + module);
    bool gone = false;
    for (int waited = 0; !gone && waited < 10000; waited += 20) {
        gone = pactl("list short sources").find("kestrova_agc.monitor") == std::string::npos;
        if (!gone) QThread::msleep(20);
    }
    ASSERT_TRUE(gone);
    EXPECT_EQ(source->agcStep(20000), 20000);
    EXPECT_EQ(source->agcStep(19000), 19000);
    EXPECT_TRUE(refusals.empty()) << "a step does not wait for the server's answer";
    ASSERT_TRUE(pumpUntil([&] { return !refusals.empty(); }, 5000));
    EXPECT_EQ(refusals, std::vector<int>{31000});
    EXPECT_EQ(source->agcStep(18000), 31000) << "AGC holds";
    EXPECT_EQ(log.find("kestrova.mixer", QtWarningMsg, "kestrova_agc.monitor").size(), 1u);
    EXPECT_TRUE(boxes.shown.empty()) << "AGC's caller tells it, after the block";
    source->setvolume(5000);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kCantSetVolumeText});
    session.enumerateDevices();
}

// The lines after "Stereo Mix" on the page (the application lines).
std::vector<std::string> applicationLines(const FakePage& page) {
    const auto mix = std::find(page.lines.begin(), page.lines.end(), "Stereo Mix");
    if (mix == page.lines.end()) return {"(no Stereo Mix)"};
    return std::vector<std::string>(mix + 1, page.lines.end());
}

// One line per application however many streams it plays, after "Stereo Mix", on a device and
// on a monitor alike; the list follows applications as they start and stop through the
// server's notices.
TEST_F(PulseMixerTest, ApplicationLinesFollowApplicationsStartingAndStopping) {
    startOn("line", 0);
    sources->onLinesChanged = [&] { source->followDeviceList(); };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(applicationLines(page), Lines{});
    auto alpha = std::make_unique<PlayingApplication>("Alpha");
    auto alphaAgain = std::make_unique<PlayingApplication>("Alpha");
    ASSERT_TRUE(pumpUntil([&] { return playbackStreams() == 2; }, 10000));
    ASSERT_TRUE(pumpUntil([&] { return applicationLines(page) == Lines{"Alpha"}; }, 10000))
        << testing::PrintToString(page.lines);
    PlayingApplication beta("Beta");
    ASSERT_TRUE(pumpUntil([&] { return applicationLines(page) == (Lines{"Alpha", "Beta"}); },
                          10000))
        << testing::PrintToString(page.lines);
    // The chosen device line stays chosen across the refills.
    EXPECT_EQ(page.lineSelected, 0);
    EXPECT_EQ(config.mixerLine, 0);
    // A monitor device lists them too.
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = indexOf("speakers.monitor"); });
    source->rebuild();
    EXPECT_EQ(page.lines, (Lines{"Stereo Mix", "Alpha", "Beta"}));
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = indexOf("line"); });
    source->rebuild();

    alpha->stop();
    ASSERT_TRUE(pumpUntil([&] { return playbackStreams() == 2; }, 10000));
    pumpFor(300);
    EXPECT_EQ(applicationLines(page), (Lines{"Alpha", "Beta"})) << "one Alpha stream still plays";
    alphaAgain->stop();
    beta.stop();
    EXPECT_TRUE(pumpUntil([&] { return applicationLines(page).empty(); }, 10000))
        << testing::PrintToString(page.lines);
    EXPECT_TRUE(told.empty());
}

// The stored application's line is listed and chosen at start-up although the application
// plays nothing; the capture buffer records it, the levels are left alone, and choosing a
// device line again gives the stream back to that line's source.
TEST_F(PulseMixerTest, ChosenApplicationLineRecordsItAndLeavesTheLevelsAlone) {
    pactl("set-source-volume line 50%");
    pactl("set-source-volume speakers.monitor 50%");
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.sourceApplication = "Gamma";
        r.mixerRecord = 1000;
    });
    startOn("line", 1);
    ASSERT_EQ(applicationLines(page), std::vector<std::string>{"Gamma"});
    EXPECT_EQ(page.lines[static_cast<size_t>(page.lineSelected)], "Gamma");
    EXPECT_FALSE(page.warningVisible);
    EXPECT_EQ(config.mixerLine, 1) << "the device line stays stored for later";
    EXPECT_EQ(told, std::vector<std::string>{"Gamma"});
    EXPECT_EQ(session.buffer()->Application(), "Gamma");
    EXPECT_EQ(source->recordedApplication(), "Gamma");

    // The knob and AGC: nothing set, nothing stored, and the knob's notice told once a turn.
    int refused = 0;
    source->setLevelRefused([&] { ++refused; });
    source->volumemainChange(60000, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(config.mixerRecord, 1000);
    std::vector<int> refusals;
    source->setAgcRefused([&](int level) { refusals.push_back(level); });
    source->agcRestart(1000);
    EXPECT_EQ(source->agcStep(2000), 1000);
    EXPECT_TRUE(refusals.empty());
    const std::vector<uint32_t> half{32768, 32768};
    EXPECT_EQ(sourceVolume("line"), half);
    EXPECT_EQ(sourceVolume("speakers.monitor"), half);
    EXPECT_TRUE(boxes.shown.empty());

    // A refill keeps it chosen; a new ring is told it again.
    source->followDeviceList();
    EXPECT_EQ(page.lines[static_cast<size_t>(page.lineSelected)], "Gamma");
    backend->followCaptureStream();
    EXPECT_EQ(told.back(), "Gamma");

    // Back to "Stereo Mix": the stream moves there and records the source again.
    page.setLineIndex(1);
    source->lineboxChange();
    EXPECT_EQ(told.back(), "");
    EXPECT_EQ(session.buffer()->Application(), "");
    EXPECT_EQ(config.sourceApplication, "");
    EXPECT_EQ(config.mixerLine, 1);
    // PipeWire reports the move once it has linked the stream anew.
    EXPECT_TRUE(pumpUntil(
        [&] {
            return sourceOfStream(session.buffer()->SourceOutputIndex()) == "speakers.monitor";
        },
        5000));
    // Gamma plays nothing and is no longer chosen: its line goes at the next refill.
    source->followDeviceList();
    EXPECT_EQ(applicationLines(page), std::vector<std::string>{});
}

TEST(PulseMixerLevels, MapLinearlyOntoTheServersVolume) {
    EXPECT_EQ(PulseSourceBackend::volumeForLevel(0), 0u);
    EXPECT_EQ(PulseSourceBackend::volumeForLevel(65535), 65536u);
    EXPECT_EQ(PulseSourceBackend::levelForVolume(65536), 65535u);
    // Every level survives the way to the server and back.
    for (uint32_t level = 0; level <= 65535; ++level)
        ASSERT_EQ(PulseSourceBackend::levelForVolume(PulseSourceBackend::volumeForLevel(level)),
                  level);
}

}  // namespace
