# The WMA writer and the WMA format list. FFmpeg is loaded on first use (ffmpegapi.cpp), so only
# its headers are needed at build time.
target_sources(kestrova_writers PRIVATE ffmpegapi.cpp wmaformats.cpp wmawriter.cpp)
