#!/bin/bash
# The program on its Direct3D 12 driver (vkd3d over lavapipe) on a private X
# server, started as a player starts it:
#  1. `--gpu.driver d3d12`: lavapipe is the software adapter, which the
#     driver takes only when asked for (gpu.d3d12.adapter -2); with none
#     other the start fails, and the system check page says that the game
#     found no graphics driver and that it tried the d3d12 one. Closing the
#     window ends the program with 0.
#  2. With `--gpu.d3d12.adapter -2` the window's frames (the first start's
#     system check page) are presented by the Direct3D 12 presenter, the
#     screenshot is not blank, and closing the window ends the program with 0.
# The usage names d3d12 among the drivers. The screenshots stay in $2.
# Usage: presents_through_d3d12_under_xvfb.sh <the program> <screenshot folder>
set -u
exe=$1
shots=$2
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng pamcut ppmhist

mkdir -p "$shots"
rm -f "$shots"/*.png
HOME="$work/usage-home" "$exe" --help 2>/dev/null | grep -q -F -- "--gpu.driver vulkan  (one of vulkan, d3d12, null;" ||
  fail "the usage does not name d3d12 among the drivers"
start_xvfb

run() {
  : >"$work/out"
  mkdir -p "$1"
  local home=$1
  shift
  HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
    VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$exe" "$@" >"$work/out" 2>&1 &
  game=$!
}
# The launcher's window is 1000x720 at 140,0: its page shows many colours
# (text, buttons, panels), a blank or one-colour window one. The screen is
# taken until the page is on it, and kept as $1.
page_on_screen() {
  xwd -root -silent | xwdtopnm 2>/dev/null >"$work/screen.ppm" || fail "no screenshot"
  colours=$(pamcut -left 140 -top 0 -width 1000 -height 720 "$work/screen.ppm" | ppmhist -noheader | wc -l)
  [ "$colours" -gt 8 ]
}
screenshot() {
  colours=0
  wait_for "$step_limit" page_on_screen || fail "the window is blank ($colours colours)"
  pnmtopng <"$work/screen.ppm" >"$shots/$1.png" || fail "the screenshot was not written"
}

# 1. The default adapter: no hardware one here.
run "$work/home1" --gpu.driver d3d12
page 0
grep -q -F "gpu: the d3d12 graphics driver could not be loaded" "$work/out" ||
  fail "the Direct3D 12 driver's failure was not logged"
grep -q -F "launcher: preflight: The game found no graphics driver." "$work/out" ||
  fail "the system check did not say that no graphics driver runs"
grep -q -F "gpu: the d3d12 graphics driver could not be loaded (the d3d12 driver cannot draw into the window" "$work/out" ||
  fail "the failure does not say what was tried"
# The adapter line speaks of the driver chosen, not of the Vulkan back end.
grep -q -E "launcher: graphics .*llvmpipe.*a software renderer \(it draws with the processor\); the Direct3D 12 back end \(over vkd3d\) takes it only with the setting gpu.d3d12.adapter -2" "$work/out" ||
  fail "the adapter line does not say what Direct3D 12 does with the software adapter"
grep -q -F "the Vulkan back end runs on it" "$work/out" && fail "the adapter line speaks of the Vulkan back end"
screenshot 1-d3d12-without-a-hardware-adapter
grep -q -F "graphics driver null loaded" "$work/out" && fail "the null driver ran without the player's choice"
kill -TERM "$game"  # SDL takes it as the window's close
finish "without a hardware adapter: "

# 2. The software adapter.
run "$work/home2" --gpu.driver d3d12 --gpu.d3d12.adapter -2
wait_for "$step_limit" grep -q -F "ui: the graphics driver presents the window's frames" "$work/out" ||
  fail "the driver did not present the window's frames"
grep -q -F "gpu: graphics driver d3d12 loaded" "$work/out" || fail "the Direct3D 12 driver was not loaded"
grep -q -F "DXGI adapter: llvmpipe" "$work/out" || fail "the driver is not on lavapipe"
page 0
grep -q -F "launcher: preflight: The game found no graphics driver." "$work/out" &&
  fail "the system check says there is no graphics driver"
screenshot 2-d3d12-system-check-page
kill -TERM "$game"
finish "on the software adapter: "
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS ($colours colours; $shots/2-d3d12-system-check-page.png)"
exit 0
