# Shared helpers of the build.

# Warnings for our own code.
function(orvel6_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                         $<$<BOOL:${ORVEL6_WERROR}>:-Werror>)
endfunction()

# One static library per subsystem folder: every .cpp in the folder but those named after
# EXCLUDE, headers found as "folder/x.h".
function(orvel6_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orvel6_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY ORVEL6_LIBRARIES ${name})
endfunction()

# Every subsystem library defined so far, in the order the folders were added.
function(orvel6_built_libraries out)
  get_property(libs GLOBAL PROPERTY ORVEL6_LIBRARIES)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
