# For the scripts that write a file at install time: a folder as GNUInstallDirs gives it
# (relative to the prefix, or absolute) as a full path. A relative prefix is taken from the
# working folder, as the install's other files take it.
function(koberan_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(${out} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
