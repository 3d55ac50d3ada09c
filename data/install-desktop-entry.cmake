# Writes the desktop entry at install time, so that its paths follow the prefix given to
# `cmake --install --prefix` rather than the one configured, and DESTDIR stays out of them.
#
# In: KOBERAN_ENTRY_IN (the template), KOBERAN_APP_ID, KOBERAN_BINDIR and KOBERAN_DATADIR (as
# GNUInstallDirs gives them: relative to the prefix, or absolute).

# The script runs inside the install's own, so its variables are named to stay out of its way.
include("${CMAKE_CURRENT_LIST_DIR}/install-paths.cmake")

# A string value of a desktop entry: backslashes are escaped; a line break cannot be written.
function(koberan_entry_string out text)
  if(text MATCHES "[\r\n]")
    message(FATAL_ERROR "The install path \"${text}\" holds a line break, which a desktop entry cannot hold")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The program's path as the first word of Exec=: quoted when it holds a character the entry's
# command line reserves, with % doubled so that it is no field code, then escaped as a string.
function(koberan_exec_word out path)
  if(path MATCHES "[ \t\"'\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(REPLACE "`" "\\`" path "${path}")
    string(REPLACE "$" "\\$" path "${path}")
    set(path "\"${path}\"")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  koberan_entry_string(path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

koberan_full_path(koberan_bindir "${KOBERAN_BINDIR}")
koberan_full_path(koberan_datadir "${KOBERAN_DATADIR}")
koberan_exec_word(KOBERAN_EXEC "${koberan_bindir}/koberan3d")
# Started with no file, the program opens the bundled map from its working folder.
koberan_entry_string(KOBERAN_MAP_DIR "${koberan_datadir}/koberan3d")

set(koberan_entry "$ENV{DESTDIR}${koberan_datadir}/applications/${KOBERAN_APP_ID}.desktop")
message(STATUS "Installing: ${koberan_entry}")
configure_file("${KOBERAN_ENTRY_IN}" "${koberan_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${koberan_entry}")
