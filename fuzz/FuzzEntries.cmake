# The fuzz targets' bodies and their seeds, as a library that both the
# libFuzzer drivers (fuzz/) and the regression test in vv_tests link. Included from either
# place; the first inclusion defines it.
if(TARGET oivvn_fuzz_entries)
  return()
endif()

set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(oivvn_fuzz_entries STATIC
  ${_fuzz_dir}/FuzzBrickStoreEntry.cpp
  ${_fuzz_dir}/FuzzBuffer.cpp
  ${_fuzz_dir}/FuzzControl.cpp
  ${_fuzz_dir}/FuzzEntries.cpp
  ${_fuzz_dir}/FuzzSceneReaderEntry.cpp
  ${_fuzz_dir}/FuzzSeeds.cpp
  ${_fuzz_dir}/FuzzSeismicReaderEntry.cpp)
target_include_directories(oivvn_fuzz_entries PUBLIC ${_fuzz_dir})
target_compile_options(oivvn_fuzz_entries PRIVATE ${OIVVN_WARNINGS})
# The in-memory file comes from the tests' support library.
include(${PROJECT_SOURCE_DIR}/tests/common/TestSupport.cmake)
target_link_libraries(oivvn_fuzz_entries PUBLIC oivvn_testsupport)

# Embeds every file under fuzz/regressions/<target>/ into <target_name>, so that every test
# leg (wine included) replays them without finding files at run time.
function(oivvn_embed_fuzz_regressions target_name)
  set(_fuzz_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS ${_fuzz_dir}/regressions/*)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target_name}_FuzzRegressionInputs.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${_fuzz_dir}/regressions -DOUT=${_out}
            -P ${_fuzz_dir}/EmbedRegressions.cmake
    DEPENDS ${_inputs} ${_fuzz_dir}/EmbedRegressions.cmake
    COMMENT "Embedding fuzz regression inputs"
    VERBATIM)
  target_sources(${target_name} PRIVATE ${_out})
endfunction()
