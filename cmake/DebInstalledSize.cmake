# Run by cpack once the package is written (CPACK_POST_BUILD_SCRIPTS). CPack's Installed-Size
# follows symbolic links and counts each folder as a 4 KiB block, so the `lumivane` link
# counted as a second copy of the program. This puts in what dpkg-gencontrol would have:
# each regular file and link rounded up to whole KiB, 1 KiB for anything else (folders).
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb -R "${_deb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE _entries RELATIVE "${_tree}" LIST_DIRECTORIES true "${_tree}/*")
  set(_kib 1) # the top folder
  foreach(_e IN LISTS _entries)
    # The package's own control files are not installed.
    if(_e MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    set(_path "${_tree}/${_e}")
    if(IS_SYMLINK "${_path}")
      file(READ_SYMLINK "${_path}" _target)
      string(LENGTH "${_target}" _bytes)
    elseif(IS_DIRECTORY "${_path}")
      math(EXPR _kib "${_kib} + 1")
      continue()
    else()
      file(SIZE "${_path}" _bytes)
    endif()
    math(EXPR _kib "${_kib} + (${_bytes} + 1023) / 1024")
  endforeach()

  file(READ "${_tree}/DEBIAN/control" _control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${_kib}\n" _new
                       "${_control}")
  if(NOT _new STREQUAL _control)
    file(WRITE "${_tree}/DEBIAN/control" "${_new}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${_tree}" "${_deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${_tree}")
endforeach()
