# Writes the desktop entry for a program installed at CORVALE_PROGRAM_PATH
# from the template CORVALE_DESKTOP_TEMPLATE into CORVALE_DESKTOP_FILE, with
# the program's path escaped as desktop entries want it: Exec= holds it as one
# quoted argument (", `, $ and \ escaped with a backslash, % doubled), and
# every value then has the string escapes of the key file (\ as \\, line
# breaks and tabs as \n, \t, \r), which apply before the quoting. TryExec=
# is no command line: it holds the path as it is, % and all.
#
# A path with % in it is started through /bin/sh: GLib looks for the program
# of Exec= before it reads the field codes, so it would look for "100%%" and
# refuse the entry. The shell gets the path as its $0, % read once.

function(corvale_desktop_string_escape text out)
  string(REPLACE [=[\]=] [=[\\]=] text "${text}")
  string(REPLACE "\n" [=[\n]=] text "${text}")
  string(REPLACE "\t" [=[\t]=] text "${text}")
  string(REPLACE "\r" [=[\r]=] text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(exec_argument "${CORVALE_PROGRAM_PATH}")
string(REPLACE [=[\]=] [=[\\]=] exec_argument "${exec_argument}")
string(REPLACE [=["]=] [=[\"]=] exec_argument "${exec_argument}")
string(REPLACE [=[`]=] [=[\`]=] exec_argument "${exec_argument}")
string(REPLACE [=[$]=] [=[\$]=] exec_argument "${exec_argument}")
string(REPLACE [=[%]=] [=[%%]=] exec_argument "${exec_argument}")
set(exec_line "\"${exec_argument}\"")
if(CORVALE_PROGRAM_PATH MATCHES "%")
  string(PREPEND exec_line [=[/bin/sh -c "exec \"\$0\"" ]=])
endif()
corvale_desktop_string_escape("${exec_line}" CORVALE_EXEC)
corvale_desktop_string_escape("${CORVALE_PROGRAM_PATH}" CORVALE_TRY_EXEC)
corvale_desktop_string_escape("${CORVALE_DESKTOP_COMMENT}" CORVALE_DESKTOP_COMMENT)
configure_file("${CORVALE_DESKTOP_TEMPLATE}" "${CORVALE_DESKTOP_FILE}" @ONLY)
