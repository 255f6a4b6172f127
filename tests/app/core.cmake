# Tests of the recording core against doubles (no servers).
add_executable(kestrova_core_tests
    ${CMAKE_CURRENT_LIST_DIR}/coredoubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/corefixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blockprocessortest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordingcontrollertest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/corewavwritertest.cpp
)
target_link_libraries(kestrova_core_tests PRIVATE kestrova_core GTest::gtest_main)
gtest_discover_tests(kestrova_core_tests DISCOVERY_MODE PRE_TEST)

# Recordings through the whole chain against scripts/test's private sound server.
add_executable(kestrova_core_e2e_tests
    ${CMAKE_CURRENT_LIST_DIR}/headlessrecorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/corerecordingtest.cpp
)
target_link_libraries(kestrova_core_e2e_tests PRIVATE kestrova_core kestrova_testsupport
    Qt6::Core GTest::gtest)
gtest_discover_tests(kestrova_core_e2e_tests DISCOVERY_MODE PRE_TEST)
