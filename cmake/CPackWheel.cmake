# CPack runs this after it has packed. After the tarball (Linux) or the
# zip (Windows), the same staged files become the target's wheel, beside
# them (release/wheel/make-wheel.py, with the pinned wheel tool).
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()
find_program(_python python3 REQUIRED)
file(GLOB_RECURSE _program LIST_DIRECTORIES FALSE
  "${CPACK_TEMPORARY_DIRECTORY}/bin/device-survey" "${CPACK_TEMPORARY_DIRECTORY}/*/bin/device-survey"
  "${CPACK_TEMPORARY_DIRECTORY}/device-survey.exe" "${CPACK_TEMPORARY_DIRECTORY}/*/device-survey.exe")
if(NOT _program)
  message(FATAL_ERROR "no program in ${CPACK_TEMPORARY_DIRECTORY} to make a wheel of")
endif()
get_filename_component(_staging "${_program}" DIRECTORY)
if(_staging MATCHES "/bin$")
  get_filename_component(_staging "${_staging}" DIRECTORY)
endif()
set(_out "${CPACK_PACKAGE_DIRECTORY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env
          "PYTHONPATH=${CPACK_DEVICE_SURVEY_WHEEL_TOOL}"
          "WHEEL_SUMMARY=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
          "WHEEL_LICENSE=${CPACK_DEVICE_SURVEY_LICENSE}"
          "WHEEL_HOMEPAGE=${CPACK_PACKAGE_HOMEPAGE_URL}"
          "WHEEL_MAINTAINER=${CPACK_PACKAGE_CONTACT}"
          "WHEEL_PLATFORM=${CPACK_DEVICE_SURVEY_WHEEL_PLATFORM}"
          "${_python}" "${CMAKE_CURRENT_LIST_DIR}/../release/wheel/make-wheel.py" "${_staging}" "${_out}"
          "${CPACK_PACKAGE_VERSION}" "${CPACK_DEVICE_SURVEY_WHEEL_TAGS}" "${CPACK_DEVICE_SURVEY_README}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cannot make the wheel of ${_staging}")
endif()
