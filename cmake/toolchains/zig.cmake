# The release toolchain: zig's clang with its own libc++ linked statically,
# linking against glibc's versioned stubs for ARCH-linux-gnu.GLIBC, so the
# binary needs no symbol version newer than that glibc. Included by the
# target's own toolchain file, which sets DEVICE_SURVEY_ZIG_ARCH (Linux,
# with DEVICE_SURVEY_GLIBC_BASELINE from the preset) or
# DEVICE_SURVEY_ZIG_TARGET.
#
# The pinned zig (tools/inputs.lock) is unpacked once into
# DEVICE_SURVEY_TOOLCHAIN_DIR, with wrappers that CMake can name as its
# compilers; it is that zig whose version is checked.
# The version the lock pins for the role zig.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../tools/inputs.lock" _zig_pin REGEX "^zig +pypi +ziglang==")
string(REGEX REPLACE "^zig +pypi +ziglang==([^ ]+) .*" "\\1" DEVICE_SURVEY_ZIG_VERSION "${_zig_pin}")

# try_compile projects read this file again with none of the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEVICE_SURVEY_GLIBC_BASELINE DEVICE_SURVEY_TOOLCHAIN_DIR)
if(NOT DEVICE_SURVEY_TOOLCHAIN_DIR)
  set(DEVICE_SURVEY_TOOLCHAIN_DIR "${CMAKE_BINARY_DIR}/toolchain" CACHE PATH "Where the pinned release toolchain is unpacked")
endif()

if(NOT DEVICE_SURVEY_ZIG_TARGET)
  if(NOT DEVICE_SURVEY_GLIBC_BASELINE MATCHES "^2\\.[0-9]+$")
    message(FATAL_ERROR "device-survey: a Linux release target needs DEVICE_SURVEY_GLIBC_BASELINE (2.17, say), "
                        "not '${DEVICE_SURVEY_GLIBC_BASELINE}'")
  endif()
  set(DEVICE_SURVEY_ZIG_TARGET "${DEVICE_SURVEY_ZIG_ARCH}-linux-gnu.${DEVICE_SURVEY_GLIBC_BASELINE}")
endif()

set(_zig_home "${DEVICE_SURVEY_TOOLCHAIN_DIR}/zig-${DEVICE_SURVEY_ZIG_VERSION}")
# The zig a build used, and where, as make release's .buildinfo names it
# (read from the build's CMakeCache.txt).
set(DEVICE_SURVEY_ZIG_USED "${DEVICE_SURVEY_ZIG_VERSION}" CACHE INTERNAL "The release toolchain's zig version")
set(DEVICE_SURVEY_ZIG_HOME "${_zig_home}" CACHE INTERNAL "The unpacked release toolchain")
set(_zig "${_zig_home}/ziglang/zig")
# zig's compile cache (the C libraries, libc++ and libunwind it builds once
# for each target) is beside the unpacked toolchain. A second checkout
# that only rebuilds to compare (release/rebuild-and-compare.sh) names the
# first one's build root in DEVICE_SURVEY_ZIG_CACHE_FROM and uses that
# root's cache of the same build folder, instead of building them again.
get_filename_component(_build_name "${CMAKE_BINARY_DIR}" NAME)
if(DEFINED ENV{DEVICE_SURVEY_ZIG_CACHE_FROM} AND NOT CMAKE_IN_TRY_COMPILE)
  set(_zig_cache "$ENV{DEVICE_SURVEY_ZIG_CACHE_FROM}/${_build_name}/toolchain/zig-${DEVICE_SURVEY_ZIG_VERSION}/cache")
else()
  set(_zig_cache "${_zig_home}/cache")
endif()
# Asked for at every configure of the project, so that the record of a
# release's inputs names it; it is unpacked once.
if(NOT CMAKE_IN_TRY_COMPILE OR NOT EXISTS "${_zig_home}/bin/c++")
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../../tools/fetch.sh" zig
    OUTPUT_VARIABLE _zig_wheel OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "device-survey: cannot fetch the release toolchain, zig ${DEVICE_SURVEY_ZIG_VERSION}")
  endif()
endif()
if(NOT EXISTS "${_zig_home}/bin/c++")
  file(REMOVE_RECURSE "${_zig_home}")
  file(MAKE_DIRECTORY "${_zig_home}/bin")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${_zig_wheel}"
    WORKING_DIRECTORY "${_zig_home}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "device-survey: cannot unpack ${_zig_wheel}")
  endif()
  # A wheel's zip entries need not carry the run bit.
  file(CHMOD "${_zig}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # zig's cache of what it builds for a target (libc++, the glibc stubs)
  # beside it, not in the user's home: each unpacked toolchain has its own.
  foreach(_tool cc c++ ar ranlib dlltool)
    file(WRITE "${_zig_home}/bin/${_tool}"
      "#!/bin/sh\nZIG_GLOBAL_CACHE_DIR=\"${_zig_cache}\" exec \"${_zig}\" ${_tool} \"$@\"\n")
    file(CHMOD "${_zig_home}/bin/${_tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

execute_process(COMMAND "${_zig}" version
  OUTPUT_VARIABLE _zig_version OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _zig_status ERROR_QUIET)
if(NOT _zig_status EQUAL 0 OR NOT _zig_version VERSION_EQUAL DEVICE_SURVEY_ZIG_VERSION)
  message(FATAL_ERROR "device-survey: the release toolchain is zig ${DEVICE_SURVEY_ZIG_VERSION}; "
                      "${_zig} says '${_zig_version}' (status ${_zig_status}): remove ${_zig_home} to unpack it again")
endif()

set(CMAKE_C_COMPILER "${_zig_home}/bin/cc")
set(CMAKE_CXX_COMPILER "${_zig_home}/bin/c++")
set(CMAKE_AR "${_zig_home}/bin/ar" CACHE FILEPATH "zig ar")
set(CMAKE_RANLIB "${_zig_home}/bin/ranlib" CACHE FILEPATH "zig ranlib")
set(DEVICE_SURVEY_ZIG_DLLTOOL "${_zig_home}/bin/dlltool")
set(CMAKE_C_COMPILER_TARGET "${DEVICE_SURVEY_ZIG_TARGET}")
set(CMAKE_CXX_COMPILER_TARGET "${DEVICE_SURVEY_ZIG_TARGET}")
