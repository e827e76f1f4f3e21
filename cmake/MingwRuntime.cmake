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
  # A toolchain that links its runtime statically has none to ship.
  if(EXISTS "${_path}")
    list(APPEND OIVVN_MINGW_RUNTIME_DLLS ${_path})
  else()
    message(STATUS "mingw-w64 runtime ${_dll}: not found, not shipped")
  endif()
endforeach()
