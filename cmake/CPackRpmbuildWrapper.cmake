# CPack reads this once per generator, before the generator's own module.
# rpmbuild runs with a home of its own (its database, its macros).
if(CPACK_GENERATOR STREQUAL "RPM")
  set(RPMBUILD_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/../release/packages/rpmbuild-own-home.sh" CACHE FILEPATH "rpmbuild, with a home of its own")
  # rpmbuild's spec takes no path with a space, and CPack refuses one: a
  # build folder with a space packs its .rpm in a temporary folder of its
  # own, which CPackNormaliseArchives.cmake moves it out of and removes.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " ")
    execute_process(COMMAND mktemp -d /tmp/device-survey-rpm.XXXXXX
      OUTPUT_VARIABLE CPACK_DEVICE_SURVEY_RPM_DETOUR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "cannot make a temporary folder for rpmbuild")
    endif()
    set(CPACK_DEVICE_SURVEY_RPM_OUT "${CPACK_PACKAGE_DIRECTORY}")
    set(CPACK_PACKAGE_DIRECTORY "${CPACK_DEVICE_SURVEY_RPM_DETOUR}")
  endif()
endif()
