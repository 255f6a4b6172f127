# The real program under the private display and sound server: build/kestrova copied into a
# temporary program folder and driven with xdotool; the framebuffer file shows what it drew.
add_executable(program_tests
    ${CMAKE_CURRENT_LIST_DIR}/programrun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/programtest.cpp
)
target_link_libraries(program_tests PRIVATE kestrova_testsupport kestrova_settings kestrova_ui
    Qt6::Widgets GTest::gtest)
target_compile_definitions(program_tests PRIVATE KESTROVA_EXE="$<TARGET_FILE:kestrova>")
add_dependencies(program_tests kestrova)
gtest_discover_tests(program_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)

# The main window offscreen.
add_executable(program_window_tests ${CMAKE_CURRENT_LIST_DIR}/mainformtest.cpp)
target_link_libraries(program_window_tests PRIVATE kestrova_program Qt6::Widgets
    GTest::gtest)
gtest_discover_tests(program_window_tests DISCOVERY_MODE PRE_TEST)
