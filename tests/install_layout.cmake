# cmake -DBUILD=... -DPREFIX=... -P install_layout.cmake: installs into PREFIX
# and checks that the programs, man pages and docs are where they belong.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/quorin bin/qcommand share/man/man1/quorin.1.gz share/man/man1/qcommand.1.gz
    share/doc/quorin/README.md share/doc/quorin/copyright share/doc/quorin/changelog.gz
    share/doc/quorin/examples/systemd/quorin.service share/doc/quorin/examples/cron/quorin
    share/lintian/overrides/quorin)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
