# The project's identity, set once. debian/control holds what Debian keeps there (the
# maintainer and the home page) and is read here, so the package and the installed files say
# the same; the app ID, which Debian has no field for, is set here. Packagers override any of
# them at configure time (-DOSB_MAINTAINER=..., -DOSB_HOMEPAGE=..., -DOSB_APP_ID=...).
set(OSB_DEBIAN_CONTROL ${PROJECT_SOURCE_DIR}/debian/control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OSB_DEBIAN_CONTROL})
file(STRINGS ${OSB_DEBIAN_CONTROL} control_lines)

# osb_control_field(VAR FIELD): the value of FIELD's first line in debian/control.
function(osb_control_field var field)
  foreach(line IN LISTS control_lines)
    if(line MATCHES "^${field}: *(.*)$")
      set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "debian/control has no ${field} field")
endfunction()

osb_control_field(OSB_CONTROL_MAINTAINER Maintainer)
osb_control_field(OSB_CONTROL_HOMEPAGE Homepage)

set(OSB_MAINTAINER "${OSB_CONTROL_MAINTAINER}" CACHE STRING
    "Who maintains the installed tree: the changelog's signatures")
set(OSB_HOMEPAGE "${OSB_CONTROL_HOMEPAGE}" CACHE STRING
    "The project's home page: the metainfo's links")
set(OSB_APP_ID org.example.osb_advert CACHE STRING
    "Reverse-DNS ID of the desktop entry and metainfo")

# The release's date, YYYY-MM-DD, from the newest entry's signature in debian/changelog
# (" -- NAME <ADDRESS>  Tue, 22 Dec 2026 12:00:00 +0000").
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog signatures REGEX "^ -- ")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
list(GET signatures 0 newest)
if(NOT newest MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog's newest signature has no date: ${newest}")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
set(day ${CMAKE_MATCH_1})
string(LENGTH "${day}" day_digits)
string(LENGTH "${month}" month_digits)
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
if(month_digits EQUAL 1)
  set(month 0${month})
endif()
set(OSB_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
