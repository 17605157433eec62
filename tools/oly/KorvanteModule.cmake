# korvante_add_module(TARGET name SOURCE file.asm OUTPUT dir/NAME.OLY [INCLUDES dir...])
#
# Assembles one module with NASM at build time: one `nasm -f bin` run writes the whole
# module file. SOURCE is relative to the calling CMakeLists.txt's folder, OUTPUT to its
# build folder. The module is rebuilt when its source, a file it includes or the macro
# package changes. Without NASM the module is not built and KORVANTE_NASM is false, so
# that callers (tests) can say why.

find_program(KORVANTE_NASM nasm)
if(NOT KORVANTE_NASM)
  message(STATUS "nasm not found: modules written with tools/oly are not built (scripts/install-deps installs it)")
endif()

set(KORVANTE_OLY_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "The module macro package")

function(korvante_add_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;SOURCE;OUTPUT" "INCLUDES")
  if(NOT arg_TARGET OR NOT arg_SOURCE OR NOT arg_OUTPUT)
    message(FATAL_ERROR "korvante_add_module needs TARGET, SOURCE and OUTPUT")
  endif()
  if(NOT KORVANTE_NASM)
    return()
  endif()
  get_filename_component(source "${arg_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(source_dir "${source}" DIRECTORY)
  get_filename_component(output_dir "${output}" DIRECTORY)
  # NASM 2.16's -MD names only the source itself, not the files it includes, so the
  # includes of every folder searched are dependencies as well.
  file(GLOB macros CONFIGURE_DEPENDS "${KORVANTE_OLY_DIR}/*.inc" "${source_dir}/*.inc")
  set(include_flags "-I${KORVANTE_OLY_DIR}/" "-I${source_dir}/")
  foreach(dir ${arg_INCLUDES})
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND include_flags "-I${dir}/")
    file(GLOB dir_includes CONFIGURE_DEPENDS "${dir}/*.inc")
    list(APPEND macros ${dir_includes})
  endforeach()
  set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.d")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${KORVANTE_NASM}" -f bin -Werror ${include_flags} -MD "${depfile}" -MT "${output}"
            -o "${output}" "${source}"
    DEPENDS "${source}" ${macros}
    DEPFILE "${depfile}"
    COMMENT "Assembling module ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS "${output}")
endfunction()
