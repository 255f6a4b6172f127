# Tests of the format table, the WAV writer and the MP3 writer. They use the real LAME library
# and check the files with ffmpeg, ffprobe and sox; no sound server or display is needed.
add_executable(writers_wavmp3_tests
    ${CMAKE_CURRENT_LIST_DIR}/writertestutil.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codectabletest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavwritertest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoderconfigtest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3framestest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3writertest.cpp)
target_include_directories(writers_wavmp3_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(writers_wavmp3_tests PRIVATE kestrova_writers kestrova_testsupport
    GTest::gtest_main)
gtest_discover_tests(writers_wavmp3_tests DISCOVERY_MODE PRE_TEST)
