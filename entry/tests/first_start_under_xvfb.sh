#!/bin/bash
# A new player's first start of the program on a private X server, with
# lavapipe as the only Vulkan adapter and the test game's disc image in
# Downloads: the system check's blocking finding, "Try anyway", the found
# image, Install, the shader preparation, Done, Play; the title launches
# and ends, and the program ends with 0, the install record written and no
# settings file, as the player changed no setting. A second run closes the
# window on the system check's page instead. Screenshots of each step go to $2.
# The clicks are at fixed places of the 1280x720 screen (the launcher
# window is 1000x720 at 140,0).
# Usage: first_start_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

home="$work/home"
start_with_found_image "$write_image" "$home"

page 0
grep -q -E "launcher: graphics .*llvmpipe.*: driver version .*, a software renderer \(it draws with the processor\); the Vulkan back end runs on it" "$work/out" ||
  fail "the system check did not log the lavapipe adapter as a software renderer the game runs on"
grep -q -F "launcher: preflight: This computer draws with its processor, not a graphics card." "$work/out" ||
  fail "the system check did not find that only the processor draws"
shoot 1-system-check
click 532 263 "Try anyway"
page "1, game file found"
shoot 2-welcome-found
click 370 188 "Use this file"
page 3
shoot 3-ready
click 370 176 "Install"
# The Vulkan driver (no fallback) presents the window's frames, and the
# shader preparation page comes after the install. With nothing stored to
# prepare it may have moved on to the next page by the screenshot.
page 9
shoot 4-shader-prep
grep -q -F "gpu: graphics driver vulkan loaded" "$work/out" || fail "the Vulkan driver was not loaded"
grep -q -F "falling back" "$work/out" && fail "the program fell back to another graphics driver"
grep -q -F "ui: the graphics driver presents the window's frames" "$work/out" ||
  fail "the Vulkan driver did not present the window's frames"
page 10
shoot 5-done
click 370 207 "Play"
finish
grep -q -F "launcher: shaders: prepared" "$work/out" || fail "the shaders were not prepared"
grep -q -F "kernel: title attached" "$work/out" || fail "the title did not launch"
grep -q -F "the title ended" "$work/out" || fail "the title did not end"
config="$home/.config/CorvalePC"
grep -q -F "$work/program/game" "$config/install.toml" || fail "no install record of $work/program/game"
[ -f "$work/program/game/default.xex" ] || fail "the game was not installed"
# The player changed no setting on the way (this build offers no updates to
# tick): the program's own values (the game folder it installed to) are no
# choice of the player's, and no settings file is written.
[ -e "$config/corvale.toml" ] && fail "a settings file was written though the player changed no setting"
# The run's log, from the system check to the title's end, is in the logs folder.
logs=("$home"/.local/share/CorvalePC/logs/corvale-*.log)
[ -f "${logs[0]}" ] || fail "no log of the run in the logs folder"
grep -q -F "launcher: preflight:" "${logs[0]}" && grep -q -F "the title ended" "${logs[0]}" ||
  fail "the log of the run is not whole"

# A second new player closes the window on the system check's page.
home="$work/home2"
mkdir -p "$home"
start "$home"
page 0
kill -TERM "$game"  # SDL takes it as the window's close
finish
grep -q -F "title attached" "$work/out" && fail "the title launched"
config="$home/.config/CorvalePC"
[ -e "$config/install.toml" ] && fail "an install record was written"
[ -e "$config/corvale.toml" ] && fail "a start that changed nothing wrote a settings file"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
