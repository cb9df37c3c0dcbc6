# x86-64 Linux, glibc DEVICE_SURVEY_GLIBC_BASELINE and later (the preset
# sets it). Built on an x86-64 machine the binary runs here too, so this is
# not a cross build: configure checks and tests run natively.
set(DEVICE_SURVEY_ZIG_ARCH x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/zig.cmake")
