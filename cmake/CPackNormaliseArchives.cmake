# CPack runs this after it has packed: its tarball and zip writer take
# members in the order the file system lists them, with the packer's
# owner, so those two are rewritten in a fixed form (release/make.py
# archive). The .deb and the .rpm need no rewriting: their writers sort
# members and take fixed owners.
find_program(_python python3 REQUIRED)
set(_archives "")
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  if(_file MATCHES "\\.(tar\\.gz|zip)$")
    list(APPEND _archives "${_file}")
  endif()
endforeach()
if(_archives)
  execute_process(COMMAND "${_python}" "${CMAKE_CURRENT_LIST_DIR}/../release/make.py" archive
                          --out "${CPACK_PACKAGE_DIRECTORY}" ${_archives}
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "cannot normalise ${_archives}")
  endif()
endif()
