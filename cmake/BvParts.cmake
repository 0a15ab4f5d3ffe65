# The parts that `brimvale-pack build` puts into setups: the launcher and the utility library,
# stripped, each with its debug information in a file beside it that a debuglink names (for crash
# analysis), and the Java kit's jar. They are made in <build>/share/brimvale, where the tool finds
# them from the build tree, and `cmake --install` puts them in <prefix>/share/brimvale.
# Instrumented builds (sanitizers, fuzzing) make no parts.
if(BV_SANITIZE OR BV_FUZZ)
  return()
endif()

set(BV_PARTS_DIR ${CMAKE_BINARY_DIR}/share/brimvale)
set(_bv_parts)

# <name>: the stripped copy of `target`'s file; <name>.debug: its debug information.
function(bv_release_part target name)
  set(out ${BV_PARTS_DIR}/${name})
  add_custom_command(OUTPUT ${out} ${out}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_PARTS_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${out}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${out}.debug
            $<TARGET_FILE:${target}> ${out}
    DEPENDS ${target}
    WORKING_DIRECTORY ${BV_PARTS_DIR}
    COMMENT "Release part ${name}")
  list(APPEND _bv_parts ${out} ${out}.debug)
  set(_bv_parts ${_bv_parts} PARENT_SCOPE)
endfunction()

bv_release_part(brimvale-launcher brimvale-launcher${CMAKE_EXECUTABLE_SUFFIX})
if(WIN32)
  bv_release_part(bvutils bvutils_win64.dll)
else()
  bv_release_part(bvutils bvutils_linux64.so)
  add_custom_command(OUTPUT ${BV_PARTS_DIR}/brimvale-kit.jar
    COMMAND ${CMAKE_COMMAND} -E copy ${BV_KIT_JAR} ${BV_PARTS_DIR}/brimvale-kit.jar
    DEPENDS ${BV_KIT_JAR} brimvale_kit
    COMMENT "Release part brimvale-kit.jar")
  list(APPEND _bv_parts ${BV_PARTS_DIR}/brimvale-kit.jar)
  add_custom_command(OUTPUT ${BV_PARTS_DIR}/brimvale-kit.classlist
    COMMAND ${CMAKE_COMMAND} -E copy ${BV_KIT_CLASSLIST} ${BV_PARTS_DIR}/brimvale-kit.classlist
    DEPENDS ${BV_KIT_CLASSLIST} brimvale_kit
    COMMENT "Release part brimvale-kit.classlist")
  list(APPEND _bv_parts ${BV_PARTS_DIR}/brimvale-kit.classlist)
endif()
add_custom_target(release_parts ALL DEPENDS ${_bv_parts})
install(DIRECTORY ${BV_PARTS_DIR}/ DESTINATION share/brimvale)
