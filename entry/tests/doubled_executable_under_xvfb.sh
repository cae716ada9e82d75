#!/bin/bash
# A disc image whose root folder lists the executable twice, found in the
# Downloads, on a private X server with lavapipe as the only Vulkan adapter:
# the welcome page names it as the game's file, damaged, says why, and
# offers only finding another file; Enter there opens the file picker, not
# the install folder's page, and nothing is installed. Every key is a 30 ms
# tap to the window under the pointer (no window manager), which rests on an
# empty part of the launcher's window. The screenshot of the welcome page goes
# to $2.
# Usage: doubled_executable_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

# Writes the test game's image with its executable listed twice to $1.
write_doubled() { "$write_image" --doubled "$1"; }

rm -f "$shots"/*.png
start_with_found_image write_doubled "$work/home"
welcome_names_the_found_image_damaged "A folder in it holds two files named DEFAULT.XEX" \
  "the welcome page does not say that the image lists the executable twice" 1-welcome-doubled-executable
enter_on "Find my game file..."  # the only way on
wait_for "$step_limit" has "picker: " || fail "Enter on the welcome page did not open the file picker"
has "wizard: page 3" && fail "the image listing the executable twice was offered for installing"
pass_with_nothing_installed
