# The Windows bvx's libraries, which Debian has no mingw builds of: segyio and libpng are
# compiled here from Debian's own source packages (scripts/install-deps.sh unpacks them
# under build/debian-src), against Debian's mingw zlib; CLI11 and nlohmann's JSON are
# header-only and taken from the host's headers, each folder alone so that no other host
# header can shadow a mingw one. Everything is linked statically into bvx.exe.
set(OIVVN_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-src CACHE PATH
    "Where Debian's source packages of segyio and libpng are unpacked")
file(GLOB _segyio_dir LIST_DIRECTORIES true ${OIVVN_DEBIAN_SOURCES}/segyio-[0-9]*)
file(GLOB _png_dir LIST_DIRECTORIES true ${OIVVN_DEBIAN_SOURCES}/libpng1.6-[0-9]*)
if(NOT _segyio_dir OR NOT _png_dir)
  message(FATAL_ERROR "segyio and libpng sources not found under ${OIVVN_DEBIAN_SOURCES}: "
                      "run scripts/install-deps.sh")
endif()
find_library(OIVVN_MINGW_ZLIB NAMES libz.a z REQUIRED)
find_path(OIVVN_MINGW_ZLIB_INCLUDE_DIR zlib.h REQUIRED)

add_library(oivvn_segyio STATIC ${_segyio_dir}/lib/src/segy.c)
target_include_directories(oivvn_segyio SYSTEM PUBLIC ${_segyio_dir}/lib/include
                           PRIVATE ${_segyio_dir}/lib/src)
target_compile_definitions(oivvn_segyio PRIVATE HAVE_SYS_STAT_H HAVE_FSTATI64 HAVE_FTELLI64)
target_link_libraries(oivvn_segyio PUBLIC ws2_32)
set_target_properties(oivvn_segyio PROPERTIES C_STANDARD 99)

set(_png_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
    pngtrans pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM _png_sources PREPEND ${_png_dir}/)
list(TRANSFORM _png_sources APPEND .c)
set(_png_config ${CMAKE_CURRENT_BINARY_DIR}/png-config)
configure_file(${_png_dir}/scripts/pnglibconf.h.prebuilt ${_png_config}/pnglibconf.h COPYONLY)
add_library(oivvn_png STATIC ${_png_sources})
target_include_directories(oivvn_png SYSTEM PUBLIC ${_png_dir} ${_png_config}
                           ${OIVVN_MINGW_ZLIB_INCLUDE_DIR})
# No hand-written SIMD paths: the portable C code only.
target_compile_definitions(oivvn_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_link_libraries(oivvn_png PUBLIC ${OIVVN_MINGW_ZLIB})
add_library(PNG::PNG ALIAS oivvn_png)

set(_host_headers ${CMAKE_CURRENT_BINARY_DIR}/host-headers)
foreach(_dir CLI nlohmann)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} not found: run scripts/install-deps.sh")
  endif()
  file(MAKE_DIRECTORY ${_host_headers})
  file(CREATE_LINK /usr/include/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
endforeach()
add_library(oivvn_header_only INTERFACE)
target_include_directories(oivvn_header_only SYSTEM INTERFACE ${_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS oivvn_header_only)

set(OIVVN_SEGYIO_LIBRARY oivvn_segyio)
set(OIVVN_SEGYIO_INCLUDE_DIR ${_segyio_dir}/lib/include)
set(OIVVN_CLI11_INCLUDE_DIR ${_host_headers})
set(CLI11_FOUND FALSE)
