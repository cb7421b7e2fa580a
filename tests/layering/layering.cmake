# The layering of the subsystems as a test: the #include lines of the sources and the link
# dependencies of every target this configuration defines, against protocol -> model ->
# transport -> session -> app with platform and framework beside (check_layering.py says the
# rules). A second test shows the checker failing on small trees that break them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every build-system target below `dir`, its subfolders included.
function(orvel6_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orvel6_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes each target's folder and link dependencies, once every folder has been configured.
function(orvel6_write_link_dependencies path)
  orvel6_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    string(APPEND text "target\t${t}\t${folder}\n")
    set(all "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${t} ${property})
      if(deps)
        list(APPEND all ${deps})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES all)
    foreach(d ${all})
      string(APPEND text "link\t${t}\t${d}\n")
    endforeach()
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

set(layering_links ${PROJECT_BINARY_DIR}/layering/link_dependencies.txt)
# A deferred call's arguments are read when it runs, in the top folder's scope: the path goes in
# as text.
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL orvel6_write_link_dependencies [[${layering_links}]])")

add_test(NAME Layering.sourceTreeAndLinks
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layering.py ${PROJECT_SOURCE_DIR} ${layering_links})
add_test(NAME Layering.checkerCatchesViolations
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layering_test.py)
set_tests_properties(Layering.sourceTreeAndLinks Layering.checkerCatchesViolations PROPERTIES LABELS unit TIMEOUT 120)
