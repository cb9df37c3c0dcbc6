# Install rules and the package formats (CPack) of the program, made from
# one source each: the version (project()), the description
# (doc/description: its summary line, then its text), the changes
# (doc/changes, newest first) and the copyright (doc/copyright*.in).
#
# Input:  DEVICE_SURVEY_PACKAGES (the CPack generators; empty: TGZ and DEB
#         here, ZIP for Windows), DEVICE_SURVEY_GLIBC_CEILING,
#         DEVICE_SURVEY_RUNTIME_MODE, DEVICE_SURVEY_CUDA_RELEASE,
#         DEVICE_SURVEY_CUDART_DLL and DEVICE_SURVEY_CUDART_LICENSE;
#         the settings DEVICE_SURVEY_MAINTAINER and DEVICE_SURVEY_HOMEPAGE.
# Output: DEVICE_SURVEY_DEB_ARCH and DEVICE_SURVEY_RPM_ARCH, the program's
#         architecture as the .deb and the .rpm name it, for the checks of
#         the files. The
#         release presets' package step writes the files to BUILD/packages.

set(DEVICE_SURVEY_MAINTAINER "device-survey developers <maintainers@device-survey.example.org>" CACHE STRING
  "The packages' maintainer (Debian Maintainer, RPM Packager and changelog entries): NAME <EMAIL>")
set(DEVICE_SURVEY_HOMEPAGE "https://device-survey.example.org/" CACHE STRING
  "The project's home page, in the packages (Debian Homepage, RPM URL)")

# Both go as they are into files that other programs read as code: the
# .rpm's build recipe (where % starts a macro), the easyconfig (Python), the
# wheel's metadata and the .deb's control file. Only plain values pass.
if(NOT DEVICE_SURVEY_HOMEPAGE MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/+-]*)?$")
  message(FATAL_ERROR "device-survey: DEVICE_SURVEY_HOMEPAGE must be a plain http(s) URL "
                      "(letters, digits and . _ ~ / + - in its path), not '${DEVICE_SURVEY_HOMEPAGE}'")
endif()
if(NOT DEVICE_SURVEY_MAINTAINER MATCHES "^[A-Za-z0-9][A-Za-z0-9 .,_-]* <[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+>$")
  message(FATAL_ERROR "device-survey: DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL> in plain letters, digits "
                      "and . , _ -, not '${DEVICE_SURVEY_MAINTAINER}'")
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
set(DEVICE_SURVEY_LICENSE "MIT")
file(READ "${PROJECT_SOURCE_DIR}/doc/copyright.in" _copyright)
if(DEVICE_SURVEY_RUNTIME_MODE STREQUAL "static")
  set(DEVICE_SURVEY_LICENSE "MIT AND LicenseRef-NVIDIA-CUDA-EULA")
  file(READ "${PROJECT_SOURCE_DIR}/doc/copyright-cuda.in" _cuda_copyright)
  string(APPEND _copyright "${_cuda_copyright}")
elseif(WIN32 AND DEVICE_SURVEY_CUDART_DLL)
  set(DEVICE_SURVEY_LICENSE "MIT AND LicenseRef-NVIDIA-CUDA-EULA")
  file(READ "${PROJECT_SOURCE_DIR}/doc/copyright-cuda-dll.in" _cuda_copyright)
  string(APPEND _copyright "${_cuda_copyright}")
endif()
string(CONFIGURE "${_copyright}" _copyright @ONLY)
file(WRITE "${_doc}/copyright" "${_copyright}")

# The changes, newest first: "VERSION DATE" (RFC 2822 date), then its
# "- " items. The newest entry names the version being built.
file(STRINGS "${PROJECT_SOURCE_DIR}/doc/changes" _changes)
set(_deb_changelog "")
set(_rpm_changelog "")
set(_entry "")
foreach(_line IN LISTS _changes ITEMS "")
  if(_line MATCHES "^([0-9][^ ]*) (([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) .*)$" OR _line STREQUAL "")
    if(_entry)
      string(APPEND _deb_changelog "device-survey (${_version}) unstable; urgency=medium\n\n${_deb_items}\n"
                                   " -- ${DEVICE_SURVEY_MAINTAINER}  ${_date}\n\n")
      string(APPEND _rpm_changelog "* ${_rpm_date} ${DEVICE_SURVEY_MAINTAINER} - ${_version}-1\n${_rpm_items}\n")
    endif()
    if(_line STREQUAL "")
      break()
    endif()
    if(NOT _entry AND NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "device-survey: doc/changes begins with ${CMAKE_MATCH_1}, not this version, ${PROJECT_VERSION}")
    endif()
    set(_entry TRUE)
    set(_version "${CMAKE_MATCH_1}")
    set(_date "${CMAKE_MATCH_2}")
    set(_rpm_date "${CMAKE_MATCH_3} ${CMAKE_MATCH_5} ${CMAKE_MATCH_4} ${CMAKE_MATCH_6}")
    set(_deb_items "")
    set(_rpm_items "")
  elseif(_line MATCHES "^- (.*)$")
    string(APPEND _deb_items "  * ${CMAKE_MATCH_1}\n")
    string(REPLACE "%" "%%" _rpm_item "${CMAKE_MATCH_1}")
    string(APPEND _rpm_items "- ${_rpm_item}\n")
  elseif(_line MATCHES "^  (.*)$")
    string(APPEND _deb_items "    ${CMAKE_MATCH_1}\n")
    string(REPLACE "%" "%%" _rpm_item "${CMAKE_MATCH_1}")
    string(APPEND _rpm_items "  ${_rpm_item}\n")
  else()
    message(FATAL_ERROR "device-survey: doc/changes: cannot read the line '${_line}'")
  endif()
endforeach()
file(WRITE "${_doc}/changelog" "${_deb_changelog}")
file(WRITE "${_doc}/rpm-changelog" "${_rpm_changelog}")

# Man page and changelog compressed as the distributions keep them, with
# no name or time in the gzip header.
set(_gzip_sh [[gzip -9 -n -c "$1" > "$2"]])
add_custom_command(OUTPUT "${_doc}/device-survey.1.gz"
  COMMAND sh -c "${_gzip_sh}" sh "${PROJECT_SOURCE_DIR}/doc/device-survey.1" "${_doc}/device-survey.1.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/doc/device-survey.1" VERBATIM)
add_custom_command(OUTPUT "${_doc}/changelog.gz"
  COMMAND sh -c "${_gzip_sh}" sh "${_doc}/changelog" "${_doc}/changelog.gz"
  DEPENDS "${_doc}/changelog" VERBATIM)
add_custom_target(device_survey_docs ALL DEPENDS "${_doc}/device-survey.1.gz" "${_doc}/changelog.gz")

if(WIN32)
  # One folder to unzip and run: the program, the runtime DLL, the
  # project's copyright and licence (copyright.txt, which names both) and
  # the licence under which the DLL is redistributed.
  install(TARGETS device-survey RUNTIME DESTINATION .)
  install(FILES "${DEVICE_SURVEY_CUDART_DLL}" DESTINATION .)
  install(FILES "${_doc}/copyright" DESTINATION . RENAME copyright.txt)
  install(FILES "${DEVICE_SURVEY_CUDART_LICENSE}" DESTINATION . RENAME CUDA-runtime-License.txt)
else()
  install(TARGETS device-survey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${_doc}/device-survey.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${_doc}/copyright" "${_doc}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The architecture of the program, not of the machine that packs it.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(DEVICE_SURVEY_DEB_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(DEVICE_SURVEY_DEB_ARCH arm64)
endif()
set(DEVICE_SURVEY_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_PACKAGE_NAME device-survey)
set(CPACK_PACKAGE_VENDOR "the device-survey developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${_summary}")
set(CPACK_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DEVICE_SURVEY_HOMEPAGE}")
set(CPACK_PACKAGE_CONTACT "${DEVICE_SURVEY_MAINTAINER}")
if(DEVICE_SURVEY_PACKAGES)
  set(CPACK_GENERATOR ${DEVICE_SURVEY_PACKAGES})
  # WHL is not CPack's: the wheel is made from the tarball's or the zip's
  # staged files after they are packed (cmake/Wheel.cmake).
  list(REMOVE_ITEM CPACK_GENERATOR WHL)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
else()
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
# Files as reproducible-builds.org asks: modes that do not follow the
# packer's umask, and times from the last commit (SOURCE_DATE_EPOCH); the
# .deb's lintian overrides.
set(CPACK_DEVICE_SURVEY_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/doc/lintian-overrides")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/CPackStaging.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/NormaliseArchives.cmake")

# The wheel: the pinned wheel tool and the platform tags pip matches, a
# glibc ceiling of 2.17 being manylinux2014 too.
if("WHL" IN_LIST DEVICE_SURVEY_PACKAGES)
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/tools/fetch.sh" wheel packaging
    OUTPUT_VARIABLE _wheel_tool OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "device-survey: cannot fetch the wheel tool (tools/fetch.sh wheel packaging)")
  endif()
  string(REPLACE "\n" ";" _wheel_tool "${_wheel_tool}")
  string(REPLACE ";" ":" CPACK_DEVICE_SURVEY_WHEEL_TOOL "${_wheel_tool}")
  if(WIN32)
    set(CPACK_DEVICE_SURVEY_WHEEL_PLATFORM Windows)
    set(CPACK_DEVICE_SURVEY_WHEEL_TAGS py3-none-win_amd64)
  else()
    set(CPACK_DEVICE_SURVEY_WHEEL_PLATFORM Linux)
    string(REPLACE "." "_" _glibc "${DEVICE_SURVEY_GLIBC_CEILING}")
    set(CPACK_DEVICE_SURVEY_WHEEL_TAGS "py3-none-manylinux_${_glibc}_${CMAKE_SYSTEM_PROCESSOR}")
    if(DEVICE_SURVEY_GLIBC_CEILING STREQUAL "2.17")
      string(APPEND CPACK_DEVICE_SURVEY_WHEEL_TAGS ",py3-none-manylinux2014_${CMAKE_SYSTEM_PROCESSOR}")
    endif()
  endif()
  set(CPACK_DEVICE_SURVEY_LICENSE "${DEVICE_SURVEY_LICENSE}")
  set(CPACK_DEVICE_SURVEY_README "${PROJECT_SOURCE_DIR}/README.md")
  list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/Wheel.cmake")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack puts the summary line first and indents the text below it as
# Debian's control file wants it, with "." for the empty line between
# paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEVICE_SURVEY_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(DEVICE_SURVEY_GLIBC_CEILING)
  # dpkg-shlibdeps reads this machine's glibc, not the target's: Debian 12
  # dates every pthread entry point to 2.34, where they moved into libc,
  # though the binary binds the 2.2.5 versions. The ceiling is what the
  # tests prove of the binary.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${DEVICE_SURVEY_GLIBC_CEILING})")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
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
# The distribution's filesystem package owns these folders.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST
  "%license /usr/share/doc/device-survey/copyright"
  "%doc /usr/share/doc/device-survey/changelog.gz")
# Only the program's own install rules, not those of any test dependency.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
