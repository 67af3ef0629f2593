# cmake -DBUILD=... -DPREFIX=... -P install_layout.cmake: installs into PREFIX
# and checks that the programs, man pages and docs are where they belong.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/quorin bin/qcommand share/man/man8/quorin.8.gz
    share/man/man5/quorin.cfg.5.gz share/man/man1/qcommand.1.gz
    share/doc/quorin/README.md share/doc/quorin/copyright share/doc/quorin/changelog.gz
    share/doc/quorin/examples/systemd/quorin.service
    share/doc/quorin/examples/systemd/quorin@.service share/doc/quorin/examples/systemd/quorin@.timer
    share/doc/quorin/examples/cron/quorin)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The lintian override is for GCC's machine code alone.
if(COMPILER STREQUAL "GNU" AND NOT EXISTS ${PREFIX}/share/lintian/overrides/quorin)
  message(FATAL_ERROR "not installed: share/lintian/overrides/quorin")
elseif(NOT COMPILER STREQUAL "GNU" AND EXISTS ${PREFIX}/share/lintian/overrides/quorin)
  message(FATAL_ERROR "installed with ${COMPILER}, whose code needs it not: the lintian override")
endif()
# The pages open as the README names them: man 8 quorin, man 5 quorin.cfg.
find_program(MAN man)
if(MAN)
  foreach(page "8;quorin" "5;quorin.cfg" "1;qcommand")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${PREFIX}/share/man ${MAN} -w ${page}
      RESULT_VARIABLE found OUTPUT_VARIABLE where ERROR_QUIET)
    if(NOT found EQUAL 0 OR NOT where MATCHES "^${PREFIX}")
      message(FATAL_ERROR "man ${page} does not open the installed page: ${where}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${PREFIX})
