/*
 * Opens FFmpeg's shared libraries by the major versions of the headers and fills a table of
 * function pointers from them. load() is all or nothing: one missing library or symbol yields an
 * empty table. A failed load is kept like a good one, so it is not tried again in this process.
 */
#include "ffmpeg/ffmpegapi.h"

#include <dlfcn.h>

namespace {

#define KESTROVA_SONAME(prefix, major) "lib" prefix ".so." AV_STRINGIFY(major)

// The sonames of the libraries the headers belong to.
constexpr const char* kSonames[] = {
    KESTROVA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    KESTROVA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    KESTROVA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    KESTROVA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
// The order must match kSonames, since these values index handles, which load() fills in the order
// of that array.
enum Library { avutil, swresample, avcodec, avformat, kLibraries };

FfmpegApi load() {
    FfmpegApi api;
    void* handles[kLibraries] = {};
    for (int i = 0; i < kLibraries; ++i) {
        // Never closed: the functions stay in use until the process ends.
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) return FfmpegApi{};
    }
    bool complete = true;
#define KESTROVA_FFMPEG_RESOLVE(library, name)                                      \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name)); \
    complete = complete && api.name;
    KESTROVA_FFMPEG_FUNCTIONS(KESTROVA_FFMPEG_RESOLVE)
#undef KESTROVA_FFMPEG_RESOLVE
    if (!complete) return FfmpegApi{};
    api.loaded = true;
    return api;
}

}  // namespace

const FfmpegApi& ffmpeg() {
    static const FfmpegApi api = load();
    return api;
}

std::string ffmpegErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror returns a negative value for a code it does not know.
    if (ffmpeg().av_strerror(error, text, sizeof text) < 0 || !*text)
        return "Unrecognized error value.";
    return text;
}
