#!/bin/bash
# A disc image whose executable is empty, found in the Downloads, on a
# private X server with lavapipe as the only Vulkan adapter: the welcome page
# names it as the game's file, damaged, and says that default.xex is empty;
# the same image's path typed into the page's field gets the page that names
# the file and what is wrong with it, and the path stays in the field. Then
# an image whose executable is not an Xbox 360 program: the page says only
# that. Nothing is installed. Every key is a 30 ms tap to the window under
# the pointer (no window manager), which rests on an empty part of the
# launcher's window. The screenshots go to $2.
# Usage: empty_executable_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

# Writes the test game's image with an empty executable to $1.
write_empty() { "$write_image" --empty default.xex "$1"; }
# Clicks the welcome page's field under "More options" (open), at the
# height $1, replaces what it holds with the path $2 and presses Enter there.
type_path() {
  click_field 500 "$1" "typed path 1"
  type_into "typed path 1" "$2"
  mark
  tap Return
  after_mark 'launcher: pressed Enter in "typed path 1"' "Enter in the typed path's field"
}

rm -f "$shots"/*.png
start_with_found_image write_empty "$work/home"
welcome_names_the_found_image_damaged "The disc image's default.xex, the game's main program, has nothing in it" \
  "the welcome page does not say that the found image's default.xex is empty" 1-welcome-empty-executable
[ -s "$work/home/Downloads/corvale.iso" ] || fail "no image"
click 300 312 "More options"
type_path 391 "$work/home/Downloads/corvale.iso"
page "1, game file found, notice: The game file corvale.iso has an empty default.xex."
has "wizard: page 3" && fail "the image with an empty executable was offered for installing"
shoot 2-typed-path-empty-executable

# An executable that is not an Xbox 360 program, of another size than the
# disc's: no version of the game is named.
head -c 5000 /dev/urandom >"$work/foreign.xex"
"$write_image" --replace default.xex "$work/foreign.xex" "$work/foreign.iso" || fail "no image with a foreign executable"
type_path 373 "$work/foreign.iso"
page "1, game file found, notice: This disc image's default.xex isn't an Xbox 360 program."
has "different version" && fail "a foreign executable was called another version of the game"
shoot 3-typed-path-foreign-executable
pass_with_nothing_installed
