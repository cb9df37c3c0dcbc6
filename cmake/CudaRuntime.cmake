# Finds the CUDA runtime: its header and its static or shared library.
#
# Input:  DEVICE_SURVEY_RUNTIME_MODE (static, shared, or empty for the
#         default), DEVICE_SURVEY_RUNTIME_TREE (optional: a tree of
#         tools/runtime-tree.sh, assembled under DEVICE_SURVEY_TREES_DIR
#         as needed and used as CUDAToolkit_ROOT), CUDAToolkit_ROOT
#         (optional: a toolkit, a tree of the runtime's wheels with
#         include/ and lib/ but no nvcc, or a distribution's /usr with
#         include/ and its multiarch lib/TRIPLET/), DEVICE_SURVEY_OFFLINE
#         (download nothing: trees from the download cache alone, and no
#         runtime wheels where no runtime is found).
# Output: DEVICE_SURVEY_RUNTIME_MODE set to the mode in force (static,
#         shared or standin), DEVICE_SURVEY_CUDA_RELEASE (the header's
#         release, N.M),
#         DEVICE_SURVEY_DRIVER_BRANCH (the driver branch that first serves
#         it, R580 say), DEVICE_SURVEY_DRIVER_MINIMUM (the oldest driver
#         release the runtime starts with, as the driver API spells it:
#         12000 is 12.0), DEVICE_SURVEY_CUDA_INCLUDE_DIRS, DEVICE_SURVEY_STUB_DIRS,
#         DEVICE_SURVEY_CUDART_DLL and DEVICE_SURVEY_CUDART_LICENSE
#         (Windows: the DLL the program ships with, and the licence it is
#         redistributed under), and the target device_survey_cudart, the
#         library to link.
# Stops the configure when the header's release and the library's differ:
# the record layout the code is compiled for must be the one it reads.

# Assembles the runtime tree TREE of tools/runtime-tree.sh in DIR (once:
# the script keeps a tree it has made), or stops the configure with WHY,
# the script's status and any further text given.
function(_device_survey_assemble_tree tree dir why)
  set(_offline "")
  if(DEVICE_SURVEY_OFFLINE)
    set(_offline FETCH_OFFLINE=1)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${_offline} "${PROJECT_SOURCE_DIR}/tools/runtime-tree.sh" "${tree}" "${dir}"
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    string(CONCAT _more ${ARGN})
    message(FATAL_ERROR "device-survey: ${why} (tools/runtime-tree.sh ${tree}, status ${_status})${_more}")
  endif()
endfunction()

if(DEVICE_SURVEY_RUNTIME_TREE)
  set(CUDAToolkit_ROOT "${DEVICE_SURVEY_TREES_DIR}/${DEVICE_SURVEY_RUNTIME_TREE}")
  _device_survey_assemble_tree("${DEVICE_SURVEY_RUNTIME_TREE}" "${CUDAToolkit_ROOT}"
    "cannot assemble the runtime tree ${DEVICE_SURVEY_RUNTIME_TREE}")
endif()

set(_root "${CUDAToolkit_ROOT}")
if(NOT _root AND DEFINED ENV{CUDAToolkit_ROOT})
  set(_root "$ENV{CUDAToolkit_ROOT}")
endif()

# What was found under another root is not this one's: a build folder
# reconfigured with another toolkit or tree looks again.
if(DEFINED CACHE{_DEVICE_SURVEY_FOUND_UNDER} AND NOT "${_DEVICE_SURVEY_FOUND_UNDER}" STREQUAL "${_root}")
  message(STATUS "device-survey: the CUDA root changed from '${_DEVICE_SURVEY_FOUND_UNDER}' to '${_root}'; finding the runtime again")
  get_cmake_property(_cached CACHE_VARIABLES)
  foreach(_var IN LISTS _cached)
    if(_var MATCHES "^(DEVICE_SURVEY_CUDART_(STATIC|SHARED)_LIBRARY|CUDA_CUDART|CUDA_.*_LIBRARY|CUDAToolkit_(NVCC_EXECUTABLE|BIN_DIR|INCLUDE_DIR|CUPTI_INCLUDE_DIR|SENTINEL_FILE))$")
      unset(${_var} CACHE)
    endif()
  endforeach()
endif()
set(_DEVICE_SURVEY_FOUND_UNDER "${_root}" CACHE INTERNAL "The CUDA root the cached runtime was found under")

# FindCUDAToolkit needs nvcc (or a version.txt) under the root; without it
# it falls back to the nvcc on PATH and mixes that toolkit's header with the
# root's libraries. A root with no nvcc is taken as a runtime tree instead.
if(_root AND NOT EXISTS "${_root}/bin/nvcc" AND NOT EXISTS "${_root}/version.txt")
  set(CUDAToolkit_FOUND FALSE)
else()
  find_package(CUDAToolkit)
endif()

# No toolkit: the runtime's official wheels, each checked against its pin,
# assembled into this build folder once and then taken as any runtime
# tree; its static library makes the same self-contained program a toolkit
# would.
if(NOT _root AND NOT CUDAToolkit_FOUND AND DEVICE_SURVEY_OFFLINE)
  message(FATAL_ERROR "device-survey: no CUDA toolkit found, and this build is offline (DEVICE_SURVEY_OFFLINE or "
    "FETCHCONTENT_FULLY_DISCONNECTED), so the CUDA runtime's wheels are not downloaded. Either install a runtime and "
    "name it: Debian/Ubuntu: apt install nvidia-cuda-dev, then -DCUDAToolkit_ROOT=/usr -DDEVICE_SURVEY_RUNTIME=shared; "
    "a toolkit elsewhere: -DCUDAToolkit_ROOT=DIR, or nvcc on PATH. Or build the stand-in runtime, "
    "which reports no device (-DDEVICE_SURVEY_RUNTIME=standin).")
endif()
if(NOT _root AND NOT CUDAToolkit_FOUND)
  set(_root "${CMAKE_BINARY_DIR}/cuda-runtime-12.9")
  message(STATUS "device-survey: no CUDA toolkit found; building with the CUDA runtime 12.9 from its official wheels, in ${_root}")
  _device_survey_assemble_tree(12 "${_root}"
    "no CUDA toolkit found, and the CUDA runtime 12.9 could not be downloaded"
    ". Either build with a toolkit (-DCUDAToolkit_ROOT=DIR, or nvcc on PATH), or build the stand-in runtime, "
    "which reports no device (-DDEVICE_SURVEY_RUNTIME=standin).")
endif()

set(DEVICE_SURVEY_CUDA_INCLUDE_DIRS "")
set(_libdirs "")
if(CUDAToolkit_FOUND)
  set(DEVICE_SURVEY_CUDA_INCLUDE_DIRS ${CUDAToolkit_INCLUDE_DIRS})
  set(_libdirs ${CUDAToolkit_LIBRARY_DIR})
  set(DEVICE_SURVEY_STUB_DIRS ${CUDAToolkit_LIBRARY_DIR}/stubs ${CUDAToolkit_TARGET_DIR}/lib/stubs)
elseif(_root AND EXISTS "${_root}/include/cuda_runtime_api.h")
  # A tree with the runtime and no nvcc, as the official wheels make it.
  # A distribution's runtime (Debian's nvidia-cuda-dev, under /usr) keeps
  # its libraries in the multiarch folder.
  message(STATUS "device-survey: using the CUDA runtime tree in ${_root}")
  set(DEVICE_SURVEY_CUDA_INCLUDE_DIRS "${_root}/include")
  set(_libdirs "${_root}/lib" "${_root}/lib64")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    list(PREPEND _libdirs "${_root}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  set(DEVICE_SURVEY_STUB_DIRS "")
  foreach(_dir IN LISTS _libdirs)
    list(APPEND DEVICE_SURVEY_STUB_DIRS "${_dir}/stubs")
  endforeach()
endif()

if(NOT DEVICE_SURVEY_CUDA_INCLUDE_DIRS)
  message(FATAL_ERROR "device-survey: CUDAToolkit_ROOT=${_root} holds no CUDA runtime (include/cuda_runtime_api.h)")
endif()

find_library(DEVICE_SURVEY_CUDART_STATIC_LIBRARY cudart_static PATHS ${_libdirs} NO_DEFAULT_PATH)
find_library(DEVICE_SURVEY_CUDART_SHARED_LIBRARY cudart PATHS ${_libdirs} NO_DEFAULT_PATH)
if(NOT DEVICE_SURVEY_CUDART_SHARED_LIBRARY)
  # The wheels carry only the versioned name, libcudart.so.N.
  foreach(_dir IN LISTS _libdirs)
    file(GLOB _versioned "${_dir}/libcudart.so.[0-9]*")
    if(_versioned)
      list(SORT _versioned)
      list(GET _versioned 0 _first)
      set(DEVICE_SURVEY_CUDART_SHARED_LIBRARY "${_first}" CACHE FILEPATH "The shared CUDA runtime" FORCE)
      break()
    endif()
  endforeach()
endif()

if(WIN32)
  # The Windows runtime is bin/cudart64_NNN.dll. Its wheel brings no import
  # library, so one is made from the entry points the tool calls.
  file(GLOB _dlls "${_root}/bin/cudart64_*.dll")
  if(NOT _dlls)
    message(FATAL_ERROR "device-survey: no bin/cudart64_*.dll in ${_root}")
  endif()
  list(GET _dlls 0 DEVICE_SURVEY_CUDART_DLL)
  get_filename_component(_dll_name "${DEVICE_SURVEY_CUDART_DLL}" NAME)
  set(DEVICE_SURVEY_CUDART_DLL_NAME "${_dll_name}")
  set(_import "${CMAKE_BINARY_DIR}/cudart-import/libcudart.dll.a")
  add_custom_command(OUTPUT "${_import}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/cudart-import"
    COMMAND "${CMAKE_DLLTOOL}" -m i386:x86-64 -D "${_dll_name}"
            -d "${CMAKE_CURRENT_LIST_DIR}/cudart.def" -l "${_import}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/cudart.def"
    COMMENT "Import library for ${_dll_name}")
  add_custom_target(device_survey_cudart_import DEPENDS "${_import}")
  set(DEVICE_SURVEY_CUDART_SHARED_LIBRARY "${_import}" CACHE FILEPATH "The shared CUDA runtime" FORCE)
  set(DEVICE_SURVEY_CUDART_LICENSE "${_root}/License.txt")
endif()

if(DEVICE_SURVEY_RUNTIME_MODE STREQUAL "")
  if(DEVICE_SURVEY_CUDART_STATIC_LIBRARY)
    set(DEVICE_SURVEY_RUNTIME_MODE static)
  else()
    message(STATUS "device-survey: no static CUDA runtime (libcudart_static.a) here; linking the shared one")
    set(DEVICE_SURVEY_RUNTIME_MODE shared)
  endif()
endif()

if(DEVICE_SURVEY_RUNTIME_MODE STREQUAL "static")
  if(NOT DEVICE_SURVEY_CUDART_STATIC_LIBRARY)
    message(FATAL_ERROR "device-survey: DEVICE_SURVEY_RUNTIME=static, but no libcudart_static.a in ${_libdirs}")
  endif()
  set(_linked "${DEVICE_SURVEY_CUDART_STATIC_LIBRARY}")
  if(TARGET CUDA::cudart_static)
    set(_link CUDA::cudart_static)
    get_target_property(_linked CUDA::cudart_static IMPORTED_LOCATION)
  else()
    # What the static runtime itself needs, as FindCUDAToolkit gives it.
    # By name, not path: the toolchain links the target's librt, which
    # need not be the build machine's.
    find_package(Threads REQUIRED)
    set(_link "${_linked}" Threads::Threads ${CMAKE_DL_LIBS})
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
      list(APPEND _link rt)
    endif()
  endif()
else()
  if(NOT DEVICE_SURVEY_CUDART_SHARED_LIBRARY)
    message(FATAL_ERROR "device-survey: DEVICE_SURVEY_RUNTIME=shared, but no libcudart.so in ${_libdirs}")
  endif()
  set(_linked "${DEVICE_SURVEY_CUDART_SHARED_LIBRARY}")
  if(TARGET CUDA::cudart)
    set(_link CUDA::cudart)
    get_target_property(_linked CUDA::cudart IMPORTED_LOCATION)
  else()
    set(_link "${_linked}")
  endif()
endif()
add_library(device_survey_cudart INTERFACE)
target_link_libraries(device_survey_cudart INTERFACE ${_link})

# The major release of a static runtime archive, from the entry points it
# defines: 12.0 added cudaGetDeviceProperties_v2 beside the 11.x record
# query, and 13.0 dropped it again and added cudaMemGetDefaultMemPool.
function(_device_survey_archive_release archive out)
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "device-survey: no nm to read the CUDA runtime ${archive} with")
  endif()
  execute_process(COMMAND "${CMAKE_NM}" -g --defined-only "${archive}"
    OUTPUT_VARIABLE _symbols ERROR_VARIABLE _error RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "device-survey: ${CMAKE_NM} cannot read the CUDA runtime ${archive}: ${_error}")
  endif()
  if(_symbols MATCHES " T cudaMemGetDefaultMemPool\n")
    set(${out} 13 PARENT_SCOPE)
  elseif(_symbols MATCHES " T cudaGetDeviceProperties_v2\n")
    set(${out} 12 PARENT_SCOPE)
  elseif(_symbols MATCHES " T cudaGetDeviceProperties\n")
    set(${out} 11 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "device-survey: ${archive} defines no cudaGetDeviceProperties; not a CUDA runtime")
  endif()
endfunction()

# The header's release against the linked library's, asked of the library
# itself where a program built for the target can run here.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET DEVICE_SURVEY_CUDA_INCLUDE_DIRS 0 _include)
  file(STRINGS "${_include}/cuda_runtime_api.h" _define REGEX "^#define CUDART_VERSION +[0-9]+")
  string(REGEX MATCH "[0-9]+$" _header "${_define}")
  set(_versions "${_header} 0")
  set(_compiled TRUE)
  set(_ran 0)
else()
  try_run(_ran _compiled
    "${CMAKE_BINARY_DIR}/runtime-version"
    "${CMAKE_CURRENT_LIST_DIR}/runtime-version.cpp"
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${DEVICE_SURVEY_CUDA_INCLUDE_DIRS}"
                "-DCMAKE_BUILD_RPATH=${_libdirs}"
    LINK_LIBRARIES ${_link}
    COMPILE_OUTPUT_VARIABLE _compile_log
    RUN_OUTPUT_VARIABLE _versions)
endif()
if(NOT _compiled)
  message(FATAL_ERROR "device-survey: cannot build against the CUDA runtime in ${DEVICE_SURVEY_CUDA_INCLUDE_DIRS} "
                      "and ${_linked}:\n${_compile_log}")
endif()
if(NOT _ran EQUAL 0 OR NOT _versions MATCHES "^([0-9]+) ([0-9]+)")
  message(FATAL_ERROR "device-survey: the CUDA runtime ${_linked} did not run (${_ran}): ${_versions}")
endif()
set(_header ${CMAKE_MATCH_1})
set(_library ${CMAKE_MATCH_2})
set(_library_text "")
if(_library EQUAL 0)
  get_filename_component(_real "${_linked}" REALPATH)
  if(DEVICE_SURVEY_CUDART_DLL MATCHES "cudart64_([0-9][0-9])[0-9]*\\.dll$")
    # The DLL's name carries its major release: cudart64_110.dll is 11.x.
    math(EXPR _library "${CMAKE_MATCH_1} * 1000")
    set(_library_text "${CMAKE_MATCH_1}.x, from its file name")
  elseif(_real MATCHES "libcudart\\.so\\.([0-9]+)")
    # The library's soname carries its major release: libcudart.so.11.0.
    math(EXPR _library "${CMAKE_MATCH_1} * 1000")
    set(_library_text "${CMAKE_MATCH_1}.x, from its file name")
  elseif(_real MATCHES "\\.a$")
    _device_survey_archive_release("${_real}" _major)
    math(EXPR _library "${_major} * 1000")
    set(_library_text "${_major}.x, from the entry points it defines")
  else()
    message(FATAL_ERROR "device-survey: cannot tell the release of the CUDA runtime ${_linked}")
  endif()
endif()
math(EXPR _header_major "${_header} / 1000")
math(EXPR _header_minor "${_header} % 1000 / 10")
math(EXPR _library_major "${_library} / 1000")
math(EXPR _library_minor "${_library} % 1000 / 10")
if(NOT _library_text)
  set(_library_text "${_library_major}.${_library_minor}")
endif()
if(NOT _header_major EQUAL _library_major)
  message(FATAL_ERROR "device-survey: the CUDA runtime header in ${DEVICE_SURVEY_CUDA_INCLUDE_DIRS} is release "
                      "${_header_major}.${_header_minor} (CUDART_VERSION ${_header}), but the library ${_linked} "
                      "is release ${_library_text}; their device property records differ. "
                      "Point CUDAToolkit_ROOT at one tree that holds both.")
endif()
# A runtime of release N.x starts with drivers of N.0 and later; older ones
# get cudaErrorInsufficientDriver (measured with tests/driver/).
math(EXPR DEVICE_SURVEY_DRIVER_MINIMUM "${_header_major} * 1000")
set(DEVICE_SURVEY_CUDA_RELEASE "${_header_major}.${_header_minor}")
message(STATUS "device-survey: CUDA runtime ${_header_major}.${_header_minor} "
               "(header CUDART_VERSION ${_header}, library ${_library_text}): ${_linked}")

# The driver branch that first serves each runtime release: the table of
# the man page, which tests/driver/served.sh holds to this
# one and to the stand-in driver's measurement.
set(_branches 11 R450 12 R525 13 R580)
list(FIND _branches "${_header_major}" _at)
if(_at LESS 0)
  set(DEVICE_SURVEY_DRIVER_BRANCH "")
  set(_branch_text "a driver branch this build does not know")
else()
  math(EXPR _at "${_at} + 1")
  list(GET _branches ${_at} DEVICE_SURVEY_DRIVER_BRANCH)
  set(_branch_text "${DEVICE_SURVEY_DRIVER_BRANCH} and later")
endif()
message(STATUS "device-survey: CUDA runtime ${_header_major}.${_header_minor} (${DEVICE_SURVEY_RUNTIME_MODE}): "
               "starts with drivers ${_header_major}.0 and later (${_branch_text})")
