#pragma once
// Helpers shared by the writer tests: a scratch folder, whole-file reads, little-endian fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scratchdir.h"

namespace writertest {

using ::ScratchDir;

std::vector<uint8_t> readFile(const std::string& path);
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at);
uint16_t le16(const std::vector<uint8_t>& bytes, size_t at);
// Decodes any audio file with ffmpeg into interleaved 16-bit samples at its own rate.
std::vector<int16_t> decodeToS16(const std::string& path);
// Single quotes for a shell command line.
std::string quoted(const std::string& text);

// Runs body in a forked child whose files cannot grow past sizeLimit bytes: a write beyond it
// fails with EFBIG instead of raising SIGXFSZ. body fills text and returns the child's exit
// code; an exception out of it gives code 4 and "unexpected: " with its text. Returns the exit
// code (-1 when the child did not exit normally) and the text, passed back through reportPath.
struct ChildReport {
    int code;
    std::string text;
};
ChildReport runWithFileSizeLimit(uint64_t sizeLimit, const std::string& reportPath,
                                 const std::function<int(std::string& text)>& body);

}  // namespace writertest
