# kestrova-bench: encoding speed of the writers (bench/encode-compare.sh runs it).
add_executable(kestrova-bench ${CMAKE_CURRENT_LIST_DIR}/encode.cpp)
target_link_libraries(kestrova-bench PRIVATE kestrova_writers)
