# The WMA writer and the WMA format list (FFmpeg, linked privately by kestrova_writers).
target_sources(kestrova_writers PRIVATE wmaformats.cpp wmawriter.cpp)
