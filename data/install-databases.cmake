# After an install to a prefix, the desktop's database of which program opens which file type
# (mimeinfo.cache, read by "Open with") is brought up to date for that prefix's entries, so the
# program is offered for its files at once. A staged install (DESTDIR, a package) leaves it to
# the system's own triggers. Without update-desktop-database, the one command is said.
#
# In: KOBERAN_DATADIR (as GNUInstallDirs gives it).

include("${CMAKE_CURRENT_LIST_DIR}/install-paths.cmake")

koberan_full_path(koberan_applications "${KOBERAN_DATADIR}/applications")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(KOBERAN_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(NOT KOBERAN_UPDATE_DESKTOP_DATABASE)
  message(STATUS "To have \"Open with\" offer the program: update-desktop-database \"${koberan_applications}\"")
  return()
endif()
# A cache this install made is its own, so that an uninstall by the manifest removes it (and can
# remove its folder); one that was there is shared with other programs and stays.
set(koberan_cache "${koberan_applications}/mimeinfo.cache")
set(koberan_cache_made TRUE)
if(EXISTS "${koberan_cache}")
  set(koberan_cache_made FALSE)
endif()
message(STATUS "Updating: ${koberan_cache}")
execute_process(COMMAND "${KOBERAN_UPDATE_DESKTOP_DATABASE}" -q "${koberan_applications}"
  RESULT_VARIABLE koberan_status)
if(NOT koberan_status EQUAL 0)
  message(WARNING "update-desktop-database \"${koberan_applications}\" failed (${koberan_status}); \"Open with\" may not offer the program until it is run")
elseif(koberan_cache_made AND EXISTS "${koberan_cache}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${koberan_cache}")
endif()
