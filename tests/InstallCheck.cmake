# What a user installs: `cmake --install` into a temporary prefix puts both programs, the desktop
# entry and its icon, the AppStream description and gifdump's manual page where the desktop and
# man look for them, and each validates; `cpack -G DEB` makes a package with the same files that
# depends on the Qt 6 runtime.
# Arguments: BUILD (the build folder), WORK (a scratch folder), CPACK (the cpack program).
file(REMOVE_RECURSE "${WORK}")
# A system's tree below root, so that the AppStream validator finds usr/share in it.
set(root "${WORK}/root")
set(prefix "${root}/usr")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
set(metainfo share/metainfo/example.tobrenix.Tobrenix.metainfo.xml)
set(manpage share/man/man1/gifdump.1)
set(files bin/tobrenix bin/gifdump share/applications/tobrenix.desktop
          share/icons/hicolor/scalable/apps/tobrenix.svg ${metainfo} ${manpage})
foreach(f IN LISTS files)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The installed programs run on their own; the program answers its command line without a
# window.
execute_process(COMMAND "${prefix}/bin/gifdump" --help RESULT_VARIABLE rc OUTPUT_VARIABLE gifdump_help ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed gifdump --help: exit ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${prefix}/bin/tobrenix" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Tobrenix [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "installed tobrenix --version: exit ${rc}\n${out}")
endif()
# Its English translation is built in: nothing beside the program is looked for.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LC_ALL --unset=LC_MESSAGES --unset=LANGUAGE LANG=en_US.UTF-8
                        QT_QPA_PLATFORM=offscreen "${prefix}/bin/tobrenix" --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Sorts collections of GIF pictures")
  message(FATAL_ERROR "installed tobrenix --help in English: exit ${rc}\n${out}")
endif()

# The menu entry: valid, starts the installed program by name with the folder it is given, names
# the installed icon, and is offered for folders (and no file type: the program opens folders).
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
if(NOT text MATCHES "\nExec=tobrenix %f\n" OR NOT text MATCHES "\nIcon=tobrenix\n" OR NOT text MATCHES "\nCategories=Graphics;"
   OR NOT text MATCHES "\nMimeType=inode/directory;image/gif;\n")
  message(FATAL_ERROR "desktop entry:\n${text}")
endif()
file(READ "${prefix}/share/icons/hicolor/scalable/apps/tobrenix.svg" icon)
if(NOT icon MATCHES "<svg[^>]* viewBox=")
  message(FATAL_ERROR "the icon is no scalable SVG picture")
endif()

# The AppStream description: valid as installed, beside the desktop entry it names (the validator
# reports a launchable entry it cannot find), without errors or warnings. Only what needs the
# network is left out.
find_program(APPSTREAMCLI appstreamcli)
if(NOT APPSTREAMCLI)
  message(FATAL_ERROR "appstreamcli is missing (Debian package appstream)")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${root}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n) *[EW]:" OR NOT out MATCHES "example\\.tobrenix\\.Tobrenix\\.metainfo\\.xml")
  message(FATAL_ERROR "the AppStream description does not validate:\n${out}")
endif()
file(READ "${prefix}/${metainfo}" text)
if(NOT text MATCHES "<launchable type=\"desktop-id\">tobrenix\\.desktop</launchable>")
  message(FATAL_ERROR "the AppStream description names another desktop entry")
endif()

# gifdump's manual page: groff reads it without a warning, and it describes every option that
# gifdump --help lists.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is missing (Debian package groff-base)")
endif()
execute_process(COMMAND "${GROFF}" -man -ww -Tascii -P-cbou "${prefix}/${manpage}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "gifdump.1:\n${warnings}")
endif()
string(REGEX MATCHALL "(^|\n)  +-[-a-z]+" options "${gifdump_help}")
list(LENGTH options count)
if(count LESS 5)
  message(FATAL_ERROR "gifdump --help lists fewer options than expected:\n${gifdump_help}")
endif()
foreach(option IN LISTS options)
  string(STRIP "${option}" option)
  if(NOT page MATCHES "\n +(-[a-z], )?${option}( |,|\n)")
    message(FATAL_ERROR "gifdump.1 does not describe ${option}:\n${page}")
  endif()
endforeach()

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
