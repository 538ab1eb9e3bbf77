# osb-advert, what each telnet caller runs, must start without the window's, the capture's and
# the sound device's libraries, nor AdPlug (osb-advert-all and the sound module carry them):
# fails naming any it needs.
#   cmake -DPROGRAM=path -P check_libraries.cmake
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "readelf found no library ${PROGRAM} needs")
endif()
set(heavy "")
foreach(entry IN LISTS needed)
  if(entry MATCHES "(SDL|X11|xcb|png|sndfile|ebur128|freetype|asound|pulse|adplug)")
    list(APPEND heavy "${entry}")
  endif()
endforeach()
if(heavy)
  message(FATAL_ERROR "${PROGRAM} needs ${heavy}")
endif()
