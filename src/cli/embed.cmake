# Embeds text files in a program at build time, byte for byte.
#
#   velmor_embed_files(OUTPUT <file.cc> HEADER <include> NAMESPACE <ns> FILES <file>...)
#
# adds a build step that writes <file.cc>: for each file a `const std::string_view` named "k"
# and the file's name in upper camel case (complete.bash gives kCompleteBash, root_help.txt
# gives kRootHelpTxt), in namespace <ns>, holding the file's bytes. <include> is the header
# that declares them; the generated source includes it so that the two cannot disagree. The
# step runs again whenever one of the files changes. Add <file.cc> to a target's sources.
#
# Run as a script (cmake -P) this file does the writing; the step above calls it that way.

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" files "${FILES}")
  set(body "")
  foreach(file IN LISTS files)
    get_filename_component(base "${file}" NAME)
    string(REGEX REPLACE "[^A-Za-z0-9]+" ";" parts "${base}")
    set(name "k")
    foreach(part IN LISTS parts)
      string(SUBSTRING "${part}" 0 1 first)
      string(SUBSTRING "${part}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      string(APPEND name "${first}${rest}")
    endforeach()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    # Sixteen bytes a line, each as a character literal.
    string(REGEX REPLACE "(................................)" "\\1\n    " hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body
      "\n// ${base}\n"
      "constexpr char ${name}Bytes[] = {\n    ${bytes}'\\0'};\n"
      "constinit const std::string_view ${name}(${name}Bytes, ${size});\n")
  endforeach()
  file(WRITE "${OUTPUT}"
    "// Written by the build from the files named below; edit those, not this.\n"
    "#include \"${HEADER}\"\n\n"
    "#include <string_view>\n\n"
    "namespace ${NAMESPACE} {\n"
    "${body}"
    "\n}  // namespace ${NAMESPACE}\n")
  return()
endif()

set(VELMOR_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "The script behind velmor_embed_files")

function(velmor_embed_files)
  cmake_parse_arguments(E "" "OUTPUT;HEADER;NAMESPACE" "FILES" ${ARGN})
  set(files "")
  foreach(file IN LISTS E_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
  endforeach()
  string(REPLACE ";" "|" joined "${files}")
  add_custom_command(
    OUTPUT "${E_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${E_OUTPUT}" "-DHEADER=${E_HEADER}" "-DNAMESPACE=${E_NAMESPACE}"
            "-DFILES=${joined}" -P "${VELMOR_EMBED_SCRIPT}"
    DEPENDS ${files} "${VELMOR_EMBED_SCRIPT}"
    COMMENT "Embedding ${E_FILES}"
    VERBATIM)
endfunction()
