# The settings every package of the program takes its maintainer, home
# page and repository from, checked once here: the CPack packages (included
# by Packaging.cmake) and the Debian source package, which runs this file
# as a script:
#   cmake [-DDEVICE_SURVEY_MAINTAINER=...]... -DDEVICE_SURVEY_SETTINGS_OUT=FILE -P PackageSettings.cmake
# writes the maintainer, the home page and the repository to FILE, a line
# each, or stops naming the setting that is not plain.

set(DEVICE_SURVEY_MAINTAINER "device-survey developers <maintainers@device-survey.example.org>" CACHE STRING
  "The packages' maintainer (Debian Maintainer, RPM Packager and changelog entries): NAME <EMAIL>")
set(DEVICE_SURVEY_HOMEPAGE "https://device-survey.example.org/" CACHE STRING
  "The project's home page, in the packages (Debian Homepage, RPM URL)")
set(DEVICE_SURVEY_REPOSITORY "https://device-survey.example.org/device-survey.git" CACHE STRING
  "The project's git repository, whose tags vVERSION are its releases (the Debian source package's watch file and upstream metadata)")

# They go as they are into files that other programs read as code: the
# .rpm's build recipe (where % starts a macro), the easyconfig (Python), the
# wheel's metadata, the .deb's control file and the Debian changelog. Only
# plain values pass.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../release/promises.json" _promises)
string(JSON _url GET "${_promises}" url)
foreach(_setting DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY)
  if(NOT ${_setting} MATCHES "${_url}")
    message(FATAL_ERROR "device-survey: ${_setting} must be a plain http(s) URL "
                        "(letters, digits and . _ ~ / + - in its path), not '${${_setting}}'")
  endif()
endforeach()
# One person or team: dpkg 1.23 (Debian unstable) takes a comma in a Maintainer
# field for a list of several, and refuses the package.
if(NOT DEVICE_SURVEY_MAINTAINER MATCHES "^[A-Za-z0-9][A-Za-z0-9 ._-]* <[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+>$")
  message(FATAL_ERROR "device-survey: DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL> in plain letters, digits "
                      "and . _ -, not '${DEVICE_SURVEY_MAINTAINER}'")
endif()

if(CMAKE_SCRIPT_MODE_FILE AND DEVICE_SURVEY_SETTINGS_OUT)
  file(WRITE "${DEVICE_SURVEY_SETTINGS_OUT}"
       "${DEVICE_SURVEY_MAINTAINER}\n${DEVICE_SURVEY_HOMEPAGE}\n${DEVICE_SURVEY_REPOSITORY}\n")
endif()
