# CPack reads this once per generator, before the generator's own module.
# rpmbuild runs with a home of its own (its database, its macros).
if(CPACK_GENERATOR STREQUAL "RPM")
  set(RPMBUILD_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/../release/packages/rpmbuild-own-home.sh" CACHE FILEPATH "rpmbuild, with a home of its own")
endif()
