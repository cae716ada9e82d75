#!/bin/bash
# "Report a problem" as a player whose home folder they may not write to (an
# unprivileged user's start, on a private X server with lavapipe as the only
# Vulkan adapter): the page names the folder that couldn't take the report
# and why, and where the report went instead; with no folder to take it, it
# names both folders and why. The log names the log folder that couldn't be
# made with its true reason, not "No such file or directory"; the run's log
# goes to a folder of the player's own in the temporary folder, which only
# they may read (as the log and the report), the page says so, and the
# report holds it; with no folder to take the log either, the log and the
# page say that no log is written. The screenshots go to $2. Needs root, to
# start the program as another user.
# Usage: problem_report_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng setpriv unzip
[ "$(id -u)" -eq 0 ] || { echo "needs root, to start the program as another user"; exit 77; }

start_xvfb_with_a_program_copy
chmod 755 "$work"
chmod -R a+rX "$work/program"
home="$work/home"
mkdir -p "$home"
chmod 755 "$home"  # root's: the player may not write to it
# Starts the program as the user "nobody" with the home $home and the
# temporary folder $1.
start_as_player() {
  : >"$work/out"
  HOME="$home" TMPDIR="$1" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
    VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$work/program/$(basename "$exe")" >"$work/out" 2>&1 &
  game=$!
}

other="$work/tmp"
mkdir -p "$other"
chmod 1777 "$other"
start_as_player "$other"
page 0
has "launcher: cannot make the log folder $home/.local/share/CorvalePC/logs: Permission denied" ||
  fail "the log folder is not named with its reason"
grep -v "for shader cache" "$work/out" | grep -F "No such file or directory" && fail "a folder it may not write to is called missing"
click 328 321 "Report a problem"
wait_for "$step_limit" followed_by_input "launcher: wrote a problem report" || fail "no report was written"
has "launcher: problem report: The folder $home can't be written to (Permission denied); trying $other" ||
  fail "the log does not say which folder refused the report and why"
shoot 1-report-saved-elsewhere
ls "$other"/Corvale-problem-report-*.zip >/dev/null 2>&1 || fail "the report is not in $other"
# This run's log went to the temporary folder, and the report holds it.
has "launcher: this run's log is $other/CorvalePC-logs-65534/corvale-" || fail "the log does not say where this run's log is"
[ "$(stat -c %a:%u "$other/CorvalePC-logs-65534")" = 700:65534 ] || fail "the log folder is not the player's alone"
[ "$(stat -c %a "$other"/CorvalePC-logs-65534/corvale-*.log)" = 600 ] || fail "the log is not the player's alone"
report=$(ls "$other"/Corvale-problem-report-*.zip | head -n1)
[ "$(stat -c %a "$report")" = 600 ] || fail "the report is not the player's alone"
unzip -l "$report"
entry=$(unzip -Z1 "$report" | grep "^logs/corvale-.*\.log$" | head -n1)
[ -n "$entry" ] || fail "the report holds no log of this run"
unzip -p "$report" "$entry" | grep -q -F "launcher: cannot make the log folder" || fail "the report's log is not this run's"
kill -TERM "$game"
finish

# A temporary folder that the player may not write to either.
readonly_tmp="$work/readonly-tmp"
mkdir -p "$readonly_tmp"
chmod 755 "$readonly_tmp"
start_as_player "$readonly_tmp"
page 0
click 328 321 "Report a problem"
wait_for "$step_limit" followed_by_input "launcher: problem report failed: The folder $home can't be written to (Permission denied). The folder $readonly_tmp can't be written to (Permission denied)" ||
  fail "the failure does not name both folders and why"
has "launcher: no log of this run is written: cannot make the log folder $readonly_tmp/CorvalePC-logs-65534 of yours alone: Permission denied" ||
  fail "the log does not say that no log of this run is written"
shoot 2-report-not-saved
kill -TERM "$game"
finish
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
