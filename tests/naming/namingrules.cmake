# The naming-rules dialog, driven offscreen.
add_executable(namingrules_tests ${CMAKE_CURRENT_LIST_DIR}/namingrulestest.cpp)
target_link_libraries(namingrules_tests PRIVATE kestrova_naming_ui Qt6::Widgets Qt6::Test
    GTest::gtest)
gtest_discover_tests(namingrules_tests DISCOVERY_MODE PRE_TEST)
