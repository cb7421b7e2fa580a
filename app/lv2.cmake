# The LV2 bundle: the plug-in class with the LV2 wrapper and its UI as one library, its
# description made at build time from the plug-in's parameters, the init preset and the page.
set(ORVEL6_LV2_BUNDLE orvel6-configurator.lv2)
set(ORVEL6_LV2_DIR ${PROJECT_BINARY_DIR}/lv2/${ORVEL6_LV2_BUNDLE} CACHE INTERNAL "The LV2 bundle in the build tree")
set(lv2_binary orvel6_configurator.so)
set(lv2_description orvel6_configurator.ttl)
file(MAKE_DIRECTORY ${ORVEL6_LV2_DIR})

pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)
add_library(orvel6_lv2 MODULE lv2_entry.cpp ${ORVEL6_LV2_SOURCES})
target_link_libraries(orvel6_lv2 PRIVATE orvel6_plugin PkgConfig::LV2)
# Only the two entry points are seen by the host: our static libraries stay private to the bundle.
# The library stays loaded once a host has loaded it: threads and main-loop sources of an instance
# may end a little after it (and the GTK and WebKit types are the process's), so a host that
# unloads the library after the last instance must not take the code from under them.
target_link_options(orvel6_lv2 PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
set_target_properties(orvel6_lv2 PROPERTIES PREFIX "" OUTPUT_NAME orvel6_configurator
                      LIBRARY_OUTPUT_DIRECTORY ${ORVEL6_LV2_DIR} CXX_VISIBILITY_PRESET hidden)
orvel6_warnings(orvel6_lv2)

add_custom_command(OUTPUT ${ORVEL6_LV2_DIR}/manifest.ttl ${ORVEL6_LV2_DIR}/${lv2_description}
                   COMMAND orvel6_make_lv2_description ${ORVEL6_LV2_DIR} ${lv2_binary} ${lv2_description}
                   DEPENDS orvel6_make_lv2_description
                   COMMENT "Describing the LV2 bundle"
                   VERBATIM)
add_custom_command(OUTPUT ${ORVEL6_LV2_DIR}/init.orv6
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/resources/init.orv6 ${ORVEL6_LV2_DIR}/init.orv6
                   DEPENDS orvel6_init_preset ${PROJECT_BINARY_DIR}/resources/init.orv6
                   VERBATIM)
# In the build tree the page is the source folder, linked in as the application's is.
if(NOT EXISTS ${ORVEL6_LV2_DIR}/web AND NOT IS_SYMLINK ${ORVEL6_LV2_DIR}/web)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/resources/web ${ORVEL6_LV2_DIR}/web SYMBOLIC)
endif()
add_custom_target(orvel6_lv2_bundle ALL
                  DEPENDS orvel6_lv2 ${ORVEL6_LV2_DIR}/manifest.ttl ${ORVEL6_LV2_DIR}/${lv2_description}
                          ${ORVEL6_LV2_DIR}/init.orv6)

install(TARGETS orvel6_lv2 LIBRARY DESTINATION lib/lv2/${ORVEL6_LV2_BUNDLE})
install(FILES ${ORVEL6_LV2_DIR}/manifest.ttl ${ORVEL6_LV2_DIR}/${lv2_description} ${ORVEL6_LV2_DIR}/init.orv6
        DESTINATION lib/lv2/${ORVEL6_LV2_BUNDLE})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/web DESTINATION lib/lv2/${ORVEL6_LV2_BUNDLE})
