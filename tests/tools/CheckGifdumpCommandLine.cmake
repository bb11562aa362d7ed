# gifdump's command line: usage text, unknown options, and an exit status that says whether every
# file loaded. GOOD is a GIF file the engine reads.
function(run expect_rc expect_out expect_err)
  execute_process(COMMAND "${GIFDUMP}" ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc OR NOT out MATCHES "${expect_out}" OR NOT err MATCHES "${expect_err}")
    message(FATAL_ERROR "gifdump ${ARGN}: exit ${rc} (want ${expect_rc})\nstdout:\n${out}\nstderr:\n${err}")
  endif()
endfunction()

run(0 "^usage: gifdump .*--indices DIR" "^$" --help)
run(0 "^usage: gifdump " "^$" -h "${GOOD}")
run(2 "^$" "^usage: gifdump ")
run(2 "^$" "unknown option '--frob'" --frob "${GOOD}")
run(2 "^$" "--indices needs a value" "${GOOD}" --indices)
run(0 "^file: [^\n]*\nresult: ok\n" "^$" "${GOOD}")
# A failed file fails the run, and the files after it are still reported.
run(1 "result: error [^\n]*\n.*result: ok\n" "^$" "${GOOD}.missing" "${GOOD}")
# After -- every argument is a file, even one that looks like an option.
run(1 "^file: --help\nresult: error " "^$" -- --help)
# Indices that cannot be written fail the run too.
run(1 "result: ok\n" "cannot write " --indices "${GOOD}.missing/" "${GOOD}")
# --facts: one line per file, a failure its own line and a failed run; --same: the groups.
run(0 "^[^\n]*builtin.gif: frames [0-9]+ screen [0-9]+x[0-9]+ duration [0-9]+ ms file-duration [0-9]+ ms loop ([0-9]+|none) size [0-9]+\n$" "^$"
    --facts "${GOOD}")
run(1 "^[^\n]*\\.missing: error [^\n]*\n[^\n]*builtin.gif: frames " "^$" --facts "${GOOD}.missing" "${GOOD}")
run(0 "^[^\n\t]*builtin.gif\t[^\n\t]*builtin.gif\n$" "^$" --same "${GOOD}" "${GOOD}")
run(1 "^$" "missing: cannot be shown" --same "${GOOD}" "${GOOD}.missing")
run(2 "^$" "ask for one" --facts --same "${GOOD}")
run(2 "^$" "ask for one" --same --similar "${GOOD}")
# --similar: the groups after their distance; a copy under another name is at distance 0.
file(MAKE_DIRECTORY "${OUT}")
file(COPY_FILE "${GOOD}" "${OUT}/copy.gif")
run(0 "^0\\.00\t[^\n\t]*builtin.gif\t[^\n\t]*copy.gif\n$" "^$" --similar "${GOOD}" "${OUT}/copy.gif")
run(0 "^0\\.00\t[^\n\t]*builtin.gif\t" "^$" --similar --threshold 0 "${GOOD}" "${OUT}/copy.gif")
run(1 "^$" "missing: cannot be shown" --similar "${GOOD}" "${GOOD}.missing")
run(2 "^$" "--threshold 129: not a number from 0 to 128" --similar --threshold 129 "${GOOD}")
run(2 "^$" "--threshold x: not a number" --similar --threshold x "${GOOD}")
run(2 "^$" "--threshold works with --similar" --same --threshold 3 "${GOOD}")
# --index: only with the one-line reports; the first run keeps what it reads, the next takes it from
# the index with the same report. A damaged index is set aside, said so, and the report is the same.
run(2 "^$" "--index works with --facts, --same and --similar" --index "${OUT}/index.sqlite" "${GOOD}")
file(REMOVE_RECURSE "${OUT}")
run(0 "builtin.gif: frames " "index: 0 of 1 look-ups answered" --index "${OUT}/index.sqlite" --facts "${GOOD}")
run(0 "builtin.gif: frames " "index: 1 of 1 look-ups answered" --index "${OUT}/index.sqlite" --facts "${GOOD}")
run(0 "^$" "index: 0 of 1 look-ups answered" --index "${OUT}/index.sqlite" --similar "${GOOD}")
run(0 "^$" "index: 1 of 1 look-ups answered" --index "${OUT}/index.sqlite" --similar "${GOOD}")
file(WRITE "${OUT}/damaged.sqlite" "not a database, not at all; not a database, not at all")
run(0 "builtin.gif: frames " "Index unavailable: it was damaged, so it was set aside and a new one begun; reading every file"
    --index "${OUT}/damaged.sqlite" --facts "${GOOD}")
# --contact-sheet: its options only with it, numbers in range; an unreadable file is named, fails
# the run and leaves its cell, and the sheet is still written (two cells of 128 side by side).
run(0 "--contact-sheet OUT.ppm" "^$" --help)
run(2 "^$" "--cell and --columns need --contact-sheet" --cell 64 "${GOOD}")
run(2 "^$" "--cell 0: not a whole number from 1 to 4096" --contact-sheet "${OUT}/sheet.ppm" --cell 0 "${GOOD}")
run(2 "^$" "--columns x: not a whole number" --contact-sheet "${OUT}/sheet.ppm" --columns x "${GOOD}")
run(2 "^$" "--contact-sheet is a report of its own" --contact-sheet "${OUT}/sheet.ppm" --facts "${GOOD}")
file(MAKE_DIRECTORY "${OUT}")
run(1 "^$" "missing: cannot be read: " --contact-sheet "${OUT}/sheet.ppm" "${GOOD}" "${GOOD}.missing")
file(READ "${OUT}/sheet.ppm" head LIMIT 15)
if(NOT head STREQUAL "P6\n256 128\n255\n")
  message(FATAL_ERROR "contact sheet header: ${head}")
endif()
file(SIZE "${OUT}/sheet.ppm" size)
if(NOT size EQUAL 98319)
  message(FATAL_ERROR "contact sheet of ${size} bytes, not 15 + 256 x 128 x 3")
endif()
run(0 "^$" "^$" --contact-sheet "${OUT}/sheet.ppm" --cell 16 --columns 1 "${GOOD}" "${GOOD}")
file(READ "${OUT}/sheet.ppm" head LIMIT 13)
if(NOT head STREQUAL "P6\n16 32\n255\n")
  message(FATAL_ERROR "contact sheet header: ${head}")
endif()
