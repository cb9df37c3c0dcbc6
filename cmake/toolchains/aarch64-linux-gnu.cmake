# 64-bit Arm Linux servers (SBSA: Grace Hopper, Grace Blackwell), glibc
# DEVICE_SURVEY_GLIBC_BASELINE and later (the preset sets it), cross-built
# on x86-64. Configure checks and tests run under qemu's user-mode
# emulator, with Debian's libc6-arm64-cross as the loader's root; the
# packages are stripped with binutils for aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DEVICE_SURVEY_ZIG_ARCH aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/zig.cmake")

find_program(DEVICE_SURVEY_QEMU qemu-aarch64-static)
if(NOT DEVICE_SURVEY_QEMU OR NOT EXISTS /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1)
  message(FATAL_ERROR "device-survey: the aarch64 build runs its checks under qemu: "
                      "Debian: apt-get install qemu-user-static libc6-arm64-cross")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${DEVICE_SURVEY_QEMU};-L;/usr/aarch64-linux-gnu")

find_program(CMAKE_STRIP aarch64-linux-gnu-strip)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "device-survey: the aarch64 packages need aarch64-linux-gnu-strip: "
                      "Debian: apt-get install binutils-aarch64-linux-gnu")
endif()
