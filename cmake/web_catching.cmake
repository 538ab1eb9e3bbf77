# Fails the web build when a function it lets catch exceptions is defined in none of its
# libraries (see web.cmake):
#   cmake -DNM=llvm-nm -DARCHIVES=a.a;b.a -DCATCHING="library|symbol|name;..." -P web_catching.cmake
cmake_minimum_required(VERSION 3.20)
set(defined "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${archive}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${archive}")
  endif()
  string(REGEX REPLACE "\n" ";" symbols "${symbols}")
  list(APPEND defined ${symbols})
endforeach()
foreach(entry IN LISTS CATCHING)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 symbol)
  list(GET fields 2 name)
  if(NOT symbol IN_LIST defined)
    message(FATAL_ERROR "the web build lets ${name} catch the show's exceptions as ${symbol}, "
                        "which no library defines any more: give cmake/web.cmake its new name, "
                        "or the Esc trap goes uncaught")
  endif()
endforeach()
