# The settings every package of the program takes its maintainer, home
# page and repository from, checked once here: the CPack packages (included
# by Packaging.cmake) and the Debian source package, which runs this file
# as a script:
#   cmake [-DDEVICE_SURVEY_MAINTAINER=...]... -DDEVICE_SURVEY_SETTINGS_OUT=FILE -P PackageSettings.cmake
# writes the maintainer, the home page, the repository, the bug tracker and
# the uploaders to FILE, a line each, or stops naming the setting that is
# not plain.

set(DEVICE_SURVEY_MAINTAINER "device-survey developers <maintainers@device-survey.example.org>" CACHE STRING
  "The packages' maintainer (Debian Maintainer, RPM Packager and changelog entries): NAME <EMAIL>")
set(DEVICE_SURVEY_HOMEPAGE "https://device-survey.example.org/" CACHE STRING
  "The project's home page, in the packages (Debian Homepage, RPM URL)")
set(DEVICE_SURVEY_REPOSITORY "https://device-survey.example.org/device-survey.git" CACHE STRING
  "The project's git repository, whose tags vVERSION are its releases (the Debian source package's watch file and upstream metadata)")
set(DEVICE_SURVEY_BUGS "https://device-survey.example.org/issues" CACHE STRING
  "Where the project's bugs are read and reported (the Debian source package's upstream metadata)")
set(DEVICE_SURVEY_UPLOADERS "" CACHE STRING
  "The Debian source package's Uploaders besides its Maintainer (a team's members): NAME <EMAIL>, ...")

# They go as they are into files that other programs read as code: the
# .rpm's build recipe (where % starts a macro), the easyconfig (Python), the
# wheel's metadata, the .deb's control file and the Debian changelog. Only
# plain values pass.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../release/promises.json" _promises)
string(JSON _url GET "${_promises}" url)
foreach(_setting DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY DEVICE_SURVEY_BUGS)
  if(NOT ${_setting} MATCHES "${_url}")
    message(FATAL_ERROR "device-survey: ${_setting} must be a plain http(s) URL "
                        "(letters, digits and . _ ~ / + - in its path), not '${${_setting}}'")
  endif()
endforeach()
# NAME <EMAIL>: one person or team, named in UTF-8 letters (Debian's and
# RPM's fields are UTF-8) and ASCII letters, digits, spaces and . _ -. No
# comma: dpkg 1.23 (Debian unstable) takes one in a Maintainer field for a
# list of several, and refuses the package. The name is checked byte by
# byte in hexadecimal, as CMake's expressions know no bytes past ASCII:
# well-formed UTF-8 sequences of two to four bytes, and the plain ASCII.
function(device_survey_check_person setting value)
  set(_plain "3[0-9]|4[1-9a-f]|5[0-9a]|6[1-9a-f]|7[0-9a]|20|2e|2d|5f|c[2-9a-f][89ab][0-9a-f]|d[0-9a-f][89ab][0-9a-f]")
  string(APPEND _plain "|e[0-9a-f][89ab][0-9a-f][89ab][0-9a-f]|f[0-4][89ab][0-9a-f][89ab][0-9a-f][89ab][0-9a-f]")
  set(_name "")
  if(value MATCHES "^([^ ].*[^ ]|[^ ]) <[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+>$")
    string(HEX "${CMAKE_MATCH_1}" _name)
  endif()
  if(NOT _name MATCHES "^(${_plain})+$")
    message(FATAL_ERROR "device-survey: ${setting} must be NAME <EMAIL>, the name in UTF-8 letters, "
                        "digits, spaces and . _ -, not '${value}'")
  endif()
endfunction()
device_survey_check_person(DEVICE_SURVEY_MAINTAINER "${DEVICE_SURVEY_MAINTAINER}")
# Uploaders: a list of the same, each after ", ".
if(DEVICE_SURVEY_UPLOADERS MATCHES ";")
  message(FATAL_ERROR "device-survey: DEVICE_SURVEY_UPLOADERS must be NAME <EMAIL>, NAME <EMAIL>..., "
                      "not '${DEVICE_SURVEY_UPLOADERS}'")
endif()
string(REPLACE ", " ";" _uploaders "${DEVICE_SURVEY_UPLOADERS}")
foreach(_uploader IN LISTS _uploaders)
  device_survey_check_person(DEVICE_SURVEY_UPLOADERS "${_uploader}")
endforeach()

if(CMAKE_SCRIPT_MODE_FILE AND DEVICE_SURVEY_SETTINGS_OUT)
  file(WRITE "${DEVICE_SURVEY_SETTINGS_OUT}"
       "${DEVICE_SURVEY_MAINTAINER}\n${DEVICE_SURVEY_HOMEPAGE}\n${DEVICE_SURVEY_REPOSITORY}\n"
       "${DEVICE_SURVEY_BUGS}\n${DEVICE_SURVEY_UPLOADERS}\n")
endif()
