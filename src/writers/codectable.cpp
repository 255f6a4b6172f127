/*
 * Lists the output formats, each row pairing a name, a file extension and a file filter with the
 * function that creates the writer. The FLAC and Opus rows go through small adapters, which pick
 * the capture format and the one setting their writer takes out of the context; the other rows
 * name their creating function directly.
 */
#include "writers/flacwriter.h"
#include "writers/mp3writer.h"
#include "writers/opuswriter.h"
#include "writers/wavwriter.h"
#include "writers/wmawriter.h"
#include "writers/writer.h"

namespace {

// The capture format is checked here because it is dereferenced for the call below.
std::unique_ptr<Writer> createFlacFile(const std::string& path, const WriterContext& context) {
    if (!context.captureFormat) throw WriterError("No capture format for the FLAC writer");
    return createFlacWriter(path, *context.captureFormat, context.settings.flacCompression);
}

std::unique_ptr<Writer> createOpusFile(const std::string& path, const WriterContext& context) {
    if (!context.captureFormat) throw WriterError("No capture format for the Opus writer");
    return createOpusWriter(path, *context.captureFormat, context.settings.opusBitrateKbps);
}

}  // namespace

const CodecEntry codecTable[kCodecCount] = {
    {"MPEG Layer3", "mp3", "MP3 files (*.mp3)|*.mp3", createMP3writer},
    {"Windows Media Audio 9", "wma", "Windows Media files (*.wma)|*.wma", createWMAwriter},
    {"WAV", "wav", "WAV files (*.wav)|*.wav", createWAVWriter},
    {"FLAC", "flac", "FLAC files (*.flac)|*.flac", createFlacFile},
    {"Opus", "opus", "Opus files (*.opus)|*.opus", createOpusFile},
};
