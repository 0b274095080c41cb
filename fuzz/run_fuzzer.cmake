# Runs one fuzz target for a fixed time over a fresh copy of its seed corpus:
# what it finds stays out of the repository's corpus, and a fault it finds
# is kept under WORK/artifacts/ with the input that caused it.
# -DFUZZER=binary -DSEEDS=seed directory -DWORK=scratch directory -DSECONDS=n
# -DOPTIONS="more libFuzzer flags"
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts ${WORK}/tmp)
file(COPY ${SEEDS}/ DESTINATION ${WORK}/corpus)
separate_arguments(extra UNIX_COMMAND "${OPTIONS}")
execute_process(
  # The target's drive lives in WORK/tmp, so a run stopped by a fault
  # leaves nothing in the system's temporary directory.
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK}/tmp
          ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=4096
          -print_final_stats=1 ${extra} -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${WORK}/artifacts/")
endif()
