# The release toolchain: zig's clang with its own libc++ linked statically,
# linking against glibc's versioned stubs for DEVICE_SURVEY_ZIG_TARGET
# (ARCH-linux-gnu.GLIBC), so the binary needs no symbol version newer than
# that glibc. Included by the target's own toolchain file.
set(DEVICE_SURVEY_ZIG_VERSION 0.17.1)

execute_process(COMMAND python3 -m ziglang version
  OUTPUT_VARIABLE _zig_version OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _zig_status ERROR_QUIET)
if(NOT _zig_status EQUAL 0)
  message(FATAL_ERROR "device-survey: the release toolchain needs zig from PyPI: "
                      "python3 -m pip install ziglang==${DEVICE_SURVEY_ZIG_VERSION}")
endif()
if(NOT _zig_version VERSION_EQUAL DEVICE_SURVEY_ZIG_VERSION)
  message(FATAL_ERROR "device-survey: the release toolchain is zig ${DEVICE_SURVEY_ZIG_VERSION}, "
                      "found ${_zig_version}: python3 -m pip install ziglang==${DEVICE_SURVEY_ZIG_VERSION}")
endif()

set(CMAKE_C_COMPILER "${CMAKE_CURRENT_LIST_DIR}/../zig/cc")
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/../zig/c++")
set(CMAKE_AR "${CMAKE_CURRENT_LIST_DIR}/../zig/ar" CACHE FILEPATH "zig ar")
set(CMAKE_RANLIB "${CMAKE_CURRENT_LIST_DIR}/../zig/ranlib" CACHE FILEPATH "zig ranlib")
set(CMAKE_C_COMPILER_TARGET "${DEVICE_SURVEY_ZIG_TARGET}")
set(CMAKE_CXX_COMPILER_TARGET "${DEVICE_SURVEY_ZIG_TARGET}")
