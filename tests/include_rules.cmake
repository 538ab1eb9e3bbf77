# The layering of src/ and tools/, checked by a machine: every #include "..." of every source
# file against the folders its own folder may include. Run by CTest as
#   cmake -DSOURCE_ROOT=<repo> -P include_rules.cmake
# which reads <repo>/src and <repo>/tools, and fails naming each file, line and include that
# breaks a rule.
#
# Besides these, a folder always includes its own headers and the standard library; the emulated
# PC and the show include nothing else in angle brackets (no SDL, no libraries).

cmake_minimum_required(VERSION 3.20)

# folder          may include: exactly what its files include, and only folders above it here,
# so the layers have no circle.
set(kRules
  "platform     |"
  "music        | platform"
  "scenes       | platform"
  "show         | platform music scenes"
  # The hosts' shared libraries: the chip's sound, a sound device, and the host runtime.
  "host/synth   | platform"
  "host/audio   | platform host/synth"
  "host/run     | platform show"
  # The hosts: their own picture, keys and clock on the shared libraries, never one another,
  # except that the door runs the terminal's session over its connection.
  "host/capture | platform show host/run host/synth"
  "host/desktop | platform host/run host/audio"
  "host/terminal| platform host/run host/audio"
  "host/door    | platform host/run host/terminal"
  "host/web     | platform host/run host/synth"
  # The program: chooses a host.
  "app          | host/synth host/audio host/capture host/desktop host/terminal host/door"
  # Build-time generators and benchmarks (tools/, beside src/): they link the libraries whose
  # headers they include, and no program or test includes them.
  "tools        | platform show host/synth host/audio host/desktop"
)
# The one rule folder outside src/.
set(kTools tools)
set(kStandardOnly platform music scenes show)
# Show code receives the show face alone, never the Machine.
set(kShowCode music scenes show)
set(kMachineHeader "platform/machine.h")

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "include_rules.cmake: pass -DSOURCE_ROOT=<repo>")
endif()

# How a rule folder is named to a reader: src/show, tools.
function(shown folder out)
  if(folder STREQUAL kTools)
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "src/${folder}" PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
set(folders "")
foreach(rule IN LISTS kRules)
  string(REGEX MATCH "^([^|]*)\\|(.*)$" _ "${rule}")
  string(STRIP "${CMAKE_MATCH_1}" folder)
  string(STRIP "${CMAKE_MATCH_2}" allowed)
  separate_arguments(allowed)
  foreach(below IN LISTS allowed)
    if(NOT below IN_LIST folders)
      string(APPEND faults "\n  the rule of ${folder} allows ${below}, which is not a folder above it in the rules: a circle, or a folder with no rule")
    endif()
  endforeach()
  list(APPEND folders "${folder}")
  set(allowed_${folder} ${folder} ${allowed})
  set(used_${folder} ${folder})
endforeach()

# The longest rule folder that holds `path` (host/door before host), or "" for none.
function(folder_of path out)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" n)
    string(LENGTH "${best}" b)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND n GREATER b)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(checked 0)
# Every source file as its path from the root (src/show/show_flow.cc, tools/make_icon.cc).
set(sources "")
foreach(tree src tools)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/${tree}/*.h"
       "${SOURCE_ROOT}/${tree}/*.cc")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
foreach(source IN LISTS sources)
  if(source MATCHES "^tools/")
    set(folder "${kTools}")
  else()
    string(REGEX REPLACE "^src/" "" in_src "${source}")
    folder_of("${in_src}" folder)
  endif()
  if(folder STREQUAL "")
    string(APPEND faults "\n  ${source}: its folder has no include rule; add one to tests/include_rules.cmake")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(has_files_${folder} TRUE)
  file(READ "${SOURCE_ROOT}/${source}" text)
  # Semicolons, brackets and backslashes mean something in a CMake list; no include needs them.
  string(REGEX REPLACE "[][;\\]" "_" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    set(where "${source}:${line_number}: #include ${quote}${header}")
    if(quote STREQUAL "<")
      if(folder IN_LIST kStandardOnly AND NOT header MATCHES "^[a-z_]+$")
        shown("${folder}" name)
        string(APPEND faults "\n  ${where}>: ${name} includes only the standard library")
      endif()
      continue()
    endif()
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND faults "\n  ${where}\": an include goes up a folder; name it from src/")
      continue()
    endif()
    if(NOT header MATCHES "/")
      set(header_folder "${folder}")  # beside the file itself
    else()
      folder_of("${header}" header_folder)
    endif()
    list(APPEND used_${folder} "${header_folder}")
    if(NOT header_folder IN_LIST allowed_${folder})
      string(REPLACE ";" " " may "${allowed_${folder}}")
      shown("${folder}" name)
      string(APPEND faults "\n  ${where}\": ${name} may include only ${may}")
    elseif(folder IN_LIST kShowCode AND header STREQUAL kMachineHeader)
      string(APPEND faults
             "\n  ${where}\": show code receives the show face (platform/show_face.h), not the Machine")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  string(APPEND faults "\n  no source file found under ${SOURCE_ROOT}/src or tools: nothing was checked")
endif()
# Each rule allows only what its folder's files include.
foreach(folder IN LISTS folders)
  foreach(below IN LISTS allowed_${folder})
    if(has_files_${folder} AND NOT below IN_LIST used_${folder})
      shown("${folder}" name)
      shown("${below}" below_name)
      string(APPEND faults "\n  the rule of ${name} allows ${below_name}, which none of its files includes: take it out of tests/include_rules.cmake")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Include rules broken:${faults}")
endif()
message(STATUS "Include rules hold in ${checked} files.")
