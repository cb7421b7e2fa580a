# Builds text files into a library as byte arrays of their exact length (no terminating NUL),
# regenerated whenever the file changes.
#
#   orvel6_embed_text(<target> <symbol> <file>)
#
# defines, in namespace orvel6::embedded, `extern const unsigned char <symbol>[]` and
# `extern const std::size_t <symbol>Size`. Run as a script (cmake -P) it writes one such
# source file; that is how the build step below uses it.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Sixteen bytes a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  if(size EQUAL 0)
    # A zero-length array is not C++: an empty file gets one unused byte and size 0.
    set(bytes "0x00,")
  endif()
  file(WRITE "${EMBED_OUTPUT}.tmp"
    "// Generated from ${EMBED_INPUT}; do not edit.\n"
    "#include <cstddef>\n"
    "namespace orvel6::embedded {\n"
    "extern const unsigned char ${EMBED_SYMBOL}[];\n"
    "extern const std::size_t ${EMBED_SYMBOL}Size;\n"
    "const unsigned char ${EMBED_SYMBOL}[] = {\n${bytes}\n};\n"
    "const std::size_t ${EMBED_SYMBOL}Size = ${size};\n"
    "}  // namespace orvel6::embedded\n")
  file(RENAME "${EMBED_OUTPUT}.tmp" "${EMBED_OUTPUT}")
  return()
endif()

set(ORVEL6_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(orvel6_embed_text target symbol file)
  get_filename_component(input ${file} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${input} -DEMBED_OUTPUT=${output} -DEMBED_SYMBOL=${symbol}
            -P ${ORVEL6_EMBED_TEXT_SCRIPT}
    DEPENDS ${input} ${ORVEL6_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
