# doc/changes, newest first: "VERSION DATE" (an RFC 2822 date), then its
# "- " items and their "  " continuations. Read here alone:
#
# - included (Packaging.cmake), device_survey_read_changes(FILE VERSION)
#   sets, in its caller's scope, _changes_count and for each entry I (1 the
#   newest) _changes_version_I, _changes_date_I, _changes_rpm_date_I
#   ("Wed Dec 16 2026"), _changes_deb_items_I ("  * item" lines, "    "
#   continuations) and _changes_rpm_items_I ("- item", % doubled);
# - as a script, the Debian source package's debian/changelog:
#     cmake -DCHANGES=doc/changes -DOUT=FILE -DVERSION=V -DUPSTREAM=U
#           -DREVISION=R -DMAINTAINER=M [-DSNAPSHOT=TEXT -DSNAPSHOT_DATE=DATE]
#           [-DITP=N] -P cmake/Changes.cmake
#   the newest entry UPSTREAM-REVISION (a snapshot's, with its note, dated
#   SNAPSHOT_DATE), the others each version's first revision, the oldest
#   closing the ITP; entries apart by one empty line.
# The newest entry must name VERSION.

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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(_setting CHANGES OUT VERSION UPSTREAM REVISION MAINTAINER)
    if(NOT DEFINED ${_setting} OR "${${_setting}}" STREQUAL "")
      message(FATAL_ERROR "device-survey: Changes.cmake needs -D${_setting}=...")
    endif()
  endforeach()
  device_survey_read_changes("${CHANGES}" "${VERSION}")
  set(_changes_version_1 "${UPSTREAM}")
  if(SNAPSHOT)
    set(_changes_deb_items_1 "  * A snapshot of the last commit, not a release:\n    ${SNAPSHOT}.\n${_changes_deb_items_1}")
    set(_changes_date_1 "${SNAPSHOT_DATE}")
  endif()
  if(ITP)
    string(APPEND _changes_deb_items_${_changes_count} "  * The first upload. (Closes: #${ITP})\n")
  endif()
  set(_text "")
  foreach(_i RANGE 1 ${_changes_count})
    if(_i GREATER 1)
      string(APPEND _text "\n")
      set(REVISION 1)
    endif()
    string(APPEND _text "device-survey (${_changes_version_${_i}}-${REVISION}) unstable; urgency=medium\n\n"
                        "${_changes_deb_items_${_i}}\n -- ${MAINTAINER}  ${_changes_date_${_i}}\n")
  endforeach()
  file(WRITE "${OUT}" "${_text}")
endif()
