// SettingsDialog: "Select this format": the codec settings of the codec pages, the chosen codec
// and the capture format it records from. A choice made while a recording runs waits for the
// recording to end, so the running writer never sees its capture format change. Main thread
// only.

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>

#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/settingsdialog.h"
#include "settingsdialog/settingsdialoghost.h"
#include "writers/wmaformats.h"

namespace {
constexpr int kMonoMp3Mode = 3;
}  // namespace

std::optional<FormatChoice> SettingsDialog::formatChoice() {
    FormatChoice choice;
    const int codec = codecs->currentRow();
    // Only the WMA choice needs the list; building it just for the other codecs would load
    // FFmpeg for nothing.
    if (codec == 1 || wmaBuilt_) ensureWmaList();
    choice.wmaCodec = wmaBuilt_ ? wmaconfig->currentRow() : config_.wmaCodec;
    choice.wavRate = wavrate->currentIndex();
    choice.wavMode = 2 - wavmode->currentIndex();
    choice.wavCdQuality = cdquality->isChecked();
    choice.mp3Rate = samplerate->currentIndex();
    choice.mp3Mode = mode->currentIndex();
    choice.mp3Crc = crc->isChecked();
    choice.mp3VbrMode = vbrmode->currentIndex();
    choice.mp3Bitrate = bitrate->currentIndex();
    choice.mp3MaxBitrate = maxbitrate->currentIndex();
    choice.mp3AvgBitrate = avgbitrate->currentIndex();
    choice.mp3Quality = vbrquality->value();
    choice.flacCompression = flaccompression->value();
    choice.opusBitrate = opusbitrate->value();
    if (codec < 0) return choice;

    switch (codec) {
        case 0:
            choice.rate = sampleRateOfItem(choice.mp3Rate);
            choice.channels = choice.mp3Mode == kMonoMp3Mode ? 1 : 2;
            if (choice.rate == 0) {
                messages_.showMessage(
                    "Choose a sample rate on the MP3 page before selecting this format.",
                    "Kestrova", MessageIcon::Warning);
                return std::nullopt;
            }
            break;
        case 1: {
            const WmaFormatRow row = wmaTable_.row(choice.wmaCodec);
            if (wmaTable_.wmaMissing || row.sampleRate == 0) {
                messages_.showMessage(
                    wmaTable_.wmaMissing
                        ? "WMA cannot be selected: the FFmpeg libraries with WMA support are "
                          "not installed."
                        : "Choose a format in the WMA list before selecting this format.",
                    "Kestrova", MessageIcon::Warning);
                return std::nullopt;
            }
            choice.rate = row.sampleRate;
            choice.channels = row.channelCount;
            break;
        }
        case 3:
        case 4:
            // FLAC and Opus record from the capture format in use.
            choice.rate = host_.captureRate();
            choice.channels = host_.captureChannels();
            break;
        default:
            choice.rate = sampleRateOfItem(choice.wavRate);
            choice.channels = choice.wavMode;
            if (choice.rate == 0 || choice.channels < 1 || choice.channels > 2) {
                messages_.showMessage(
                    "Choose a sample rate and a mode on the WAV page before selecting this "
                    "format.",
                    "Kestrova", MessageIcon::Warning);
                return std::nullopt;
            }
            break;
    }
    choice.codecIndex = codec;
    return choice;
}

void SettingsDialog::okClick() {
    const std::optional<FormatChoice> choice = formatChoice();
    if (!choice) return;
    if (host_.recordingRunning()) {
        pendingFormat_ = *choice;
        messages_.showMessage("The new format applies when the current recording ends.", "Kestrova",
                              MessageIcon::Information);
        return;
    }
    pendingFormat_.reset();
    applyFormat(*choice);
}

void SettingsDialog::applyPendingFormat() {
    if (!pendingFormat_) return;
    const FormatChoice choice = *pendingFormat_;
    pendingFormat_.reset();
    applyFormat(choice);
}

void SettingsDialog::applyFormat(const FormatChoice& choice) {
    change([&](Config& c) { storeFormatChoice(choice, c); });
    if (choice.codecIndex) {
        host_.showinfo(4);
        host_.reconfig(choice.rate, choice.channels);
    }
    // The next start captures in the format now in use.
    change([&](Config& c) {
        c.currentRate = host_.captureRate();
        c.currentMode = host_.captureChannels();
    });
}
