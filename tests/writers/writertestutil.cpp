/*
 * Reads binary output back for checks and isolates tests that need a file size limit. Decoding
 * goes through an ffmpeg command and a temporary raw file, which is read whole and turned into
 * samples. The limited run forks, so the limit stays in the child, and its text returns through a
 * file.
 */
#include "writertestutil.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testservers.h"

namespace writertest {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes 01 02 00 00 give 513. Widening before the shift keeps a high top byte out of int's sign
// bit; at() throws past the end.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8 |
           uint32_t{bytes.at(at + 2)} << 16 | uint32_t{bytes.at(at + 3)} << 24;
}

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so it closes, adds \' and reopens: it's
    // becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<int16_t> decodeToS16(const std::string& path) {
    const std::string raw = path + ".decoded.raw";
    const int status = testservers::run("ffmpeg -v error -y -i " + quoted(path) +
                                        " -f s16le -acodec pcm_s16le " + quoted(raw));
    if (status != 0) throw std::runtime_error("ffmpeg could not decode " + path);
    const std::vector<uint8_t> bytes = readFile(raw);
    std::filesystem::remove(raw);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(le16(bytes, 2 * i));
    return samples;
}

ChildReport runWithFileSizeLimit(uint64_t sizeLimit, const std::string& reportPath,
                                 const std::function<int(std::string& text)>& body) {
    const pid_t child = ::fork();
    if (child < 0) return {-1, "fork failed"};
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string text;
        int code;
        try {
            code = body(text);
        } catch (const std::exception& e) {
            text = std::string("unexpected: ") + e.what();
            code = 4;
        }
        // The size limit covers this file too, so text must fit within sizeLimit. fclose must come
        // before _exit, which does not flush stdio buffers.
        if (FILE* out = std::fopen(reportPath.c_str(), "w")) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::vector<uint8_t> bytes = readFile(reportPath);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

}  // namespace writertest
