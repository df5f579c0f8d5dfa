# Installs the built project into a fresh prefix, then configures, builds and runs an outside project
# that finds it with find_package(XQKit). Usage:
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -DCONSUMER=<consumer source> -P CheckPackage.cmake
foreach(var BUILD WORK CONSUMER)
  if(NOT ${var})
    message(FATAL_ERROR "CheckPackage: pass -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "CheckPackage: `${ARGN}` failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# All headers sit under the library's own root; nothing of ours lies directly in include/.
foreach(header XQKit/XQKit/XQLog.h XQKit/platform/foundation/Value.h XQKit/platform/runtime/Object.h
               XQKit/platform/appkit/Desktop.h XQKit/platform/system/Session.h)
  if(NOT EXISTS ${prefix}/include/${header})
    message(FATAL_ERROR "CheckPackage: include/${header} is not installed")
  endif()
endforeach()
file(GLOB top RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT top STREQUAL "XQKit")
  message(FATAL_ERROR "CheckPackage: include/ holds ${top}, expected only XQKit")
endif()

# What is installed stands on its own: no header private to the platform layer (a desktop's own
# pieces) is there, and every header of ours that an installed header includes is installed too.
file(GLOB_RECURSE installed RELATIVE ${prefix}/include/XQKit ${prefix}/include/XQKit/*.h)
foreach(header ${installed})
  file(STRINGS ${prefix}/include/XQKit/${header} private_mark LIMIT_INPUT 1024 REGEX "^// Private to the platform layer")
  if(private_mark)
    message(FATAL_ERROR "CheckPackage: ${header} is private to the platform layer but installed")
  endif()
  file(STRINGS ${prefix}/include/XQKit/${header} includes REGEX "^#include \"(platform|XQKit)/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS ${prefix}/include/XQKit/${included})
      message(FATAL_ERROR "CheckPackage: the installed ${header} includes ${included}, which is not installed")
    endif()
  endforeach()
endforeach()
if(EXISTS ${prefix}/include/XQKit/platform/appkit/XDisplay.h)
  message(FATAL_ERROR "CheckPackage: the X11 connection's header is installed")
endif()

# The outside project asks for no language level itself: the package's targets bring C++20.
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)
if(NOT output STREQUAL "2024-02-29\n")
  message(FATAL_ERROR "CheckPackage: the outside program printed '${output}'")
endif()

# The library finds its helper programs under the prefix it was installed to, never in the build
# folder (which may be gone by now): the folder of its tools, `open` and a child's `defaults`.
file(REAL_PATH ${prefix} real_prefix)
run(${WORK}/consumer/consumer_tools)
set(expected "tools=${real_prefix}/bin\nopen=${real_prefix}/bin/xq-open\ndefaults=${real_prefix}/bin/xq-system-tools/defaults\n")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "CheckPackage: the installed library looks for its tools elsewhere:\n${output}\nexpected:\n${expected}")
endif()
message(STATUS "CheckPackage: an outside project builds and runs against the installed package")
