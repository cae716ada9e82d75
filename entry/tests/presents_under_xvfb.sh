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
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
for tool in Xvfb xwd xwdtopnm pnmtopng pamcut ppmhist; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -f "$lavapipe" ] || { echo "lavapipe is not installed"; exit 77; }

work=$(mktemp -d)
xvfb=
game=
cleanup() {
  [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- the program's output:"
  grep -v "Loader Message" "$work/out" 2>/dev/null
  exit 1
}
wait_for() {
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}

mkdir -p "$shots"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not come up"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
  VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$exe" --gpu.driver=vulkan >"$work/out" 2>&1 &
game=$!

wait_for 30 grep -q -F "ui: the graphics driver presents the window's frames" "$work/out" ||
  fail "the driver did not present the window's frames"
grep -q -F "gpu: graphics driver vulkan loaded" "$work/out" || fail "the Vulkan driver was not loaded"
wait_for 10 grep -q -E "wizard: page 0" "$work/out" || fail "no page was shown"
sleep 1
xwd -root -silent | xwdtopnm 2>/dev/null >"$work/screen.ppm" || fail "no screenshot"
pnmtopng <"$work/screen.ppm" >"$shots/system-check.png" || fail "the screenshot was not written"
# The launcher's window is 1000x720 at 140,0: its page shows many colours
# (text, buttons, panels), a blank or one-colour window one.
colours=$(pamcut -left 140 -top 0 -width 1000 -height 720 "$work/screen.ppm" | ppmhist -noheader | wc -l)
[ "$colours" -gt 8 ] || fail "the window is blank ($colours colours)"

kill -TERM "$game"  # SDL takes it as the window's close
wait_for 30 bash -c "! kill -0 $game 2>/dev/null" || fail "the program did not end"
wait "$game"
code=$?
game=
[ "$code" -eq 0 ] || fail "exit code $code"
if grep -E "Vulkan (Error|Warning)|VUID-" "$work/out"; then fail "the Vulkan layers reported a problem"; fi
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS ($colours colours)"
exit 0
