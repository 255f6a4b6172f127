/*
 * Implements the writer factory on top of the codec table: a codec index picks one table entry,
 * and that entry supplies the extension, the filter and the function that creates the writer. The
 * encoder options are taken from the configuration in a separate step.
 */
#include "core/writerfactory.h"

#include "settings/config.h"

namespace {

const CodecEntry& entry(int codecIndex) {
    // An index below 0 or from kCodecCount up falls back to entry 0, so -1 gives entry 0's
    // extension, filter and writer alike.
    return codecTable[codecIndex >= 0 && codecIndex < kCodecCount ? codecIndex : 0];
}

class CodecTableWriters final : public WriterFactory {
public:
    std::string extension(int codecIndex) const override { return entry(codecIndex).extension; }
    std::string filter(int codecIndex) const override { return entry(codecIndex).filter; }
    std::unique_ptr<Writer> create(int codecIndex, const std::string& path,
                                   const WriterContext& context) override {
        return entry(codecIndex).create(path, context);
    }
};

}  // namespace

EncoderSettings encoderSettingsFor(const Config& config) {
    EncoderSettings settings;
    settings.mp3Mode = config.mp3Mode;
    settings.mp3VbrMode = config.mp3VbrMode;
    settings.mp3Bitrate = config.mp3Bitrate;
    settings.mp3MaxBitrate = config.mp3MaxBitrate;
    settings.mp3AvgBitrate = config.mp3AvgBitrate;
    settings.mp3Quality = config.mp3Quality;
    settings.mp3Crc = config.mp3Crc;
    settings.wmaCodec = config.wmaCodec;
    settings.flacCompression = config.flacCompression;
    settings.opusBitrateKbps = config.opusBitrate;
    return settings;
}

WriterFactory& codecTableWriters() {
    static CodecTableWriters writers;
    return writers;
}
