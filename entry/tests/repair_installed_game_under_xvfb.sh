#!/bin/bash
# An installed game repaired as a player would, on a private X server with
# lavapipe as the only Vulkan adapter: the test game is installed from its
# image in Downloads and played; then one byte of an installed file is
# flipped and the program started with --installer.verify_on_next_start true.
# The check ends on the damaged files page, which offers to repair the game
# from the image it was installed from; Repair copies that file again, the
# game plays, and the file is the disc's again. With the game's folder
# read-only (a read-only bind mount, where this machine lets the test make
# one), the page says that the folder can't be changed and offers no repair.
# From an image damaged in the same file the repair copies nothing of it and
# says so; the copy stays as it was and plays with "Play anyway".
# Every key is a 30 ms tap to the window under the pointer (no window
# manager), which rests on an empty part of the launcher's window.
# Screenshots of the page go to $2.
# Usage: repair_installed_game_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng cmp od dd

home="$work/home"
game_files="$work/program/game"
damaged=Movies/Intro.wmv
# Waits up to 30 seconds for the program's output to hold $1; fails with $2.
says() { wait_for "$step_limit" followed_by_input "$1" || fail "$2"; }
# Flips bit 4 of the byte at $1 (default 1000) of the installed $damaged.
flip() {
  local byte at=${1:-1000}
  byte=$(od -An -tu1 -j "$at" -N 1 "$game_files/$damaged") || fail "can't read $damaged"
  printf "\\x$(printf %02x $((byte ^ 16)))" | dd of="$game_files/$damaged" bs=1 seek="$at" conv=notrunc status=none ||
    fail "can't change $damaged"
}
# Starts the program to check the installed game and waits for the damaged
# files page.
start_checking() {
  start "$home" "" --installer.verify_on_next_start true
  page 5
}

rm -f "$shots"/*.png
start_with_found_image "$write_image" "$home"
past_the_system_check
install_the_found_image "the install: "
"$write_image" --folder "$work/disc" || fail "no folder of the disc's files"
cmp -s "$game_files/$damaged" "$work/disc/$damaged" || fail "$damaged was not installed as it is on the disc"

flip
start_checking
says "wizard: the damaged files page offers Repair" "the damaged files page offers no repair"
shoot 1-damaged-files-offer-repair
has "wizard: the damaged files page lists as different: $damaged" || fail "the page does not list $damaged"
has "It can be copied again from corvale.iso, which the game was installed from." ||
  fail "the page does not name the image the game was installed from"
enter_on "Repair"
page 10
shoot 2-repaired
enter_on "Play"
finish "the repair: "
grep -q -F "kernel: title attached" "$work/out" || fail "the repaired game did not launch"
cmp -s "$game_files/$damaged" "$work/disc/$damaged" || fail "$damaged was not repaired"

# The image replaced by one whose same file is damaged: the repair copies
# nothing of it, the page names the image as damaged and says the copy is as
# it was. Quit there, the next start offers what the last check found, as it
# would have before the repair (it does not ask to finish an install): the
# damaged files page, said as that check's finding, where "Play anyway" plays
# the copy as it is.
flip
"$write_image" --damage "$damaged" "$home/Downloads/corvale.iso" || fail "no damaged disc image"
truncate -s 1G "$home/Downloads/corvale.iso"
cp "$game_files/$damaged" "$work/before-repair"
start_checking
says "wizard: the damaged files page offers Repair" "the damaged files page offers no repair from the damaged image"
enter_on "Repair"
image_damaged="wizard: the damaged files page says: Your disc image is damaged. The file $damaged in corvale.iso doesn't match the original disc, so it wasn't copied: your installed game is as it was before the repair."
says "$image_damaged" "the repair from a damaged image does not say that the image is damaged"
shoot 3-repair-from-a-damaged-image
has "wizard: the damaged files page offers Choose another file..." || fail "the page does not offer another file"
cmp -s "$game_files/$damaged" "$work/before-repair" || fail "the repair copied the damaged file in"
[ -e "$game_files/.corvale-installed" ] || fail "the repair left the copy without its marker"
kill -TERM "$game"
finish "the repair from a damaged image: "
start "$home" ""
page 5
has "install health 4, Some game files were damaged or missing when they were last checked." ||
  fail "the start after the repair does not ask about the damage as before it"
says "wizard: the damaged files page says: Some of the game files are damaged. When your game was last checked, one file didn't match the original disc." \
  "the start after the repair does not offer what the last check found"
shoot 4-start-after-the-repair
rest_pointer
tab_to "Play anyway"
enter_on "Play anyway"
page 10
shoot 5-played-anyway
enter_on "Play"
finish "played anyway: "
grep -q -F "kernel: title attached" "$work/out" || fail "the copy did not play"
cmp -s "$game_files/$damaged" "$work/before-repair" || fail "the damaged file changed"

# The same damage, beside the one accepted, in a folder that can't be changed.
flip 2000
mount --bind -o ro "$game_files" "$game_files" 2>/dev/null && read_only=1 || read_only=
if [ -n "$read_only" ]; then
  trap 'umount "$game_files" 2>/dev/null; cleanup' EXIT
  start_checking
  says "wizard: the damaged files page offers Try again" "the page in a read-only folder offers a repair"
  shoot 6-damaged-files-read-only
  has "The game's folder $game_files can't be changed (Read-only file system), so it can't be copied again." ||
    fail "the page does not say that the game's folder can't be changed"
  kill -TERM "$game"
  finish "the read-only folder: "
  umount "$game_files"
else
  echo "[ note ] no read-only bind mount can be made here; the read-only folder is left out"
fi
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
