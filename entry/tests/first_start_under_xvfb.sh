#!/bin/bash
# A new player's first start of the program on a private X server, with
# lavapipe as the only Vulkan adapter: the system check finds no hardware
# driver and the wizard opens on that finding; closing the window ends the
# run with exit code 0, no install record, and the settings file saved with
# the wizard's one-start setting off.
# Usage: first_start_under_xvfb.sh <the program>
set -u
exe=$1
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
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
  cat "$work/out" 2>/dev/null
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not come up"
export DISPLAY=":$(head -n1 "$work/display")"

home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
  VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$exe" >"$work/out" 2>&1 &
game=$!

wait_for 60 grep -q -F "wizard: page 0" "$work/out" || fail "the wizard did not open on the system check's page"
grep -q -E "launcher: graphics .*llvmpipe" "$work/out" || fail "the system check did not log the lavapipe adapter"
grep -q -F "launcher: preflight: Your graphics driver isn't installed." "$work/out" ||
  fail "the system check did not find the missing hardware driver"
wait_for 10 xdotool search --onlyvisible --pid "$game" >/dev/null || fail "no window of the program is shown"

# Closing the window quits the wizard.
kill -TERM "$game"
wait_for 30 bash -c "! kill -0 $game 2>/dev/null" || fail "the program did not end after its window was closed"
wait "$game"
code=$?
game=
[ "$code" -eq 0 ] || fail "exit code $code"
grep -q -F "title attached" "$work/out" && fail "the title launched"
config="$home/.config/CorvalePC"
[ -e "$config/install.toml" ] && fail "an install record was written"
[ -f "$config/corvale.toml" ] || fail "the settings file was not saved"
grep -q -E "run_wizard *= *true" "$config/corvale.toml" && fail "run_wizard is still on"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
