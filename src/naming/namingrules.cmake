# The naming-rules dialog (widgets) over the automatic names.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/autoname.h)
    add_library(kestrova_naming_ui STATIC namingrules.cpp)
    target_include_directories(kestrova_naming_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kestrova_naming_ui PUBLIC kestrova_naming kestrova_settings Qt6::Widgets)
endif()
