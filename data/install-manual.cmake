# Writes the manual page at install time, its FILES section naming the folders of the prefix
# given to `cmake --install --prefix` (DESTDIR kept out of them), as the desktop entry does.
#
# In: KOBERAN_PAGE_IN (the page help2man made, with @KOBERAN_DATADIR@ and @KOBERAN_APP_ID@),
# KOBERAN_APP_ID, KOBERAN_DATADIR and KOBERAN_MANDIR (as GNUInstallDirs gives them).

include("${CMAKE_CURRENT_LIST_DIR}/install-paths.cmake")

koberan_full_path(koberan_datadir "${KOBERAN_DATADIR}")
koberan_full_path(koberan_mandir "${KOBERAN_MANDIR}")
if(koberan_datadir MATCHES "[\r\n]")
  message(FATAL_ERROR "The install path \"${koberan_datadir}\" holds a line break, which a manual page cannot show")
endif()
# A backslash is roff's escape, which writes one as \e; a dash is a minus, \-, not a hyphen.
string(REPLACE "\\" "\\e" KOBERAN_DATADIR "${koberan_datadir}")
string(REPLACE "-" "\\-" KOBERAN_DATADIR "${KOBERAN_DATADIR}")

set(koberan_page "$ENV{DESTDIR}${koberan_mandir}/man1/koberan3d.1")
message(STATUS "Installing: ${koberan_page}")
configure_file("${KOBERAN_PAGE_IN}" "${koberan_page}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${koberan_page}")
