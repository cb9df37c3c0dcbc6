# doc/changes, newest first: "VERSION DATE" (an RFC 2822 date), then its
# "- " items and their "  " continuations. Included by Packaging.cmake:
# device_survey_read_changes(FILE VERSION) sets, in its caller's scope,
# _changes_count and for each entry I (1 the newest) _changes_version_I,
# _changes_date_I, _changes_rpm_date_I ("Wed Dec 16 2026"),
# _changes_deb_items_I ("  * item" lines, "    " continuations) and
# _changes_rpm_items_I ("- item", % doubled). The newest entry must name
# VERSION. (The Debian source package keeps a changelog of its own.)

function(device_survey_read_changes file version)
  file(STRINGS "${file}" _lines)
  set(_n 0)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([0-9][^ ]*) (([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) .*)$")
      if(_n EQUAL 0 AND NOT CMAKE_MATCH_1 STREQUAL version)
        message(FATAL_ERROR "device-survey: doc/changes begins with ${CMAKE_MATCH_1}, not this version, ${version}")
      endif()
      math(EXPR _n "${_n} + 1")
      set(_changes_version_${_n} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set(_changes_date_${_n} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(_changes_rpm_date_${_n} "${CMAKE_MATCH_3} ${CMAKE_MATCH_5} ${CMAKE_MATCH_4} ${CMAKE_MATCH_6}" PARENT_SCOPE)
      set(_deb_${_n} "")
      set(_rpm_${_n} "")
    elseif(_n GREATER 0 AND _line MATCHES "^- (.*)$")
      string(APPEND _deb_${_n} "  * ${CMAKE_MATCH_1}\n")
      string(REPLACE "%" "%%" _item "${CMAKE_MATCH_1}")
      string(APPEND _rpm_${_n} "- ${_item}\n")
    elseif(_n GREATER 0 AND _line MATCHES "^  (.*)$")
      string(APPEND _deb_${_n} "    ${CMAKE_MATCH_1}\n")
      string(REPLACE "%" "%%" _item "${CMAKE_MATCH_1}")
      string(APPEND _rpm_${_n} "  ${_item}\n")
    else()
      message(FATAL_ERROR "device-survey: doc/changes: cannot read the line '${_line}'")
    endif()
  endforeach()
  if(_n EQUAL 0)
    message(FATAL_ERROR "device-survey: doc/changes has no entry")
  endif()
  foreach(_i RANGE 1 ${_n})
    set(_changes_deb_items_${_i} "${_deb_${_i}}" PARENT_SCOPE)
    set(_changes_rpm_items_${_i} "${_rpm_${_i}}" PARENT_SCOPE)
  endforeach()
  set(_changes_count ${_n} PARENT_SCOPE)
endfunction()
