# Third-party libraries: Debian's -dev packages for the native build, static MinGW builds of the
# same Debian sources (made by scripts/build-mingw-deps) for the Windows build.
set(BV_GTEST_SOURCE /usr/src/googletest CACHE PATH "Debian's GoogleTest sources")

if(WIN32)
  if(DEFINED ENV{BV_DEPS_ROOT})
    set(_bv_deps_default $ENV{BV_DEPS_ROOT}/mingw64)
  else()
    set(_bv_deps_default /var/cache/brimvale-deps/mingw64)
  endif()
  set(BV_MINGW_DEPS ${_bv_deps_default} CACHE PATH "Static MinGW builds of libtomcrypt, libtommath, liblzma, nettle")
  foreach(_lib tommath tomcrypt lzma nettle)
    if(NOT EXISTS ${BV_MINGW_DEPS}/lib/lib${_lib}.a)
      message(FATAL_ERROR "${BV_MINGW_DEPS}/lib/lib${_lib}.a is missing: run scripts/bootstrap")
    endif()
    add_library(bv_dep_${_lib} STATIC IMPORTED GLOBAL)
    set_target_properties(bv_dep_${_lib} PROPERTIES
      IMPORTED_LOCATION ${BV_MINGW_DEPS}/lib/lib${_lib}.a
      INTERFACE_INCLUDE_DIRECTORIES ${BV_MINGW_DEPS}/include)
  endforeach()
  add_library(bv_crypto INTERFACE)
  target_link_libraries(bv_crypto INTERFACE bv_dep_tomcrypt bv_dep_tommath)
  target_compile_definitions(bv_crypto INTERFACE LTM_DESC)
  add_library(bv_lzma INTERFACE)
  target_link_libraries(bv_lzma INTERFACE bv_dep_lzma)
  target_compile_definitions(bv_lzma INTERFACE LZMA_API_STATIC)
  add_library(bv_nettle INTERFACE)
  target_link_libraries(bv_nettle INTERFACE bv_dep_nettle)
else()
  # Debian's static archives of the same packages: a Linux setup then needs no more of the end
  # user's machine than the C and C++ runtimes (libcurl and libproxy are loaded when a download
  # needs them), and its start maps no shared object for these. The headers come from pkg-config.
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  foreach(_dep tomcrypt:libtomcrypt tommath:libtommath lzma:liblzma nettle:nettle)
    string(REPLACE ":" ";" _dep ${_dep})
    list(GET _dep 0 _lib)
    list(GET _dep 1 _module)
    string(TOUPPER ${_lib} _var)
    pkg_check_modules(${_var} REQUIRED ${_module})
    find_library(BV_STATIC_${_var} NAMES lib${_lib}.a HINTS ${${_var}_LIBRARY_DIRS})
    if(NOT BV_STATIC_${_var})
      message(FATAL_ERROR "lib${_lib}.a is missing: run scripts/bootstrap (${_module} -dev package)")
    endif()
    add_library(bv_dep_${_lib} STATIC IMPORTED GLOBAL)
    set_target_properties(bv_dep_${_lib} PROPERTIES
      IMPORTED_LOCATION ${BV_STATIC_${_var}}
      INTERFACE_INCLUDE_DIRECTORIES "${${_var}_INCLUDE_DIRS}")
  endforeach()
  set_target_properties(bv_dep_lzma PROPERTIES INTERFACE_LINK_LIBRARIES Threads::Threads)
  add_library(bv_crypto INTERFACE)
  target_link_libraries(bv_crypto INTERFACE bv_dep_tomcrypt bv_dep_tommath)
  target_compile_definitions(bv_crypto INTERFACE LTM_DESC)
  add_library(bv_lzma INTERFACE)
  target_link_libraries(bv_lzma INTERFACE bv_dep_lzma)
  # The digest's SHA-256 (a fat build on Debian's amd64: it uses the SHA extensions where the
  # CPU has them).
  add_library(bv_nettle INTERFACE)
  target_link_libraries(bv_nettle INTERFACE bv_dep_nettle)
endif()

# Debian's JDK: jni.h for the in-process launch, javac and jar for the Java stand-ins, and (Linux)
# the runtime that the tests and the benchmark start. Found from javac on the build host's PATH.
find_program(BV_JAVAC javac)
if(NOT BV_JAVAC)
  message(FATAL_ERROR "javac is missing: run scripts/bootstrap (openjdk-17-jdk-headless)")
endif()
get_filename_component(_bv_javac_real ${BV_JAVAC} REALPATH)
get_filename_component(_bv_jdk_bin ${_bv_javac_real} DIRECTORY)
get_filename_component(_bv_jdk ${_bv_jdk_bin} DIRECTORY)
set(BV_JDK_HOME ${_bv_jdk} CACHE PATH "The JDK whose jni.h, javac and runtime the build uses")
if(NOT EXISTS ${BV_JDK_HOME}/include/jni.h)
  message(FATAL_ERROR "${BV_JDK_HOME}/include/jni.h is missing: set BV_JDK_HOME to a JDK")
endif()
