# cmake -P script: writes OUT, a C++ source holding every file under ROOT/<target>/ as
# bytes, for FuzzRegressionInputs.h.
file(GLOB_RECURSE _inputs LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
list(SORT _inputs)
set(_arrays "")
set(_table "")
set(_n 0)
foreach(_rel IN LISTS _inputs)
  get_filename_component(_name ${_rel} NAME)
  if(_name MATCHES "^(\\.|README)")
    continue()
  endif()
  get_filename_component(_target ${_rel} DIRECTORY)
  file(READ ${ROOT}/${_rel} _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _arrays "const unsigned char input${_n}[] = {${_bytes} 0};\n")
  string(APPEND _table "    {\"${_target}\", \"${_name}\", input${_n}, ${_size}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
if(_n EQUAL 0)
  set(_table "    {nullptr, nullptr, nullptr, 0},\n")
endif()
file(WRITE ${OUT}.tmp "// Generated from fuzz/regressions; do not edit.
#include \"FuzzRegressionInputs.h\"

namespace {
${_arrays}
const oivvnfuzz::FuzzRegressionInput inputs[] = {
${_table}};
} // namespace

const oivvnfuzz::FuzzRegressionInput* oivvnfuzz::regressionInputs(std::size_t& count) {
    count = ${_n};
    return inputs;
}
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
