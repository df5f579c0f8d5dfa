# Fails when a file includes a folder above its own layer. Usage: cmake -DROOT=<source folder> -P CheckLayers.cmake
#
#   platform/runtime <- platform/foundation <- platform/appkit <- platform/system <- XQKit <- TorvaneTool, tools
#
# Each folder may include itself and the folders to its left, never one to its right. The platform's
# tests keep the layer they test: tests/platform/<layer> counts as platform/<layer>, since a header
# above it could otherwise slip in through inline code the test program's link does not catch.
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DROOT=<source folder>")
endif()

set(order platform/runtime platform/foundation platform/appkit platform/system XQKit TorvaneTool tools)
set(checked platform/runtime platform/foundation platform/appkit platform/system XQKit)

# The position of the folder an included path lies in; -1 for anything that is not ours.
function(layer_of path out)
  set(found -1)
  set(index 0)
  foreach(folder ${order})
    if(path MATCHES "^${folder}/")
      set(found ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(violations 0)
foreach(folder ${checked} tests/platform/runtime tests/platform/foundation tests/platform/appkit tests/platform/system)
  string(REGEX REPLACE "^tests/" "" as "${folder}")
  layer_of("${as}/" own)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      layer_of("${included}" theirs)
      if(theirs GREATER own)
        message(NOTICE "${file}: includes ${included}, from a layer above ${as}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "CheckLayers: ${violations} include(s) point to a layer above")
endif()
message(STATUS "CheckLayers: every include points to the same layer or one below")
