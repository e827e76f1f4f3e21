# Fails when a library source reaches across its layer. vv/ (the file library and the
# reader) includes only vv/ and the export header; interp/ (sections and horizons over
# the reader) only interp/, vv/ and the export header; nodes/ does not include toolkit/ (only
# nodes/, vv/ and the export header of the library's own); and
# only the operating-system layer (the two sides of vvPlatform.h, vvFilePosix.cpp and
# vvFileWin32.cpp, and the DLL entry beside the library's initialisation) includes a system
# header. Run with
# -DLIBRARY_DIR=<the library's source folder>; with -DPYTHON_DIR=<the module's folder> and
# -DTOOLS_DIR=<the tool's folder> also: the Python module includes no header of the tool
# (what it needs lives in the library).
cmake_minimum_required(VERSION 3.20)
if(NOT LIBRARY_DIR)
  message(FATAL_ERROR "LIBRARY_DIR not given")
endif()

set(OS_LAYER vv/vvFilePosix.cpp vv/vvFileWin32.cpp toolkit/OivVolumeNodes.cpp)
set(OS_HEADERS windows.h unistd.h fcntl.h sys/stat.h sys/types.h sys/mman.h sys/file.h)

file(GLOB_RECURSE sources RELATIVE ${LIBRARY_DIR} ${LIBRARY_DIR}/*.h ${LIBRARY_DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${LIBRARY_DIR}")
endif()
set(bad "")
foreach(name IN LISTS sources)
  file(STRINGS ${LIBRARY_DIR}/${name} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    # The library's own headers are rooted at src/; a quoted include is always one of them.
    if(line MATCHES "\"" OR header MATCHES "^OivVolumeNodes/")
      set(own TRUE)
    else()
      set(own FALSE)
    endif()
    if(name MATCHES "^vv/" AND own AND NOT header MATCHES "^OivVolumeNodes/vv/"
       AND NOT header STREQUAL "OivVolumeNodes/OivVolumeNodesExport.h")
      list(APPEND bad "${name}: ${header} (vv/ includes only vv/ and the export header)")
    endif()
    if(name MATCHES "^vv/" AND header MATCHES "^(Inventor|VolumeViz)/")
      list(APPEND bad "${name}: <${header}> (vv/ sees no toolkit)")
    endif()
    if(name MATCHES "^interp/" AND own AND NOT header MATCHES "^OivVolumeNodes/(interp|vv)/"
       AND NOT header STREQUAL "OivVolumeNodes/OivVolumeNodesExport.h")
      list(APPEND bad "${name}: ${header} (interp/ includes interp/, vv/ and the export header)")
    endif()
    if(name MATCHES "^interp/" AND header MATCHES "^(Inventor|VolumeViz)/")
      list(APPEND bad "${name}: <${header}> (interp/ sees no toolkit)")
    endif()
    if(name MATCHES "^nodes/" AND own AND NOT header MATCHES "^OivVolumeNodes/(nodes|vv)/"
       AND NOT header STREQUAL "OivVolumeNodes/OivVolumeNodesExport.h")
      list(APPEND bad "${name}: ${header} (nodes/ includes nodes/, vv/ and the export header)")
    endif()
    if(header IN_LIST OS_HEADERS AND NOT name IN_LIST OS_LAYER)
      list(APPEND bad "${name}: <${header}> (system headers belong to the OS layer)")
    endif()
  endforeach()
  # Above the two sides, vv/ and interp/ are written once for every system.
  if(name MATCHES "^(vv|interp)/" AND NOT name IN_LIST OS_LAYER)
    file(STRINGS ${LIBRARY_DIR}/${name} tests REGEX "^[ \t]*#[ \t]*(if|elif).*_WIN32")
    if(tests)
      list(APPEND bad "${name}: tests _WIN32 (only the OS layer knows the system)")
    endif()
  endif()
endforeach()
if(PYTHON_DIR)
  file(GLOB_RECURSE python_sources RELATIVE ${PYTHON_DIR} ${PYTHON_DIR}/*.h ${PYTHON_DIR}/*.cpp)
  foreach(name IN LISTS python_sources)
    file(STRINGS ${PYTHON_DIR}/${name} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        if(EXISTS ${TOOLS_DIR}/${header})
          list(APPEND bad "python/${name}: ${header} (python/ includes no header of tools/)")
        endif()
      endif()
    endforeach()
  endforeach()
endif()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes across the library's layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} library sources keep to their layers")
