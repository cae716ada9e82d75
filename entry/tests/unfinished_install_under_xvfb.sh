#!/bin/bash
# A start whose install does not stand, on a private X server: the test game
# is installed from its image in Downloads; then
#  1. the install record is put back as it stands between the copy's end and
#     the record written after it (every file and the marker in place, files
#     = 0), as a kill just after Install leaves it, and an install made before
#     names followed the manifest is mimicked (DEFAULT.XEX and NXEART beside
#     default.xex and nxeart): the start says the installation didn't finish
#     and offers the image the record names; installing it again plays, and
#     the other spellings are gone;
#  2. default.xex is removed: the start offers the recorded image again.
# Every key is a 30 ms tap to the window under the pointer (no window
# manager). Screenshots of the welcome pages go to $2.
# Usage: unfinished_install_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng sed

home="$work/home"
record="$home/.config/CorvalePC/install.toml"
game_files="$work/program/game"
# The welcome page of a start whose install does not stand: it offers the
# image the record names; "Use this file", Install and Play play the game.
offered_and_installed_again() {
  start "$home" ""
  page "1, game file found"
  has "launcher: version " && has "install health 4, $1" || fail "the start does not say: $1"
  has "wizard: page 1, game file found, notice: The installed game files need checking." ||
    fail "the welcome page does not say that the game files need checking"
  shoot "$2"
  rest_pointer
  install_the_found_image "$2: "
  grep -q -F "kernel: title attached" "$work/out" || fail "$2: the game did not play"
}

start_with_found_image "$write_image" "$home"
past_the_system_check
install_the_found_image "the install: "
[ -f "$game_files/.corvale-installed" ] || fail "no marker"

# 1. The record written before the copy, all files and the marker in place.
sed -i -e 's/^files = .*/files = 0/' -e 's/^bytes = .*/bytes = 0/' "$record"
cp "$game_files/default.xex" "$game_files/DEFAULT.XEX"
cp "$game_files/nxeart" "$game_files/NXEART"
offered_and_installed_again "The installation didn't finish." 1-unfinished-offers-the-recorded-image
for other in DEFAULT.XEX NXEART; do
  [ -e "$game_files/$other" ] && fail "the install left $other beside its own file"
done
[ -f "$game_files/default.xex" ] && [ -f "$game_files/nxeart" ] || fail "the install lost its own files"

# 2. A file of the copy missing.
rm "$game_files/default.xex"
offered_and_installed_again "default.xex is missing." 2-missing-file-offers-the-recorded-image
[ -f "$game_files/default.xex" ] || fail "default.xex was not installed again"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
