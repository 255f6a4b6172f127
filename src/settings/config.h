#pragma once
// The settings record. The program's one record is held by its owner, Settings
// (settings/settings.h), for the whole run: every part reads it there and changes it through
// the owner's calls, on the main thread only.
// Strings hold 8-bit text as the system gives it (UTF-8 on Linux desktops).

#include <cstdint>
#include <string>
#include <vector>

#include "schedule/schedule.h"

// The longest VOX pre-roll the settings offer, in seconds.
constexpr int32_t kMostPrerollSeconds = 10;
// FLAC's compression levels and Opus's bitrates (kbps) the settings offer.
constexpr int32_t kMinFlacCompression = 0;
constexpr int32_t kMaxFlacCompression = 8;
constexpr int32_t kDefaultFlacCompression = 5;
constexpr int32_t kMinOpusBitrate = 16;
constexpr int32_t kMaxOpusBitrate = 256;
constexpr int32_t kDefaultOpusBitrate = 96;

struct Config {
    bool stayOnTop = false;
    int32_t cardIndex = 0;     // index into captureDeviceList
    int32_t playbackCard = 0;  // index into the playback device list
    // The recording device of cardIndex by its sound-server source name and description, so
    // that a start without it knows which device to wait for; "" when none is known.
    std::string cardSource;
    std::string cardDescription;
    std::string pathDir;       // program folder, with its trailing '/'
    int32_t codecIndex = 0;    // 0 MP3, 1 WMA, 2 WAV, 3 FLAC, 4 Opus
    int32_t mp3Rate = 1;       // index into 48000, 44100, 32000, 22050, 16000, 11025, 8000
    int32_t mp3Mode = 0;       // Stereo, Joint stereo, Dual channel, Mono
    int32_t mp3VbrMode = 0;    // 0 constant, 1 variable, 2 average
    int32_t mp3Bitrate = 5;    // index into the bitrate list of the sample rate
    int32_t mp3MaxBitrate = 0;
    int32_t mp3AvgBitrate = 5;
    int32_t mp3Quality = 5;  // slider position 0..8
    bool mp3Crc = false;
    int32_t wmaCodec = 0;  // row of the WMA format list
    int32_t wavRate = 1;   // index into 48000, 44100, 32000, 22050, 16000, 11025, 8000
    int32_t wavMode = 2;   // channel count: 2 stereo, 1 mono
    bool wavCdQuality = false;
    int32_t flacCompression = kDefaultFlacCompression;
    int32_t opusBitrate = kDefaultOpusBitrate;  // kbps
    std::string archiveDir;  // destination folder for recordings
    bool autoNameEnabled = false;
    std::string autoNameExpression = "YY-MM-DD-HH-NN-SS";
    int32_t autoNameNumber = 100;
    int32_t autoNameCounter = 0;  // not stored
    bool voxEnabled = false;
    int32_t voxThreshold = 1635;  // peak sample value 1..32768
    int32_t voxSilence = 2;       // seconds 0..60
    int32_t voxAction = 1;        // 1 pause and continue, 2 stop and start a new track
    int32_t prerollSeconds = 0;   // VOX keeps this much audio from before the sound, 0..10 s
    int32_t currentRate = 44100;
    int32_t currentMode = 2;
    std::string versionBuild = "6.70";
    bool startRecordingOnLaunch = false;
    int32_t mixerRecord = 32768;    // knob units 0..65535
    int32_t mixerPlayback = 60000;  // knob units 0..65535
    int32_t mixerLine = -1;         // -1 = detect at start
    // The application line chosen (its name), recorded instead of mixerLine; empty while a
    // line of the device is chosen.
    std::string sourceApplication;
    bool agcEnabled = false;
    int32_t agcMode = 300;  // knob units per block
    int32_t agcLevel = 0;
    bool splitterEnabled = false;
    int32_t splitterTimeLimit = 600;  // seconds
    bool hotkeysDisabled = false;
    int32_t positionX = -1;
    int32_t positionY = -1;
    std::string settingsDir;  // not stored: folder the file was found in, empty when none
    bool askOnExit = true;
    // Scheduled recordings, in the order the list shows them.
    std::vector<ScheduleEntry> schedule;
    bool autoStopEnabled = false;  // not stored
    int32_t autoStopSeconds = 0;   // not stored
};
