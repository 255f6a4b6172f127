#include "writers/mp3writer.h"
#include "writers/wavwriter.h"
#include "writers/wmawriter.h"
#include "writers/writer.h"

const CodecEntry codecTable[kCodecCount] = {
    {"MPEG Layer3", "mp3", "MP3 files (*.mp3)|*.mp3", createMP3writer},
    {"Windows Media Audio 9", "wma", "Windows Media files (*.wma)|*.wma", createWMAwriter},
    {"WAV", "wav", "WAV files (*.wav)|*.wav", createWAVWriter},
};
