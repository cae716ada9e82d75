#!/bin/bash
# A new player installs with the keyboard alone on a private X server: every
# key is a 30 ms tap (shorter than two frames at 60 Hz, and often between
# two), and no mouse button is pressed. The system check's blocking finding
# (Tab to "Try anyway", Enter), the found image ("Use this file" has the
# focus: Enter), the install folder's page (Enter on Install), the shader
# preparation, Done (Enter on Play); the title launches and ends, the
# program ends with 0 and the install record is written. Screenshots of the
# welcome, install-folder and done pages go to $2.
# Usage: keyboard_install_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

home="$work/home"
start_with_found_image "$write_image" "$home"

past_the_system_check  # Tab to "Try anyway", Enter
shoot 1-welcome
enter_on "Use this file"
page 3
# The Install button is enabled once the drive's space is known; the focus
# goes to it then.
ready 'the focus on "Install"' "the focus on Install"
shoot 2-install-folder
enter_on "Install"
page 10
shoot 3-done
enter_on "Play"
finish
grep -q -F "kernel: title attached" "$work/out" || fail "the title did not launch"
grep -q -F "the title ended" "$work/out" || fail "the title did not end"
config="$home/.config/CorvalePC"
grep -q -F "$work/program/game" "$config/install.toml" || fail "no install record of $work/program/game"
[ -f "$work/program/game/default.xex" ] || fail "the game was not installed"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
