# The test-support library: in-memory, counting and fault-injecting files, writers of small
# bricked files and temporary folders, for every test executable and the fuzz targets. It
# depends on the library alone (not on GoogleTest), so the fuzz build links it too.
# Included from tests/ or fuzz/; the first inclusion defines it.
if(TARGET oivvn_testsupport)
  return()
endif()

set(_common_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(oivvn_testsupport STATIC
  ${_common_dir}/TestSupport.cpp
  ${_common_dir}/vvMemoryFile.cpp)
target_include_directories(oivvn_testsupport PUBLIC ${_common_dir})
target_compile_options(oivvn_testsupport PRIVATE ${OIVVN_WARNINGS})
target_link_libraries(oivvn_testsupport PUBLIC OivVolumeNodes)
