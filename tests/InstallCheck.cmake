# What a user installs: `cmake --install` into a temporary prefix puts both programs, the desktop
# entry and its icon where the desktop looks for them, and the entry validates; `cpack -G DEB`
# makes a package with the same files that depends on the Qt 6 runtime.
# Arguments: BUILD (the build folder), WORK (a scratch folder), CPACK (the cpack program).
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
set(files bin/tobrenix bin/gifdump share/applications/tobrenix.desktop
          share/icons/hicolor/scalable/apps/tobrenix.svg)
foreach(f IN LISTS files)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The installed tool runs on its own.
execute_process(COMMAND "${prefix}/bin/gifdump" --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed gifdump --help: exit ${rc}")
endif()

# The menu entry: valid, starts the installed program by name, names the installed icon, and
# claims no file types, since the program opens no file given on its command line.
find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (Debian package desktop-file-utils)")
endif()
set(entry "${prefix}/share/applications/tobrenix.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error|warning")
  message(FATAL_ERROR "desktop entry does not validate:\n${out}")
endif()
file(READ "${entry}" text)
if(NOT text MATCHES "\nExec=tobrenix\n" OR NOT text MATCHES "\nIcon=tobrenix\n" OR NOT text MATCHES "\nCategories=Graphics;"
   OR text MATCHES "MimeType")
  message(FATAL_ERROR "desktop entry:\n${text}")
endif()
file(READ "${prefix}/share/icons/hicolor/scalable/apps/tobrenix.svg" icon)
if(NOT icon MATCHES "<svg[^>]* viewBox=")
  message(FATAL_ERROR "the icon is no scalable SVG picture")
endif()

# The Debian package.
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK}/package" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs "${WORK}/package/*.deb")
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()
execute_process(COMMAND dpkg-deb -f "${debs}" Depends OUTPUT_VARIABLE depends RESULT_VARIABLE rc)
foreach(package libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins)
  if(NOT rc EQUAL 0 OR NOT depends MATCHES "(^|, )${package}( |,|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${package}: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -c "${debs}" OUTPUT_VARIABLE contents)
foreach(f IN LISTS files)
  if(NOT contents MATCHES " \\./usr/${f}\n")
    message(FATAL_ERROR "not in the package: /usr/${f}\n${contents}")
  endif()
endforeach()
message(STATUS "Depends: ${depends}")
