# Tests of the WMA writer and the WMA format list. They run the real FFmpeg encoder and read the
# files back with FFmpeg's decoder.
add_executable(kestrova_wma_tests
    writertestutil.cpp
    wmaformatstest.cpp
    wmatestsupport.cpp
    wmawritertest.cpp
)
target_link_libraries(kestrova_wma_tests PRIVATE kestrova_writers kestrova_testsupport
    PkgConfig::FFMPEG GTest::gtest_main)
gtest_discover_tests(kestrova_wma_tests DISCOVERY_MODE PRE_TEST)
