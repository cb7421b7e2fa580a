# The plug-in class and the standalone application on our framework (framework/): a library the
# window tests use too, and the executable.
add_library(orvel6_plugin STATIC orvel6_configurator.cpp app_entry.cpp)
target_include_directories(orvel6_plugin PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orvel6_plugin PUBLIC orvel6_app orvel6_framework)
orvel6_warnings(orvel6_plugin)
set_source_files_properties(app_entry.cpp PROPERTIES COMPILE_DEFINITIONS ORVEL6_VERSION="${PROJECT_VERSION}")
set_property(GLOBAL APPEND PROPERTY ORVEL6_LIBRARIES orvel6_plugin)

if(ORVEL6_BUILD_APP)
  add_executable(orvel6-configurator main.cpp)
  target_link_libraries(orvel6-configurator PRIVATE orvel6_plugin)
  orvel6_warnings(orvel6-configurator)
  # The init preset is read from the build's resources folder when run from the build tree.
  add_dependencies(orvel6-configurator orvel6_init_preset)
  # Installed, the resources sit beside the executable, where the framework looks first.
  install(TARGETS orvel6-configurator DESTINATION bin)
  install(FILES ${PROJECT_BINARY_DIR}/resources/init.orv6 DESTINATION bin/resources)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/web DESTINATION bin/resources OPTIONAL)
endif()

if(ORVEL6_BUILD_APP)
  include(${CMAKE_CURRENT_LIST_DIR}/lv2.cmake)
endif()
