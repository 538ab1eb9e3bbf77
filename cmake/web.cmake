# The web page (make web): the show, the emulated PC and the synthesizer compiled with
# emscripten into one .js and one .wasm beside index.html, in build-web/dist/. No host but the
# web's: no SDL, no files, no threads.
#
# Given by the Makefile:
#   OSB_GLYPH_TOOL     the native make_glyphs (the glyph tables are made on the build machine)
#   OSB_ADPLUG_SOURCE  AdPlug's src/ from Debian's source package (scripts/install-deps --web)
if(NOT OSB_GLYPH_TOOL OR NOT EXISTS "${OSB_GLYPH_TOOL}")
  message(FATAL_ERROR "OSB_GLYPH_TOOL: the native make_glyphs is needed (make web builds it)")
endif()
if(NOT OSB_ADPLUG_SOURCE OR NOT EXISTS "${OSB_ADPLUG_SOURCE}/nukedopl.c")
  message(FATAL_ERROR "OSB_ADPLUG_SOURCE: AdPlug's source is needed (scripts/install-deps --web)")
endif()
enable_language(C)

# The show's Esc trap and quit requests unwind by exceptions, which this emscripten ignores
# unless told. They are caught only where the show starts the credits and where the run ends:
# catching anywhere else would route every call that has something to clean up through a
# JavaScript trampoline (the star field's pixels by the thousand a frame). Frames in between
# are left without their destructors, which the show, allocating nothing while it runs, does
# not miss. Optimised for size: the page's weight is a budget.
#
# Emscripten takes the functions by their linkage names and ignores a name that matches none,
# so each build checks that every one is defined in its library: a renamed function would
# otherwise leave the Esc trap uncaught, without a word. Each entry: library|linkage name|name.
set(OSB_WEB_CATCHING
    "osb_show|_ZN3osb8ShowFlowERNS_8ShowFaceERNS_12ShowProgressE|osb::ShowFlow(ShowFace&, ShowProgress&)"
    "osb_run|_ZN3osb11RunShowFlowERNS_7MachineERNS_12ShowProgressE|osb::RunShowFlow(Machine&, ShowProgress&)")
set(catching "")
foreach(entry IN LISTS OSB_WEB_CATCHING)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 symbol)
  list(APPEND catching "${symbol}")
endforeach()
list(JOIN catching "," catching)
set(OSB_WEB_CATCH "-sEXCEPTION_CATCHING_ALLOWED=[${catching}]")
# The check, before any program links: osb_check_catching(TARGET). Its stamp is written only
# when every name is found, so a failed check fails every build until it is mended.
function(osb_check_catching target)
  if(NOT TARGET osb_web_catching)
    set(archives "")
    foreach(entry IN LISTS OSB_WEB_CATCHING)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 library)
      list(APPEND archives "$<TARGET_FILE:${library}>")
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/web_catching.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DARCHIVES=${archives}"
              "-DCATCHING=${OSB_WEB_CATCHING}" -P ${PROJECT_SOURCE_DIR}/cmake/web_catching.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${archives} ${PROJECT_SOURCE_DIR}/cmake/web.cmake
              ${PROJECT_SOURCE_DIR}/cmake/web_catching.cmake
      COMMENT "Checking the functions that catch the show's exceptions"
      VERBATIM)
    add_custom_target(osb_web_catching DEPENDS ${stamp})
  endif()
  add_dependencies(${target} osb_web_catching)
endfunction()
set(OSB_WEB_OPTIMIZE -Oz CACHE STRING "The web build's optimisation")
add_compile_options("${OSB_WEB_CATCH}" ${OSB_WEB_OPTIMIZE})
add_link_options("${OSB_WEB_CATCH}" ${OSB_WEB_OPTIMIZE})

set(OSB_GLYPH_DATA ${CMAKE_BINARY_DIR}/generated/glyph_data.cc)
add_custom_command(
  OUTPUT ${OSB_GLYPH_DATA}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${OSB_GLYPH_TOOL} ${OSB_FONT_DIR} ${OSB_GLYPH_DATA}
  DEPENDS ${OSB_GLYPH_TOOL}
  COMMENT "Rendering the PC character fonts from ${OSB_FONT_DIR}"
  VERBATIM)
add_library(osb_glyph_data OBJECT ${OSB_GLYPH_DATA})

# AdPlug's OPL emulators, from the source of the version the native build links, and its
# headers as <adplug/...>.
add_library(osb_adplug_web STATIC
  ${OSB_ADPLUG_SOURCE}/nukedopl.c
  ${OSB_ADPLUG_SOURCE}/fmopl.c
  ${OSB_ADPLUG_SOURCE}/adlibemu.c
  ${OSB_ADPLUG_SOURCE}/emuopl.cpp
  ${OSB_ADPLUG_SOURCE}/woodyopl.cpp)
target_compile_options(osb_adplug_web PRIVATE -w)  # not our code: its warnings are not ours
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/adplug-include)
file(CREATE_LINK ${OSB_ADPLUG_SOURCE} ${CMAKE_BINARY_DIR}/adplug-include/adplug SYMBOLIC)
add_library(PkgConfig::ADPLUG INTERFACE IMPORTED)
set_target_properties(PkgConfig::ADPLUG PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/adplug-include;${OSB_ADPLUG_SOURCE}"
  INTERFACE_LINK_LIBRARIES osb_adplug_web)
# The threads the native libraries ask for: one thread here.
add_library(Threads::Threads INTERFACE IMPORTED)

add_subdirectory(src/platform)
add_subdirectory(src/music)
add_subdirectory(src/scenes)
add_subdirectory(src/show)
add_subdirectory(src/host/synth)
# Of the host runtime, what a page has use for: how the show ended, and where it is (for the
# capture's loop). The page has one thread, no signals and no terminal.
add_library(osb_run STATIC src/host/run/show_outcome.cc)
target_link_libraries(osb_run PUBLIC osb_show)
add_subdirectory(src/host/capture)
add_subdirectory(src/host/web)
# The show in emulated time under Node.js, through the capture's loop: the tests' alone.
add_subdirectory(tests/web)
