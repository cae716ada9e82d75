#!/bin/bash
# A disc image damaged inside, on a private X server with lavapipe as the only
# Vulkan adapter: one bit of Movies/Intro.wmv's data is flipped in the found
# image. The copy's check fails on that file and the damaged files page lists
# it, offering Try again; copied again from the same image, the file fails
# again, and the page says that the disc image itself is damaged and offers
# choosing another file, not a third copy. Every key is a 30 ms tap to the
# window under the pointer (no window manager), which rests on an empty part
# of the launcher's window. Screenshots of both showings of the page go to $2.
# Usage: damaged_image_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

damaged=Movies/Intro.wmv
# Writes the test game's image with $damaged damaged to $1.
write_damaged() { "$write_image" --damage "$damaged" "$1"; }
# Waits up to 30 seconds for the program's output to hold $1; fails with $2.
says() { wait_for "$step_limit" followed_by_input "$1" || fail "$2"; }

rm -f "$shots"/*.png
start_with_found_image write_damaged "$work/home"
past_the_system_check
enter_on "Use this file"
page 3
says "wizard: the ready page offers Install" "the Install button was never offered"
enter_on "Install"
says "wizard: the damaged files page offers Try again" "the first copy's check did not end on the damaged files page"
shoot 1-damaged-files
has "wizard: the damaged files page lists as different: $damaged" || fail "the page does not list $damaged"
has "wizard: the damaged files page says: Some of the game files are damaged." ||
  fail "the first failed check does not say that some files are damaged"
enter_on "Try again"
says "wizard: the damaged files page offers Choose another file..." \
  "the second failed check of $damaged from the same image offers no other file"
shoot 2-damaged-image
has "wizard: the damaged files page says: Your disc image is damaged. The file $damaged came out different" ||
  fail "the second failed check does not say that the disc image is damaged"
has "copied from corvale.iso both times" || fail "the page does not name the disc image"
kill -TERM "$game"
finish
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
