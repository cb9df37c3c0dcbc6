# x86-64 Windows, cross-built on Linux: the program imports only system
# DLLs (KERNEL32 and the universal C runtime) and the CUDA runtime DLL,
# which ships beside it. Nothing built for Windows runs at configure time;
# the tests run the programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DEVICE_SURVEY_ZIG_TARGET x86_64-windows-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/zig.cmake")
set(CMAKE_DLLTOOL "${DEVICE_SURVEY_ZIG_DLLTOOL}" CACHE FILEPATH "zig dlltool")
