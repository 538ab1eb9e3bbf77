# The project's identity, set once. debian/control holds what Debian keeps there (the
# maintainer, the home page, the section, the suggestions and the description) and is read
# here, so the source package, `make package` and the installed files all say the same; the
# app ID, which Debian has no field for, is set here. Packagers override any of them at
# configure time (-DOSB_MAINTAINER=..., -DOSB_HOMEPAGE=..., -DOSB_APP_ID=...).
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
osb_control_field(OSB_PACKAGE_SECTION Section)
osb_control_field(OSB_PACKAGE_SUGGESTS Suggests)
osb_control_field(OSB_PACKAGE_SUMMARY Description)

# The long description: the continuation lines after Description, " ." standing for a blank.
set(OSB_PACKAGE_DESCRIPTION "")
set(in_description FALSE)
foreach(line IN LISTS control_lines)
  if(line MATCHES "^Description:")
    set(in_description TRUE)
  elseif(in_description AND line MATCHES "^ (.*)$")
    set(text "${CMAKE_MATCH_1}")
    if(text STREQUAL ".")
      set(text "")
    endif()
    string(APPEND OSB_PACKAGE_DESCRIPTION "${text}\n")
  else()
    set(in_description FALSE)
  endif()
endforeach()
string(STRIP "${OSB_PACKAGE_DESCRIPTION}" OSB_PACKAGE_DESCRIPTION)

set(OSB_MAINTAINER "${OSB_CONTROL_MAINTAINER}" CACHE STRING
    "Who maintains the package: its Maintainer field and the changelog's signatures")
set(OSB_HOMEPAGE "${OSB_CONTROL_HOMEPAGE}" CACHE STRING
    "The project's home page: the package's Homepage, the metainfo's links")
set(OSB_APP_ID org.example.osb_advert CACHE STRING
    "Reverse-DNS ID of the desktop entry and metainfo")
