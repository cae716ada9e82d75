#!/bin/bash
# The player's settings file through starts that change nothing, on a private
# X server with lavapipe as the only Vulkan adapter: each start shows its
# system check page and its window is closed there. A file with comments and
# a refused value is left byte for byte, not even written again; a damaged
# file stays where it is, and the warning says what to do with it there and
# where a change would move it; a file whose one-start setting the wizard
# turns off gets that change where the value stands, its comment and the
# rest kept. With the game installed, a settings file that can't be used (a
# folder, invalid UTF-8, a link to itself, 50 MB) gets the system check page,
# which says so; past it the title runs. The screenshots go to $2.
# Usage: settings_file_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_game=$3
. "$(dirname "$0")/xvfb_common.sh" xwd xwdtopnm pnmtopng xdotool truncate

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

# A settings file that can't be used, with the game installed (a folder of
# its files), which needs no page of its own: the system check page says
# which file, what is wrong and that the defaults apply; past it the title
# runs.
"$write_game" --folder "$work/game" || fail "no game folder"
n=0
for kind in folder invalid-utf-8 link-loop 50-mb; do
  n=$((n + 1))
  config="$work/unusable$n/.config/CorvalePC"
  mkdir -p "$config"
  printf "[install]\nversion = 1\nkind = 'folder'\ngame_path = '%s'\nsource = '%s'\n" "$work/game" "$work/game" \
    >"$config/install.toml"
  file="$config/corvale.toml"
  case "$kind" in
    folder) mkdir "$file"; what="can't be read (it is a folder, not a file)" ;;
    invalid-utf-8) printf '[corvale]\nfps = 30 # \xff\xfe\n' >"$file"; what="is damaged at line 2, column" ;;
    link-loop) ln -s corvale.toml "$file"; what="can't be read (" ;;
    50-mb) printf '[corvale]\nfps = 30\n' >"$file"; truncate -s 50M "$file"
      what="can't be read (it is 50.0 MiB, larger than the 4 MiB a settings file can be)" ;;
  esac
  start "$work/unusable$n"
  page 0
  has "launcher: the system check page says: The settings file can't be used. The settings file $file $what" ||
    fail "$kind: the page does not say that the settings file can't be used"
  has "so none of its settings were read: every setting has its default this time." ||
    fail "$kind: the page does not say what applies now"
  if [ "$kind" = 50-mb ]; then
    has "Delete it or move it away to start afresh, or name another settings file with --paths.settings_file. It stays as it is until a setting is changed, which first moves it to corvale.toml.damaged and writes a new one." ||
      fail "$kind: the page does not say what to do and what becomes of the file"
  fi
  shoot "$((3 + n))-a-settings-file-that-can-not-be-used-$kind"
  rest_pointer
  enter_on "Continue"
  wait_for "$step_limit" has "kernel: title attached" || fail "$kind: past the page the title did not run"
  kill -TERM "$game"
  finish "$kind: "
done
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
