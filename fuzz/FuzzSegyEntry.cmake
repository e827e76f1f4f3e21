# The SEG-Y import target's body, as a library that both its libFuzzer driver (fuzz/) and the
# tool's tests link; it needs the tool's core (oivvn_bvx_core), so it exists only where the
# tool is built. Included from either place; the first inclusion defines it.
if(TARGET oivvn_fuzz_segy_entry)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/FuzzEntries.cmake)
add_library(oivvn_fuzz_segy_entry STATIC ${CMAKE_CURRENT_LIST_DIR}/FuzzSegyImportEntry.cpp)
target_include_directories(oivvn_fuzz_segy_entry PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(oivvn_fuzz_segy_entry PRIVATE ${OIVVN_WARNINGS})
target_link_libraries(oivvn_fuzz_segy_entry PUBLIC oivvn_fuzz_entries oivvn_bvx_core)
# Its seeds: SEG-Y files other programs wrote, kept with the tool's tests.
set(OIVVN_SEGY_SEEDS_DIR ${PROJECT_SOURCE_DIR}/tests/bvx/data/segy)
