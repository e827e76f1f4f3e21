# cmake --install: the library with its headers, the stand-in when it is the toolkit, bvx
# with its man pages and bash completion, the CMake package (OivVolumeNodes::OivVolumeNodes) and OivVolumeNodes.pc. The prefix is
# relocatable: the package and the .pc file find everything relative to themselves.
include(CMakePackageConfigHelpers)

set(OIVVN_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OivVolumeNodes)
set(OIVVN_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(_exported OivVolumeNodes oivvn_toolkit)
if(OIVVN_STANDIN)
  list(APPEND _exported oivvn_standin)
endif()
install(TARGETS ${_exported} EXPORT OivVolumeNodesTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET bvx)
  install(TARGETS bvx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
get_property(_bvx_docs GLOBAL PROPERTY OIVVN_BVX_DOCS)
if(TARGET bvx AND _bvx_docs)
  install(DIRECTORY ${_bvx_docs}/man1 DESTINATION ${CMAKE_INSTALL_MANDIR})
  install(FILES ${_bvx_docs}/completions/bvx
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
if(OIVVN_MINGW_RUNTIME_DLLS)
  install(FILES ${OIVVN_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Headers under the paths the sources include them by: <OivVolumeNodes/vv/...> and so on;
# not the conversion kernels' loop bodies, which only the library's sources include.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/OivVolumeNodes/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/OivVolumeNodes FILES_MATCHING PATTERN "*.h"
        PATTERN "vvSampleKernelLoops.h" EXCLUDE PATTERN "vvPlatform.h" EXCLUDE)
install(FILES ${OIVVN_GENERATED_INCLUDE_DIR}/OivVolumeNodes/OivVolumeNodesVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/OivVolumeNodes)
if(OIVVN_STANDIN)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/standin/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/oivvn-standin FILES_MATCHING PATTERN "*.h")
endif()

install(EXPORT OivVolumeNodesTargets NAMESPACE OivVolumeNodes::
        DESTINATION ${OIVVN_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OivVolumeNodesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OivVolumeNodesConfig.cmake INSTALL_DESTINATION ${OIVVN_CMAKE_INSTALL_DIR})
# The major version is the binary interface's, as in the shared library's SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OivVolumeNodesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OivVolumeNodesConfig.cmake
              ${PROJECT_BINARY_DIR}/OivVolumeNodesConfigVersion.cmake
        DESTINATION ${OIVVN_CMAKE_INSTALL_DIR})

# pkg-config: prefix relative to the .pc file's own folder.
file(RELATIVE_PATH OIVVN_PC_PREFIX_FROM_PCDIR
     ${CMAKE_INSTALL_PREFIX}/${OIVVN_PKGCONFIG_INSTALL_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" OIVVN_PC_PREFIX_FROM_PCDIR "${OIVVN_PC_PREFIX_FROM_PCDIR}")
if(OIVVN_STANDIN)
  set(OIVVN_PC_TOOLKIT_CFLAGS "-I\${includedir}/oivvn-standin")
  set(OIVVN_PC_TOOLKIT_LIBS "-lInventorStandin")
else()
  # A real toolkit brings its own flags; the user adds them.
  set(OIVVN_PC_TOOLKIT_CFLAGS "")
  set(OIVVN_PC_TOOLKIT_LIBS "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/OivVolumeNodes.pc.in
               ${PROJECT_BINARY_DIR}/OivVolumeNodes.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/OivVolumeNodes.pc DESTINATION ${OIVVN_PKGCONFIG_INSTALL_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack: a ZIP of the installed tree for Windows, a tarball elsewhere; stripped binaries.
if(OIVVN_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME OivVolumeNodes)
  set(CPACK_PACKAGE_VENDOR OivVolumeNodes)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Bricked seismic volume files, a seismic reader and scene nodes for a scene-graph toolkit")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  include(CPack)
endif()
