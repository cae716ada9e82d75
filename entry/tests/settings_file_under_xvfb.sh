#!/bin/bash
# The player's settings file through starts that change nothing, on a private
# X server with lavapipe as the only Vulkan adapter: each start shows its
# system check page and its window is closed there. A file with comments and
# a refused value is left byte for byte, not even written again; a damaged
# file stays where it is, and the warning says what to do with it there and
# where a change would move it; a file whose one-start setting the wizard
# turns off gets that change where the value stands, its comment and the
# rest kept. The screenshots go to $2.
# Usage: settings_file_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng

start_xvfb_with_a_program_copy
# A start with the home $1 whose settings file holds the text $2, closed on
# the system check page; the screenshot $3.
start_and_close() {
  local config="$1/.config/CorvalePC"
  mkdir -p "$config"
  printf '%s' "$2" >"$config/corvale.toml"
  touch -d '2001-02-03 04:05:06' "$config/corvale.toml"
  start "$1"
  page 0
  shoot "$3"
  kill -TERM "$game"  # SDL takes it as the window's close
  finish "$3: "
}
config_of() { printf '%s' "$1/.config/CorvalePC"; }
same_file() {  # the file $1 holds exactly the text $2, with its old time
  [ "$(cat "$1"; printf x)" = "$2x" ] && [ "$(stat -c %Y "$1")" = "$(date -d '2001-02-03 04:05:06' +%s)" ]
}

players='# the player'"'"'s settings
[corvale]
fps = 30  # smooth enough
skip_intro = 1
'
start_and_close "$work/home1" "$players" 1-a-start-that-changes-nothing
same_file "$(config_of "$work/home1")/corvale.toml" "$players" || fail "the player's file was rewritten"
has "settings: refused corvale.skip_intro = 1" || fail "the refused value was not named"
has "settings: saved" && fail "a start that changed nothing saved the settings"

damaged='[corvale]
fps = = 30
'
start_and_close "$work/home2" "$damaged" 2-a-damaged-file
same_file "$(config_of "$work/home2")/corvale.toml" "$damaged" || fail "the damaged file was touched"
[ -e "$(config_of "$work/home2")/corvale.toml.damaged" ] && fail "the damaged file was moved though nothing changed"
has "is damaged at line 2, column" || fail "the damage was not named"
has "Correct that line, or delete the file to start afresh. It stays as it is until a setting is changed; a change first moves it to corvale.toml.damaged" ||
  fail "the advice does not say which file it means"

one_start='# mine
[installer]
run_wizard = true  # look again
'
start_and_close "$work/home3" "$one_start" 3-the-one-start-setting-turned-off
saved="$(config_of "$work/home3")/corvale.toml"
[ "$(cat "$saved")" = '# mine
[installer]
run_wizard = false  # look again' ] || { cat "$saved"; fail "the reset did not reach the file in place"; }
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
