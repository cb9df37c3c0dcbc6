# CPack runs this after installing into its staging folder and before it
# packs. The .deb gets its lintian overrides, in the one place lintian
# reads them; then every file gets a mode of its kind (0755 for folders
# and programs, 0644 for the rest), whatever the umask of the build, and
# the time SOURCE_DATE_EPOCH gives (the packer's own time where it is
# unset).
if(CPACK_GENERATOR STREQUAL "DEB")
  file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
  file(COPY_FILE "${CPACK_DEVICE_SURVEY_LINTIAN_OVERRIDES}"
       "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
endif()
file(GLOB_RECURSE _entries LIST_DIRECTORIES TRUE "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY "${_entry}" OR _entry MATCHES "/bin/${CPACK_PACKAGE_NAME}$|\\.(exe|dll)$")
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  list(APPEND _entries "${CPACK_TEMPORARY_DIRECTORY}")
  foreach(_entry IN LISTS _entries)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${_entry}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "cannot set the time of ${_entry}")
    endif()
  endforeach()
endif()
