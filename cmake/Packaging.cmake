# Install rules and the package formats (CPack) of the program, made from
# one source each: the version (project()), the description
# (doc/description: its summary line, then its text), the changes
# (doc/changes, newest first) and the copyright (doc/copyright*.in).
#
# Input:  DEVICE_SURVEY_RELEASE_FORMATS (TGZ, DEB, RPM and ZIP, CPack's
#         generators, and WHL, the wheel; empty: TGZ and DEB here, ZIP for
#         Windows), DEVICE_SURVEY_GLIBC_BASELINE,
#         DEVICE_SURVEY_RUNTIME_MODE, DEVICE_SURVEY_CUDA_RELEASE,
#         DEVICE_SURVEY_CUDART_DLL and DEVICE_SURVEY_CUDART_LICENSE;
#         the settings of cmake/PackageSettings.cmake.
# What the files promise (names, architectures, licences, the wheel's
# tags, the package's name and, for a release target, where its files
# lie) is release/promises.json's, which the release checks read too.
# Sets DEVICE_SURVEY_DEB_ARCH and DEVICE_SURVEY_RPM_ARCH, the program's
#         architecture as the .deb and the .rpm name it, for the files'
#         names and fields. The
#         release presets' package step writes the files to BUILD/packages.

include(${CMAKE_CURRENT_LIST_DIR}/PackageSettings.cmake)

file(READ "${PROJECT_SOURCE_DIR}/release/promises.json" _promises)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/release/promises.json")
# OUT: the promise at the JSON path given (keys, or indexes of a list).
function(device_survey_promise out)
  string(JSON _value GET "${_promises}" ${ARGN})
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()
device_survey_promise(_package package)
if(NOT _package STREQUAL PROJECT_NAME)
  message(FATAL_ERROR "device-survey: the project is ${PROJECT_NAME}, its packages release/promises.json's ${_package}")
endif()

# A release's files hold the program, man page and docs where the
# promises' members put them (members.linux, under the prefix); a build of
# no release target takes GNUInstallDirs' folders, a distribution's own.
# OUT: the folder of the one file NAME of members.linux.
function(device_survey_member_folder out name)
  set(_found "")
  string(JSON _count LENGTH "${_promises}" members linux)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    string(JSON _kind GET "${_promises}" members linux ${_i} 0)
    string(JSON _path GET "${_promises}" members linux ${_i} 2)
    get_filename_component(_base "${_path}" NAME)
    if(_kind STREQUAL "f" AND _base STREQUAL name)
      list(APPEND _found "${_path}")
    endif()
  endforeach()
  list(LENGTH _found _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "device-survey: release/promises.json's members.linux name ${_n} files ${name}, not one")
  endif()
  get_filename_component(_folder "${_found}" DIRECTORY)
  set(${out} "${_folder}" PARENT_SCOPE)
endfunction()
if(DEVICE_SURVEY_RELEASE_TARGET AND NOT WIN32)
  device_survey_member_folder(CMAKE_INSTALL_BINDIR "${PROJECT_NAME}")
  device_survey_member_folder(_man1 "${PROJECT_NAME}.1.gz")
  get_filename_component(CMAKE_INSTALL_MANDIR "${_man1}" DIRECTORY)
  device_survey_member_folder(CMAKE_INSTALL_DOCDIR copyright)
endif()
include(GNUInstallDirs)
set(_doc "${CMAKE_CURRENT_BINARY_DIR}/doc")
file(MAKE_DIRECTORY "${_doc}")

# The description: a summary line, then paragraphs wrapped for both
# formats (at most 79 columns, blank lines between paragraphs).
file(STRINGS "${PROJECT_SOURCE_DIR}/doc/description" _summary LIMIT_COUNT 1)
file(READ "${PROJECT_SOURCE_DIR}/doc/description" _description)
string(FIND "${_description}" "\n" _end_of_summary)
math(EXPR _end_of_summary "${_end_of_summary} + 1")
string(SUBSTRING "${_description}" ${_end_of_summary} -1 _description)
string(STRIP "${_description}" _description)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/doc/description" "${PROJECT_SOURCE_DIR}/doc/changes"
  "${PROJECT_SOURCE_DIR}/doc/copyright.in" "${PROJECT_SOURCE_DIR}/doc/copyright-cuda.in"
  "${PROJECT_SOURCE_DIR}/doc/copyright-cuda-dll.in")

# The licences: the project's, and the CUDA runtime's where the files
# carry it (a static runtime in the program, or the Windows runtime DLL
# beside it); as an SPDX expression for the formats that have a field for
# it, and as a Debian copyright file.
device_survey_promise(DEVICE_SURVEY_LICENSE licences program)
file(READ "${PROJECT_SOURCE_DIR}/doc/copyright.in" _copyright)
if(DEVICE_SURVEY_RUNTIME_MODE STREQUAL "static")
  device_survey_promise(DEVICE_SURVEY_LICENSE licences with_runtime)
  file(READ "${PROJECT_SOURCE_DIR}/doc/copyright-cuda.in" _cuda_copyright)
  string(APPEND _copyright "${_cuda_copyright}")
elseif(WIN32 AND DEVICE_SURVEY_CUDART_DLL)
  device_survey_promise(DEVICE_SURVEY_LICENSE licences with_runtime)
  file(READ "${PROJECT_SOURCE_DIR}/doc/copyright-cuda-dll.in" _cuda_copyright)
  string(APPEND _copyright "${_cuda_copyright}")
endif()
string(CONFIGURE "${_copyright}" _copyright @ONLY)
file(WRITE "${_doc}/copyright" "${_copyright}")

# The changes, newest first (cmake/Changes.cmake reads doc/changes); the
# newest entry names the version being built.
# The RPM release number, in the file names, the header and the changelog.
device_survey_promise(_rpm_release rpm release)
include("${CMAKE_CURRENT_LIST_DIR}/Changes.cmake")
device_survey_read_changes("${PROJECT_SOURCE_DIR}/doc/changes" "${PROJECT_VERSION}")
set(_deb_changelog "")
set(_rpm_changelog "")
foreach(_i RANGE 1 ${_changes_count})
  string(APPEND _deb_changelog "${PROJECT_NAME} (${_changes_version_${_i}}) unstable; urgency=medium\n\n"
                               "${_changes_deb_items_${_i}}\n -- ${DEVICE_SURVEY_MAINTAINER}  ${_changes_date_${_i}}\n\n")
  string(APPEND _rpm_changelog "* ${_changes_rpm_date_${_i}} ${DEVICE_SURVEY_MAINTAINER} - ${_changes_version_${_i}}-${_rpm_release}\n"
                               "${_changes_rpm_items_${_i}}\n")
endforeach()
file(WRITE "${_doc}/changelog" "${_deb_changelog}")
file(WRITE "${_doc}/rpm-changelog" "${_rpm_changelog}")

# Man page and changelog compressed as the distributions keep them, with
# no name or time in the gzip header.
set(_gzip_sh [[gzip -9 -n -c "$1" > "$2"]])
add_custom_command(OUTPUT "${_doc}/${PROJECT_NAME}.1.gz"
  COMMAND sh -c "${_gzip_sh}" sh "${PROJECT_SOURCE_DIR}/doc/${PROJECT_NAME}.1" "${_doc}/${PROJECT_NAME}.1.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/doc/${PROJECT_NAME}.1" VERBATIM)
add_custom_command(OUTPUT "${_doc}/changelog.gz"
  COMMAND sh -c "${_gzip_sh}" sh "${_doc}/changelog" "${_doc}/changelog.gz"
  DEPENDS "${_doc}/changelog" VERBATIM)
add_custom_target(device_survey_docs ALL DEPENDS "${_doc}/${PROJECT_NAME}.1.gz" "${_doc}/changelog.gz")

if(WIN32)
  # One folder to unzip and run: the program, the runtime DLL, the
  # project's copyright and licence (copyright.txt, which names both) and
  # the licence under which the DLL is redistributed.
  install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION .)
  install(FILES "${DEVICE_SURVEY_CUDART_DLL}" DESTINATION .)
  install(FILES "${_doc}/copyright" DESTINATION . RENAME copyright.txt)
  install(FILES "${DEVICE_SURVEY_CUDART_LICENSE}" DESTINATION . RENAME CUDA-runtime-License.txt)
else()
  install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${_doc}/${PROJECT_NAME}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${_doc}/copyright" "${_doc}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The architecture of the program, not of the machine that packs it, as
# each format names it; a processor the promises do not name keeps its own
# name in the .rpm and has no .deb name.
string(JSON _arch ERROR_VARIABLE _unknown GET "${_promises}" architectures "${CMAKE_SYSTEM_PROCESSOR}")
set(DEVICE_SURVEY_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})
if(NOT _unknown)
  string(JSON DEVICE_SURVEY_DEB_ARCH GET "${_arch}" deb)
  string(JSON DEVICE_SURVEY_RPM_ARCH GET "${_arch}" rpm)
endif()
# FORMAT's file name as promised, for this target.
function(device_survey_file_name out format)
  device_survey_promise(_name file_names ${format})
  string(REPLACE "{version}" "${PROJECT_VERSION}" _name "${_name}")
  string(REPLACE "{arch}" "${CMAKE_SYSTEM_PROCESSOR}" _name "${_name}")
  string(REPLACE "{deb}" "${DEVICE_SURVEY_DEB_ARCH}" _name "${_name}")
  string(REPLACE "{rpm}" "${DEVICE_SURVEY_RPM_ARCH}" _name "${_name}")
  string(REPLACE "{rpm_release}" "${_rpm_release}" _name "${_name}")
  # A build that is not a release's makes files that are not the release's
  # (another C library floor, another runtime): they do not take its names.
  if(NOT DEVICE_SURVEY_RELEASE_FORMATS)
    string(REGEX REPLACE "(\\.tar\\.gz|\\.[a-z]+)$" "-from-source\\1" _name "${_name}")
  endif()
  set(${out} "${_name}" PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "the device-survey developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${_summary}")
set(CPACK_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DEVICE_SURVEY_HOMEPAGE}")
set(CPACK_PACKAGE_CONTACT "${DEVICE_SURVEY_MAINTAINER}")
if(DEVICE_SURVEY_RELEASE_FORMATS)
  set(CPACK_GENERATOR ${DEVICE_SURVEY_RELEASE_FORMATS})
  # WHL is not CPack's: the wheel is made from the tarball's or the zip's
  # staged files after they are packed (cmake/CPackWheel.cmake).
  list(REMOVE_ITEM CPACK_GENERATOR WHL)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
# The tarball's and the zip's name, and their one top folder.
if(WIN32)
  device_survey_file_name(CPACK_PACKAGE_FILE_NAME ZIP)
  string(REGEX REPLACE "\\.zip$" "" CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
else()
  device_survey_file_name(CPACK_PACKAGE_FILE_NAME TGZ)
  string(REGEX REPLACE "\\.tar\\.gz$" "" CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
endif()
# Files as reproducible-builds.org asks: modes that do not follow the
# packer's umask, and times from the last commit (SOURCE_DATE_EPOCH); the
# .deb's lintian overrides.
set(CPACK_DEVICE_SURVEY_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/release/packages/lintian-overrides")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/CPackModesTimesOverrides.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackRpmbuildWrapper.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/CPackNormaliseArchives.cmake")

# The wheel: the pinned wheel tool; its tags are the release target's
# (release/model), which the maker reads.
if("WHL" IN_LIST DEVICE_SURVEY_RELEASE_FORMATS)
  if(NOT DEVICE_SURVEY_RELEASE_TARGET)
    message(FATAL_ERROR "device-survey: a wheel is made for a release target: configure with a release-* preset "
                        "(cmake --list-presets), or set DEVICE_SURVEY_RELEASE_TARGET to one")
  endif()
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/tools/fetch.sh" wheel packaging
    OUTPUT_VARIABLE _wheel_tool OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "device-survey: cannot fetch the wheel tool (tools/fetch.sh wheel packaging)")
  endif()
  string(REPLACE "\n" ";" _wheel_tool "${_wheel_tool}")
  string(REPLACE ";" ":" CPACK_DEVICE_SURVEY_WHEEL_TOOL "${_wheel_tool}")
  set(CPACK_DEVICE_SURVEY_TARGET "${DEVICE_SURVEY_RELEASE_TARGET}")
  set(CPACK_DEVICE_SURVEY_LICENSE "${DEVICE_SURVEY_LICENSE}")
  list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/CPackWheel.cmake")
endif()

if(DEVICE_SURVEY_DEB_ARCH)
  device_survey_file_name(CPACK_DEBIAN_FILE_NAME DEB)
else()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
# CPack puts the summary line first and indents the text below it as
# Debian's control file wants it, with "." for the empty line between
# paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEVICE_SURVEY_DEB_ARCH})
device_survey_promise(CPACK_DEBIAN_PACKAGE_SECTION deb section)
device_survey_promise(CPACK_DEBIAN_PACKAGE_PRIORITY deb priority)
if(DEVICE_SURVEY_GLIBC_BASELINE)
  # dpkg-shlibdeps reads this machine's glibc, not the target's: Debian 12
  # dates every pthread entry point to 2.34, where they moved into libc,
  # though the binary binds the 2.2.5 versions. The baseline is what the
  # tests prove of the binary.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${DEVICE_SURVEY_GLIBC_BASELINE})")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

device_survey_file_name(CPACK_RPM_FILE_NAME RPM)
set(CPACK_RPM_PACKAGE_RELEASE ${_rpm_release})
set(CPACK_RPM_PACKAGE_LICENSE "${DEVICE_SURVEY_LICENSE}")
# The recipe expands % as a macro (%(...) runs a command): text from doc/
# goes in with each % doubled, and reads as it stands in the package.
string(REPLACE "%" "%%" _rpm_description "${_description}")
string(REPLACE "%" "%%" _rpm_summary "${_summary}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${_rpm_description}")
set(CPACK_RPM_PACKAGE_SUMMARY "${_rpm_summary}")
set(CPACK_RPM_PACKAGE_URL "${DEVICE_SURVEY_HOMEPAGE}")
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${DEVICE_SURVEY_RPM_ARCH})
set(CPACK_RPM_CHANGELOG_FILE "${_doc}/rpm-changelog")
# The program goes in as CPack stripped it, the same file as in the .deb
# and the tarball: no rpmbuild post-processing of its own. Build time and
# host come from SOURCE_DATE_EPOCH and a fixed name, not the packer.
set(CPACK_RPM_SPEC_MORE_DEFINE [[
%define __os_install_post %{nil}
%define debug_package %{nil}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1]])
string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define packager ${DEVICE_SURVEY_MAINTAINER}")
# The distribution's filesystem package owns the man folders. The .rpm
# installs under /usr, CPack's RPM prefix.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man1)
set(CPACK_RPM_USER_FILELIST
  "%license /usr/${CMAKE_INSTALL_DOCDIR}/copyright"
  "%doc /usr/${CMAKE_INSTALL_DOCDIR}/changelog.gz")
# Only the program's own install rules, not those of any test dependency.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
