# Writes the desktop entry for a program installed at CORVALE_PROGRAM_PATH
# from the template CORVALE_DESKTOP_TEMPLATE into CORVALE_DESKTOP_FILE, with
# the program's path escaped as desktop entries want it: Exec= holds it as one
# quoted argument (", `, $ and \ escaped with a backslash, % doubled), and
# every value then has the string escapes of the key file (\ as \\, line
# breaks and tabs as \n, \t, \r), which apply before the quoting.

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
corvale_desktop_string_escape("\"${exec_argument}\"" CORVALE_EXEC)
corvale_desktop_string_escape("${CORVALE_PROGRAM_PATH}" CORVALE_TRY_EXEC)
configure_file("${CORVALE_DESKTOP_TEMPLATE}" "${CORVALE_DESKTOP_FILE}" @ONLY)
