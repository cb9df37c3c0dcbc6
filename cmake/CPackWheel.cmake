# CPack runs this after it has packed. After the tarball (Linux) or the
# zip (Windows), the same staged files become the target's wheel, beside
# them (release/make.py wheel, with the pinned wheel tool).
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()
find_program(_python python3 REQUIRED)
file(GLOB_RECURSE _program LIST_DIRECTORIES FALSE
  "${CPACK_TEMPORARY_DIRECTORY}/bin/${CPACK_PACKAGE_NAME}" "${CPACK_TEMPORARY_DIRECTORY}/*/bin/${CPACK_PACKAGE_NAME}"
  "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_NAME}.exe" "${CPACK_TEMPORARY_DIRECTORY}/*/${CPACK_PACKAGE_NAME}.exe")
if(NOT _program)
  message(FATAL_ERROR "no program in ${CPACK_TEMPORARY_DIRECTORY} to make a wheel of")
endif()
get_filename_component(_staging "${_program}" DIRECTORY)
if(_staging MATCHES "/bin$")
  get_filename_component(_staging "${_staging}" DIRECTORY)
endif()
execute_process(
  COMMAND "${_python}" "${CMAKE_CURRENT_LIST_DIR}/../release/make.py" wheel
          --out "${CPACK_PACKAGE_DIRECTORY}" --target "${CPACK_DEVICE_SURVEY_TARGET}"
          --input "staging=${_staging}" --input "wheel-tool=${CPACK_DEVICE_SURVEY_WHEEL_TOOL}"
          --licence "${CPACK_DEVICE_SURVEY_LICENSE}" --homepage "${CPACK_PACKAGE_HOMEPAGE_URL}"
          --maintainer "${CPACK_PACKAGE_CONTACT}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cannot make the wheel of ${_staging}")
endif()
