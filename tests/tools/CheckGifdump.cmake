# Runs gifdump over a few files of the public suites and compares its report with the expected
# text, then checks the index files it writes.
if(NOT EXISTS "${DATA}/wuffs")
  message(FATAL_ERROR "no test data in ${DATA}")
endif()
set(files
  wuffs/artificial-gif/multiple-loop-counts.gif
  image-rs-gif/regression/issue-209-extension-block-type.gif
  wuffs/hippopotamus.interlaced.truncated.gif
  wuffs/artificial-gif/multiple-graphic-controls.gif)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${GIFDUMP}" --indices "${OUT}" ${files}
                WORKING_DIRECTORY "${DATA}" OUTPUT_VARIABLE report RESULT_VARIABLE rc)
file(READ "${EXPECTED}" expected)
# Every file loads, so the run succeeds.
if(NOT rc EQUAL 0 OR NOT report STREQUAL expected)
  message(FATAL_ERROR "gifdump report differs (exit ${rc}):\n${report}")
endif()
file(SIZE "${OUT}/hippopotamus.interlaced.truncated.gif.0.idx" size)
if(NOT size EQUAL 1008)
  message(FATAL_ERROR "index file of 36 x 28 frame has ${size} bytes")
endif()
