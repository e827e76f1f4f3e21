# The GCC runtime DLLs that every mingw-w64 DLL and program of the build imports. The tests
# get copies beside them, and the package installs them into bin/ so that an installed DLL
# loads without a compiler on the PATH. Sets OIVVN_MINGW_RUNTIME_DLLS.
set(OIVVN_MINGW_RUNTIME_DLLS "")
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler knows its own DLLs; winpthread lives with the target's libraries.
  if(NOT IS_ABSOLUTE "${_path}")
    foreach(_root ${CMAKE_FIND_ROOT_PATH})
      if(EXISTS ${_root}/lib/${_dll})
        set(_path ${_root}/lib/${_dll})
        break()
      endif()
    endforeach()
  endif()
  # A toolchain that links its runtime statically has none to ship. The compiler's copies
  # carry their debug sections (libstdc++ is 20 MB with them): the build ships stripped ones.
  if(EXISTS "${_path}")
    set(_stripped ${PROJECT_BINARY_DIR}/mingw-runtime/${_dll})
    if(NOT EXISTS ${_stripped} OR ${_path} IS_NEWER_THAN ${_stripped})
      file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/mingw-runtime)
      execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${_stripped} ${_path}
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${_path}")
      endif()
    endif()
    list(APPEND OIVVN_MINGW_RUNTIME_DLLS ${_stripped})
  else()
    message(STATUS "mingw-w64 runtime ${_dll}: not found, not shipped")
  endif()
endforeach()
