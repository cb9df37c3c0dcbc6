# x86-64 Linux, glibc 2.17 and later. Built on an x86-64 machine the
# binary runs here too, so this is not a cross build: configure checks and
# tests run natively.
set(DEVICE_SURVEY_ZIG_TARGET x86_64-linux-gnu.2.17)
include("${CMAKE_CURRENT_LIST_DIR}/zig.cmake")
