#!/bin/bash
# An update of the program killed (SIGKILL) after each of its journal writes
# and file steps in turn (the old program kept in the backup, each move), then
# a start of the program from its folder on a private X server. At every step
# a program stands at its path. Before the journal says "swapped" the start undoes the
# swap: the process that runs is the executable whose files are on disk (a
# new executable that ran the undo puts the restored one in its place at
# once), and its page says which version stands. After "swapped" the new
# version starts. Every start ends with exit code 0. Screenshots of the pages
# go to $2.
# The new version is the program with its version marker raised by one in
# the last digit.
# Usage: interrupted_update_under_xvfb.sh <the program> <screenshot folder> <swap tool>
set -u
exe=$1
shots=$2
swap=$3
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng python3 cmp

mkdir -p "$shots"
rm -f "$shots"/*.png
old=$(grep -a -o -m1 'CORVALE_VERSION=[0-9A-Za-z.+-]*' "$exe" | head -n1 | cut -d= -f2)
[ -n "$old" ] || fail "the program carries no version marker"
last=${old: -1}
case "$last" in [0-8]) ;; *) echo "can't make a version after $old by its last digit"; exit 77 ;; esac
new="${old%?}$((last + 1))"
name=$(basename "$exe")

# The program folder as installed, and the new version's files.
base="$work/base"
mkdir -p "$base"
cp "$exe" "$(dirname "$exe")"/*.so "$base/"
echo "a file the update removes" >"$base/old.txt"
python3 - "$exe" "$work/new" "$old" "$new" <<'EOF' || fail "no new version"
import sys
data = open(sys.argv[1], "rb").read()
marker = b"CORVALE_VERSION="
patched = data.replace(marker + sys.argv[3].encode(), marker + sys.argv[4].encode())
assert patched != data
open(sys.argv[2], "wb").write(patched)
EOF
chmod +x "$work/new"
start_xvfb

program="$work/program"
for ((kill_after = 1; ; ++kill_after)); do
  rm -rf "$program"
  cp -a "$base" "$program"
  mkdir -p "$program/.update/staged/data"
  cp "$work/new" "$program/.update/staged/$name"
  echo "a file the update adds" >"$program/.update/staged/data/new.txt"
  "$swap" "$program" "$old" "$new" "$kill_after" --remove old.txt "$name" data/new.txt 2>"$work/swap"
  swapped=$?
  if [ "$swapped" -eq 0 ]; then break; fi  # ran to its end: every step was tried
  [ "$swapped" -eq 137 ] || { cat "$work/swap"; fail "the swap tool ended with $swapped"; }
  step=$(sed -n 's/^swap tool: killed after //p' "$work/swap")
  echo "killed after event $kill_after ($step)"
  # At every step some version of the program stands at its path, so that a
  # start can undo the swap.
  [ -x "$program/$name" ] || fail "step $kill_after: there is no program to start in the program folder"
  undone=0
  grep -q "^state = 'swapping'" "$program/.update/journal.toml" && undone=1
  new_in_place=0
  cmp -s "$program/$name" "$work/new" && new_in_place=1

  : >"$work/out"
  (cd "$program" && exec env HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= \
    SDL_VIDEODRIVER=x11 VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "./$name" >"$work/out" 2>&1) &
  game=$!
  wait_for "$step_limit" grep -q -F "updater: version" "$work/out" || fail "step $kill_after: no start-up line"
  # The process now: the executable file it runs from, and what stands on disk.
  running=$(readlink "/proc/$game/exe")
  [ "$running" = "$program/$name" ] || fail "step $kill_after: the process runs $running, not the program on disk"
  if [ "$undone" -eq 1 ]; then
    cmp -s "$program/$name" "$exe" || fail "step $kill_after: the old program was not put back"
    [ -e "$program/old.txt" ] && [ ! -e "$program/data/new.txt" ] || fail "step $kill_after: the files were not put back"
    has "updater: version $old, pending state 4" || fail "step $kill_after: the running version is not $old"
    if [ "$new_in_place" -eq 1 ]; then
      has "updater: an interrupted update was undone; starting $program/$name again" ||
        fail "step $kill_after: the new program that ran the undo did not give way to the old one"
    fi
    has "updater: The update to $new was interrupted. It was undone, so you're still on $old." ||
      fail "step $kill_after: the page does not say which version stands"
    wait_for "$step_limit" followed_by_input "updater: The update to $new was interrupted." ||
      fail "step $kill_after: the page that says which version stands was not drawn"
    shoot "killed-after-$kill_after"
  else
    cmp -s "$program/$name" "$work/new" || fail "step $kill_after: the new program is not in place"
    has "updater: version $new, pending state 1" || fail "step $kill_after: the new version did not start"
  fi
  kill -TERM "$game"  # SDL takes it as the window's close
  finish "step $kill_after: "
done
[ "$kill_after" -ge 9 ] || fail "the swap had only $((kill_after - 1)) steps"
ls "$shots"/killed-after-*.png >/dev/null 2>&1 || fail "no page was shot"
echo "PASS"
exit 0
