# Fails when a library source includes a toolkit header by a path that the real toolkit
# does not have. The stand-in splits its value types into one header each and keeps an
# internal export header; those paths exist only here, so a library built against the real
# toolkit would not compile. Run with -DLIBRARY_DIR=<the library's source folder>.
cmake_minimum_required(VERSION 3.20)
if(NOT LIBRARY_DIR)
  message(FATAL_ERROR "LIBRARY_DIR not given")
endif()

# The toolkit's own header paths that the library may include.
set(TOOLKIT_HEADERS
  Inventor/SoType.h Inventor/SbName.h Inventor/SbLinear.h Inventor/SbPList.h
  Inventor/SbViewportRegion.h Inventor/SoDB.h Inventor/threads/SbThreadRWMutex.h
  Inventor/fields/SoSFEnum.h Inventor/fields/SoSFUInt32.h Inventor/fields/SoSFInt32.h
  Inventor/fields/SoSFVec3f.h Inventor/fields/SoSFPlane.h Inventor/fields/SoSFBox3s.h
  Inventor/fields/SoSFColor.h Inventor/fields/SoFieldData.h Inventor/fields/SoFieldContainer.h
  Inventor/misc/SoBase.h Inventor/misc/SoState.h
  Inventor/nodes/SoNode.h Inventor/nodes/SoGroup.h Inventor/nodes/SoSeparator.h
  Inventor/nodes/SoTransformSeparator.h Inventor/nodes/SoSwitch.h Inventor/nodes/SoCallback.h
  Inventor/nodes/SoTranslation.h Inventor/nodes/SoTransform.h Inventor/nodes/SoMaterial.h
  Inventor/nodes/SoDrawStyle.h Inventor/nodes/SoShape.h Inventor/nodes/SoPerspectiveCamera.h
  Inventor/nodes/SoOrthographicCamera.h
  Inventor/actions/SoAction.h Inventor/actions/SoGLRenderAction.h
  Inventor/actions/SoGetBoundingBoxAction.h Inventor/actions/SoSearchAction.h
  Inventor/elements/SoLazyElement.h Inventor/elements/SoViewVolumeElement.h
  Inventor/elements/SoModelMatrixElement.h
  VolumeViz/nodes/SoVolumeRendering.h VolumeViz/nodes/SoVolumeData.h
  VolumeViz/nodes/SoOrthoSlice.h VolumeViz/nodes/SoObliqueSlice.h VolumeViz/nodes/SoROI.h
  VolumeViz/readers/SoVolumeReader.h
  VolumeViz/elements/SoVolumeDataElement.h VolumeViz/elements/SoROIElement.h)

file(GLOB_RECURSE sources ${LIBRARY_DIR}/*.h ${LIBRARY_DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${LIBRARY_DIR}")
endif()
set(bad "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[<\"]((Inventor|VolumeViz)/[^>\"]+)[>\"]")
      set(header ${CMAKE_MATCH_1})
      if(NOT header IN_LIST TOOLKIT_HEADERS)
        file(RELATIVE_PATH name ${LIBRARY_DIR} ${source})
        list(APPEND bad "${name}: ${header}")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"" AND NOT CMAKE_MATCH_1 MATCHES "^OivVolumeNodes/")
      # Quoted includes are the library's own, rooted at src/.
      file(RELATIVE_PATH name ${LIBRARY_DIR} ${source})
      list(APPEND bad "${name}: \"${CMAKE_MATCH_1}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "headers that are not the toolkit's own paths:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} library sources include only the toolkit's own header paths")
