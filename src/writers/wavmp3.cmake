# The format table, the WAV writer and the MP3 writer.
target_sources(kestrova_writers PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/codectable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoderconfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavwriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3writer.cpp)
