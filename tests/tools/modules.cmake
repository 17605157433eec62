# Modules the tools tests assemble with the macro package, and the sources it must refuse.

set(KORVANTE_TEST_MODULES "${CMAKE_BINARY_DIR}/test-modules")
set(test_module_targets)

# name: output file (in test-modules/) and source (in tools/modules/)
set(test_modules
    "FORMS.OLY statement_forms.asm"
    "instructions.bin instructions.asm"
    "screen/ADSTART.OLY runs/screen.asm"
    "trap/ADSTART.OLY runs/trap.asm"
    "chain/ADSTART.OLY runs/chain_start.asm"
    "chain/PART.OLY runs/chain_part.asm"
    "chain/SECOND.OLY runs/chain_second.asm"
    "report/ADSTART.OLY runs/report_start.asm"
    "report/BROKEN.OLY runs/report_broken.asm"
    "textfiles/ADSTART.OLY runs/text_files.asm"
    "durable/ADSTART.OLY runs/durable_writes.asm"
    "crash/ADSTART.OLY runs/crash_workload.asm"
    "crash-open/ADSTART.OLY runs/crash_open.asm"
    "crash-create/ADSTART.OLY runs/crash_create.asm"
    "keyfiles/ADSTART.OLY runs/key_files.asm"
    "desk-appends/ADSTART.OLY runs/desk_appends.asm")
foreach(entry ${test_modules})
  separate_arguments(parts UNIX_COMMAND "${entry}")
  list(GET parts 0 output)
  list(GET parts 1 source)
  string(MAKE_C_IDENTIFIER "test_module_${output}" target)
  korvante_add_module(TARGET ${target} SOURCE tools/modules/${source}
                      OUTPUT ${KORVANTE_TEST_MODULES}/${output})
  if(KORVANTE_NASM)
    list(APPEND test_module_targets ${target})
  endif()
endforeach()

# Each refused source names, in its first line ("; expect: ..."), what NASM must report.
if(KORVANTE_NASM)
  file(GLOB refused CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/modules/refused/*.asm)
  foreach(source ${refused})
    file(READ ${source} head LIMIT 400)
    string(REGEX MATCH "^; expect: ([^\n]*)" first_line "${head}")
    set(expected "${CMAKE_MATCH_1}")
    if(expected STREQUAL "")
      message(FATAL_ERROR "${source}: the first line must say what NASM reports (; expect: ...)")
    endif()
    get_filename_component(name ${source} NAME_WE)
    # NASM deletes its output file when the assembly fails, so it gets one of its own
    # (never /dev/null).
    add_test(NAME module_macros_refuse_${name}
             COMMAND ${KORVANTE_NASM} -f bin -I${KORVANTE_OLY_DIR}/
                     -o ${CMAKE_CURRENT_BINARY_DIR}/refused-${name}.oly ${source})
    set_tests_properties(module_macros_refuse_${name} PROPERTIES
                         PASS_REGULAR_EXPRESSION "${expected}")
  endforeach()
endif()
