# cmake -P script behind each fuzz test: lays out a fresh corpus (the target's seeds and its
# regression inputs), runs the fuzzer for $ENV{OIVVN_FUZZ_SECONDS} seconds (default 60) and
# fails on any crash, leak, timeout or out-of-memory, leaving the input in WORK/artifacts.
# Variables: FUZZER, WORK, MAX_LEN, DICT, REGRESSIONS.
set(_seconds "$ENV{OIVVN_FUZZ_SECONDS}")
if(NOT _seconds)
  set(_seconds 60)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env OIVVN_FUZZ_WRITE_SEEDS=${WORK}/corpus ${FUZZER}
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "writing the seeds failed (${_rc}):\n${_out}")
endif()
string(STRIP "${_out}" _out)
message(STATUS "${_out}")
if(IS_DIRECTORY ${REGRESSIONS})
  file(GLOB _regressions ${REGRESSIONS}/*)
  if(_regressions)
    file(COPY ${_regressions} DESTINATION ${WORK}/corpus)
  endif()
endif()

set(_args -max_total_time=${_seconds} -max_len=${MAX_LEN} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/)
if(DICT)
  list(APPEND _args -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} ${_args} ${WORK}/corpus
  RESULT_VARIABLE _rc ERROR_FILE ${WORK}/fuzz.log OUTPUT_FILE ${WORK}/fuzz.out)

file(STRINGS ${WORK}/fuzz.log _summary REGEX "^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)")
string(REPLACE ";" "\n" _summary "${_summary}")
message(STATUS "${_summary}")
if(NOT _rc EQUAL 0)
  file(READ ${WORK}/fuzz.log _log)
  string(LENGTH "${_log}" _length)
  if(_length GREATER 20000)
    math(EXPR _from "${_length} - 20000")
    string(SUBSTRING "${_log}" ${_from} -1 _log)
  endif()
  file(GLOB _artifacts ${WORK}/artifacts/*)
  message(FATAL_ERROR "${_log}\nfuzzer failed (${_rc}); inputs: ${_artifacts}")
endif()
