# The recording core: block processing, recording controller (no widgets, no Qt).
add_library(kestrova_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/blockprocessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordingcontroller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codectablewriters.cpp
)
target_include_directories(kestrova_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kestrova_core PUBLIC kestrova_naming kestrova_writers kestrova_capture
    kestrova_settings)
