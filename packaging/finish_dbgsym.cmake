# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS):
# the debug package as cpack makes it lists its files in md5sums by their
# paths inside the build tree, so dpkg --verify checks none of them, and it
# has no copyright or changelog. It is made again from its own contents:
# md5sums by the installed paths, the debug files 0644 as dh_strip leaves
# them, and its documentation folder a link to quorin's, which it depends
# on at the same version (as Debian's dbgsym packages do).
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(WARNING "no dpkg-deb: the debug package is left as cpack made it")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE debugFiles RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT debugFiles)
  set(sums "")
  foreach(file IN LISTS debugFiles)
    file(CHMOD "${tree}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${file}" sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  # Named as built from quorin's source, so that lintian, given both
  # packages, checks the link against the package it points into.
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Source:")
    file(WRITE "${tree}/DEBIAN/control" "Source: ${CPACK_PACKAGE_NAME}\n${control}")
  endif()
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK ${CPACK_PACKAGE_NAME}
    "${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)
  file(REMOVE "${package}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz -b "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
