# The naming-rules dialog (widgets) over the automatic names.
add_library(kestrova_naming_ui STATIC namingrules.cpp)
target_include_directories(kestrova_naming_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kestrova_naming_ui PUBLIC kestrova_naming kestrova_settings Qt6::Widgets)
