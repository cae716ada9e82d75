#!/bin/bash
# The program on its Vulkan driver on a private X server, with lavapipe as
# the only Vulkan adapter: the window's frames (the first start's system
# check page) are presented by the driver's presenter, the screenshot is not
# blank, and closing the window ends the program with 0. The screenshot stays
# in $2.
# Usage: presents_under_xvfb.sh <the program> <screenshot folder>
set -u
exe=$1
shots=$2
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng pamcut ppmhist

mkdir -p "$shots"
start_xvfb

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
  VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$exe" --gpu.driver=vulkan >"$work/out" 2>&1 &
game=$!

wait_for "$step_limit" grep -q -F "ui: the graphics driver presents the window's frames" "$work/out" ||
  fail "the driver did not present the window's frames"
grep -q -F "gpu: graphics driver vulkan loaded" "$work/out" || fail "the Vulkan driver was not loaded"
page 0
# The launcher's window is 1000x720 at 140,0: its page shows many colours
# (text, buttons, panels), a blank or one-colour window one. The screen is
# taken until the page is on it.
colours=0
page_on_screen() {
  xwd -root -silent | xwdtopnm 2>/dev/null >"$work/screen.ppm" || fail "no screenshot"
  colours=$(pamcut -left 140 -top 0 -width 1000 -height 720 "$work/screen.ppm" | ppmhist -noheader | wc -l)
  [ "$colours" -gt 8 ]
}
wait_for "$step_limit" page_on_screen || fail "the window is blank ($colours colours)"
pnmtopng <"$work/screen.ppm" >"$shots/system-check.png" || fail "the screenshot was not written"

kill -TERM "$game"  # SDL takes it as the window's close
finish
if grep -E "Vulkan (Error|Warning)|VUID-" "$work/out"; then fail "the Vulkan layers reported a problem"; fi
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS ($colours colours)"
exit 0
