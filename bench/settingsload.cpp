// kestrova-bench-settings
//
// Times the settings reader on three 1 MB settings files: the default file padded with 100,000
// unknown elements, with one element of 100,000 attributes (refused as damaged), and with
// 100,000 attributes spread over 1,000 elements. Prints the CPU time of each read; each should
// stay well under a second, since the program reads the file before its window appears.

#include <time.h>

#include <cstdio>
#include <string>

#include "settings/config.h"
#include "settings/configfile.h"

namespace {

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The default file with extra inserted just before the root's end.
std::string defaultWith(const std::string& extra) {
    std::string text = configToXml(Config{});
    text.insert(text.find("</Config>"), extra);
    return text;
}

void timeRead(const char* name, const std::string& text) {
    Config record;
    std::string error;
    const double start = cpuSeconds();
    const bool loaded = configFromXml(text, record, &error);
    const double used = cpuSeconds() - start;
    std::printf("%-40s %8zu bytes  %s  %.3f s of CPU\n", name, text.size(),
                loaded ? "loaded " : "refused", used);
}

}  // namespace

int main() {
    std::string elements;
    for (int i = 0; i < 100000; ++i) elements += "<x" + std::to_string(i % 100) + " a=\"1\"/>";
    timeRead("100,000 unknown elements", defaultWith(elements));

    std::string oneTag = "<junk";
    for (int i = 0; i < 100000; ++i) oneTag += " a" + std::to_string(i) + "=\"1\"";
    timeRead("100,000 attributes in one element", defaultWith(oneTag + "/>"));

    std::string spread;
    for (int e = 0; e < 1000; ++e) {
        spread += "<junk";
        for (int i = 0; i < 100; ++i) spread += " a" + std::to_string(i) + "=\"1\"";
        spread += "/>";
    }
    timeRead("100,000 attributes in 1,000 elements", defaultWith(spread));
    return 0;
}
