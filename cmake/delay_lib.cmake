# Makes a delay-load import library for one system DLL from its ordinary import library: every function
# the ordinary one offers, loaded from the DLL when first called instead of when the program starts.
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DMACHINE=<i386|i386:x86-64> -DIMPORT_LIB=<lib.a> -DDLL=<name>
#         -DOUT=<lib_delay.a> -P delay_lib.cmake
execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exports "")
foreach(line IN LISTS lines)
  # "00000000 I __imp__WinHttpOpen@20" (i686, stdcall) or "0000000000000000 I __imp_WinHttpOpen" (x86-64)
  if(line MATCHES " I __imp_(.+)$")
    set(name ${CMAKE_MATCH_1})
    if(MACHINE STREQUAL "i386")
      # Only the stdcall functions: the rest of such a library is data and helpers nobody here calls.
      if(NOT name MATCHES "^_([A-Za-z0-9_]+@[0-9]+)$")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
    endif()
    list(APPEND exports ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES exports)
list(LENGTH exports count)
if(count EQUAL 0)
  message(FATAL_ERROR "no functions found in ${IMPORT_LIB}")
endif()
list(JOIN exports "\n" body)
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUT}.def "LIBRARY \"${DLL}.dll\"\nEXPORTS\n${body}\n")
set(kill_at "")
if(MACHINE STREQUAL "i386")
  set(kill_at -k)  # the DLL exports the names without their @<bytes>
endif()
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} ${kill_at} --input-def ${OUT}.def --dllname ${DLL}.dll
                        --output-delaylib ${OUT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
endif()
