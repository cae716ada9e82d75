#!/bin/bash
# Two copies of the program on one home, on a private X server with lavapipe
# as the only Vulkan adapter: while the first shows its system check page, a
# second start says that the game is already running (naming the first's
# process), starts nothing and ends with 3; the first goes on. When the first
# crashes (killed), the next start is not locked out: it shows its page. The
# screenshots go to $2.
# Usage: second_copy_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng

start_xvfb_with_a_program_copy
home="$work/home"
mkdir -p "$home"
start "$home"
page 0
first=$game
shoot 1-first-copy

# The second start, with the same home and display; it must end by itself.
HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
  VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$work/program/$(basename "$exe")" >"$work/second" 2>&1 &
pid=$!
wait_for "$step_limit" bash -c "! kill -0 $pid 2>/dev/null" || { kill -KILL "$pid"; cat "$work/second"; fail "the second start runs"; }
wait "$pid"
code=$?
second=$(cat "$work/second")
printf '%s\n' "$second"
[ "$code" -eq 3 ] || fail "the second start ended with $code"
printf '%s\n' "$second" | grep -q -x -F "corvale: The game is already running (process $first). Switch to its window, or quit it before you start the game again." ||
  fail "the second start did not say that the game runs"
printf '%s\n' "$second" | grep -E "app: |wizard: |gpu: |updater: |settings: " && fail "the second start started something"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
grep -q "already running" "$work/out" && fail "the first copy heard of the second"
shoot 2-first-copy-after-the-second-start

# The first copy crashes: the system drops its lock, and the next start runs.
kill -KILL "$first"
wait "$first" 2>/dev/null
game=
start "$home"
page 0
has "already running" && fail "the start after a crash was locked out"
shoot 3-the-start-after-a-crash
kill -TERM "$game"  # SDL takes it as the window's close
finish
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
