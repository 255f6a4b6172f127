target_sources(kestrova_writers PRIVATE wmawriter.cpp)
