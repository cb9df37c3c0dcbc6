# CPack reads this once per generator, before the generator's own module.
# rpmbuild runs with a home of its own (its database, its macros).
if(CPACK_GENERATOR STREQUAL "RPM")
  set(RPMBUILD_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/../release/packages/rpmbuild-own-home.sh" CACHE FILEPATH "rpmbuild, with a home of its own")
  # rpmbuild's recipe takes no path with a space, and CPack refuses one: a
  # package folder with a space is reached through a link in the folder
  # that release/release.sh makes for such packers (DEVICE_SURVEY_DETOUR)
  # and removes. The files are written where they always are.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " " AND DEFINED ENV{DEVICE_SURVEY_DETOUR})
    string(SHA256 _link "${CPACK_PACKAGE_DIRECTORY}")
    set(_link "$ENV{DEVICE_SURVEY_DETOUR}/${_link}")
    if(NOT EXISTS "${_link}")
      file(CREATE_LINK "${CPACK_PACKAGE_DIRECTORY}" "${_link}" SYMBOLIC)
    endif()
    set(CPACK_PACKAGE_DIRECTORY "${_link}")
  endif()
endif()
