# tobrenix --help and --version with no display at all (DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM unset, as over ssh): they print, exit 0, and in a Hungarian locale the help has
# no English line of the toolkit's.
function(run expect_out reject_out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                          --unset=LC_ALL --unset=LC_MESSAGES --unset=LANGUAGE ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${expect_out}" OR (NOT reject_out STREQUAL "" AND out MATCHES "${reject_out}"))
    message(FATAL_ERROR "${ARGN}: exit ${rc} (want 0)\nstdout:\n${out}\nstderr:\n${err}")
  endif()
endfunction()

set(english_toolkit "Displays|Usage:|Options:|Arguments:|\\[options\\]")
run("Használat: [^\n]*tobrenix \\[lehetőségek\\] \\[könyvtár\\].*Szóköz +Hozzáadás a válogatott listához.*Kiírja ezt a súgót.*--settings <file>" "${english_toolkit}"
    LANG=hu_HU.UTF-8 "${TOBRENIX}" --help)
run("Használat: " "${english_toolkit}" LANG=C "${TOBRENIX}" -h)
run("Usage: [^\n]*tobrenix \\[options\\] \\[folder\\].*Displays help" "" LANG=en_US.UTF-8 "${TOBRENIX}" --help)
run("^Tobrenix 1\\.0\\.0\n$" "" LANG=hu_HU.UTF-8 "${TOBRENIX}" --version)
run("^Tobrenix 1\\.0\\.0\n$" "" LANG=en_US.UTF-8 "${TOBRENIX}" -v)
