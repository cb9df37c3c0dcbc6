# Install rules and the package formats (CPack) of the program.
#
# Input:  DEVICE_SURVEY_PACKAGES (the CPack generators; empty: TGZ and DEB
#         here, ZIP for Windows), DEVICE_SURVEY_GLIBC_CEILING,
#         DEVICE_SURVEY_CUDART_DLL and DEVICE_SURVEY_CUDART_LICENSE.
# Output: DEVICE_SURVEY_DEB_ARCH, DEVICE_SURVEY_RPM_ARCH and
#         DEVICE_SURVEY_ELF_MACHINE, the program's architecture as the .deb,
#         the .rpm and readelf name it, for the checks of the files. The
#         release presets' package step writes the files to BUILD/packages.

include(GNUInstallDirs)
if(WIN32)
  # One folder to unzip and run: the program, the runtime DLL and the
  # licence under which the DLL is redistributed.
  install(TARGETS device-survey RUNTIME DESTINATION .)
  install(FILES "${DEVICE_SURVEY_CUDART_DLL}" DESTINATION .)
  install(FILES "${DEVICE_SURVEY_CUDART_LICENSE}" DESTINATION . RENAME CUDA-runtime-License.txt)
else()
  install(TARGETS device-survey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/device-survey.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The architecture of the program, not of the machine that packs it.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(DEVICE_SURVEY_DEB_ARCH amd64)
  set(DEVICE_SURVEY_ELF_MACHINE "X86-64")
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(DEVICE_SURVEY_DEB_ARCH arm64)
  set(DEVICE_SURVEY_ELF_MACHINE "AArch64")
endif()
set(DEVICE_SURVEY_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_PACKAGE_NAME device-survey)
set(CPACK_PACKAGE_VENDOR "the device-survey developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the CUDA devices of this machine and their properties")
set(CPACK_PACKAGE_DESCRIPTION
  "device-survey asks the CUDA runtime how many GPU devices the machine has and prints a fixed plain-text report of each device's properties, for bug reports and scripts.")
set(CPACK_PACKAGE_CONTACT "device-survey developers <device-survey@localhost>")
if(DEVICE_SURVEY_PACKAGES)
  set(CPACK_GENERATOR ${DEVICE_SURVEY_PACKAGES})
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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEVICE_SURVEY_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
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
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${DEVICE_SURVEY_RPM_ARCH})
# The program goes in as CPack stripped it, the same file as in the .deb
# and the tarball: no rpmbuild post-processing of its own.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define __os_install_post %{nil}\n%define debug_package %{nil}")
# The distribution's filesystem package owns these folders.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# Only the program's own install rules, not those of any test dependency.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
