# bv_add_subsystem(NAME DEPS ...): one static library per src/<NAME> folder. Portable sources are
# <name>.cpp; OS-specific ones are <name>_win32.cpp / <name>_posix.cpp and only the target's own
# kind is compiled.
function(bv_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${BV_PLATFORM}/*.cpp)
  set(_sources "")
  foreach(_f IN LISTS _all)
    get_filename_component(_n ${_f} NAME_WE)
    if(BV_PLATFORM STREQUAL "win32" AND _n MATCHES "_posix$")
      continue()
    endif()
    if(BV_PLATFORM STREQUAL "posix" AND _n MATCHES "_win32$")
      continue()
    endif()
    list(APPEND _sources ${_f})
  endforeach()
  if(NOT _sources)
    # A folder that has only headers so far still yields a linkable library.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/bv_${name}_empty.cpp)
    file(WRITE ${_empty} "")
    list(APPEND _sources ${_empty})
  endif()
  add_library(bv_${name} STATIC ${_sources})
  target_include_directories(bv_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(bv_${name} PUBLIC ${ARG_DEPS})
endfunction()

# A path that a program under test can open: Wine reads Unix paths as relative Windows paths,
# so the Windows build hands its programs Z:-drive paths.
function(bv_native_path out path)
  if(WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()
