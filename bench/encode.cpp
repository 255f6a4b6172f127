// kestrova-bench encode FORMAT IN.wav OUT
//
// Pushes a 16-bit PCM WAV file through the program's own writer of FORMAT (mp3, wma, wav, flac
// or opus) with the default settings, created through codecTable, in blocks of the capture block
// size and as fast as it can.
// Prints the seconds of audio written per second of CPU time.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "writers/wmaformats.h"
#include "writers/writer.h"

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Finds the data chunk of a RIFF/WAVE file held in memory. Returns false for anything but
// 16-bit PCM with 1 or 2 channels; dataBytes is cut to what the file really holds.
bool parseWav(const uint8_t* file, size_t size, WaveFormat& format, size_t& dataOffset,
              size_t& dataBytes) {
    if (size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = file + at;
        const size_t length = le32(chunk + 4);
        at += 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || at + 16 > size) return false;
            const uint16_t channels = le16(file + at + 2);
            if (le16(file + at) != 1 || le16(file + at + 14) != 16 || channels < 1 ||
                channels > 2) {
                return false;
            }
            format = makeCaptureFormat(le32(file + at + 4), channels);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataOffset = at;
            dataBytes = std::min(length, size - at);
            return haveFormat;
        }
        at += length + (length & 1);
    }
    return false;
}

int encode(const std::string& formatName, const std::string& inPath, const std::string& outPath) {
    int codecIndex = -1;
    std::unique_ptr<Writer> (*create)(const std::string&, const WriterContext&) = nullptr;
    for (int i = 0; i < kCodecCount; ++i) {
        if (formatName == codecTable[i].extension) {
            codecIndex = i;
            create = codecTable[i].create;
        }
    }
    if (!create) {
        std::cerr << "unknown format " << formatName << " (mp3, wma, wav, flac or opus)\n";
        return 2;
    }
    // The input is mapped rather than read, so that the figures show the writer and not a
    // second copy of every byte.
    const int fd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0) {
        std::cerr << inPath << ": cannot read\n";
        if (fd >= 0) ::close(fd);
        return 2;
    }
    const size_t fileSize = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        std::cerr << inPath << ": cannot map\n";
        return 2;
    }
    ::madvise(mapped, fileSize, MADV_SEQUENTIAL);
    const auto* file = static_cast<const uint8_t*>(mapped);
    WaveFormat format;
    size_t dataOffset = 0, dataBytes = 0;
    if (!parseWav(file, fileSize, format, dataOffset, dataBytes)) {
        std::cerr << inPath << ": not a 16-bit PCM WAV file with 1 or 2 channels\n";
        ::munmap(mapped, fileSize);
        return 2;
    }

    // The defaults of a first run: MP3 44100 Hz stereo CBR 128 kbit/s quality 5, the first WMA
    // row, WAV in the capture format; FLAC at level 5, Opus at 96 kbit/s.
    WmaFormatTable wmaFormats;
    if (codecIndex == 1) configwma(wmaFormats);
    const WriterContext context{&format, EncoderSettings{}, &wmaFormats};
    const uint32_t block = ringLayoutFor(format).blockSize;

    const double start = cpuSeconds();
    size_t written = 0;
    int status = 0;
    try {
        std::unique_ptr<Writer> writer = create(outPath, context);
        while (written < dataBytes) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(block, dataBytes - written));
            writer->Write(file + dataOffset + written, n);
            written += n;
        }
        writer->Finish();
    } catch (const std::exception& error) {
        std::cerr << "encoding failed: " << error.what() << "\n";
        status = 1;
    }
    const double cpu = cpuSeconds() - start;
    ::munmap(mapped, fileSize);
    if (status != 0) return status;

    const double audio = double(written) / format.byteRate;
    std::printf("%s: %.1f s of audio in %.3f s of CPU: %.1f s of audio per CPU second\n",
                formatName.c_str(), audio, cpu, cpu > 0 ? audio / cpu : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "encode") return encode(argv[2], argv[3], argv[4]);
    std::cerr << "usage: kestrova-bench encode mp3|wma|wav|flac|opus IN.wav OUT\n";
    return 2;
}
