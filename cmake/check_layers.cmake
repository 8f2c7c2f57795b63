# Checks that every layer of src/ includes only itself and the layers below it, and that the portable
# rules include no Windows header. Run by the build (cmake -P) before any layer compiles:
#   cmake -DSOURCE_DIR=<repo> -DSTAMP=<file touched when all is well> -P check_layers.cmake
# The order, lowest first; a layer may include the layers before it in this list.
set(LAYERS rules base platform app download wizard)

set(problems "")
set(below "")
foreach(layer IN LISTS LAYERS)
  list(APPEND below ${layer})
  list(JOIN below "/, " allowed)
  file(GLOB files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    file(STRINGS ${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(target ${CMAKE_MATCH_1})
        list(FIND LAYERS ${target} target_index)
        list(FIND below ${target} allowed_index)
        if(target_index GREATER_EQUAL 0 AND allowed_index LESS 0)
          string(STRIP "${line}" line)
          string(APPEND problems "${shown}:${number}: ${line}: the ${layer} layer may include only ${allowed}/ "
                                 "(${target}/ lies above it)\n")
        endif()
      elseif(layer STREQUAL "rules" AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(windows|win[a-z0-9_]*)\\.h>")
        string(STRIP "${line}" line)
        string(APPEND problems "${shown}:${number}: ${line}: the rules stay portable and include no Windows header\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the layers:\n${problems}")
endif()
file(TOUCH ${STAMP})
