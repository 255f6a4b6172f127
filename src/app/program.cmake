# The program: main window, single instance, termination signals (kestrova_program) and the
# executable `kestrova`, placed at the top of the build folder.

find_package(Qt6 REQUIRED COMPONENTS Network)

add_library(kestrova_program STATIC
    mainform.cpp
    mainformsignals.cpp
    mainformstartup.cpp
    mainformview.cpp
    mainformwindow.cpp
    singleinstance.cpp
)
target_include_directories(kestrova_program PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kestrova_program
    PUBLIC kestrova_core kestrova_capture kestrova_naming_ui kestrova_ui kestrova_settings
           Qt6::Widgets Qt6::Network)

add_executable(kestrova main.cpp)
target_link_libraries(kestrova PRIVATE kestrova_program)
set_target_properties(kestrova PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

include(GNUInstallDirs)
install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual opens from the program's folder, so it goes beside the executable, with its HTML
# copy for desktops without a viewer for compiled help.
install(FILES ${PROJECT_BINARY_DIR}/kvr.chm DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
install(DIRECTORY ${PROJECT_BINARY_DIR}/help DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
# The manual's target is defined after this folder; build it with the program when it exists.
function(kestrova_build_help_with_program)
    if(TARGET kestrova_help)
        add_dependencies(kestrova kestrova_help)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kestrova_build_help_with_program)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/kestrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/kestrova.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
