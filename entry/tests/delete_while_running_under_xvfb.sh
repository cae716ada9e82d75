#!/bin/bash
# The game's files while the game runs, on a private X server: the test game
# is installed from its image in Downloads and played; then the wizard is
# opened on it (--installer.run_wizard true) and, while its welcome page
# shows, `delete-game-files` says that the game runs, deletes nothing and
# ends with 14. With the game's folder then gone all the same (deleted by
# hand), "Play the installed game" starts no title: the wizard says that the
# game files can't be found and offers the image again; a start on it as the
# player's own folder (--paths.game_folder) stops at the system check page,
# which says the folder isn't there. Every key is a 30 ms
# tap to the window under the pointer (no window manager). Screenshots go to
# $2.
# Usage: delete_while_running_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

home="$work/home"
game_files="$work/program/game"
start_with_found_image "$write_image" "$home"
past_the_system_check
install_the_found_image "the install: "

start "$home" "" --installer.run_wizard true
page "1, game file found"
running=$game
out=$(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= "$work/program/$(basename "$exe")" delete-game-files 2>&1); code=$?
printf '%s\n' "$out"
[ "$code" -eq 14 ] || fail "delete-game-files while the game runs ended with $code"
[ "$out" = "corvale: the game is running (process $running): nothing deleted. Quit the game, then delete its files again." ] ||
  fail "delete-game-files did not say that the game runs"
[ -f "$game_files/default.xex" ] || fail "delete-game-files deleted the files of the running game"
shoot 1-welcome-while-the-files-stay

rm -rf "$game_files"
rest_pointer
enter_on "Play the installed game"
wait_for "$step_limit" has "launcher: the game can't start as the wizard left it: The game folder $game_files can't be found." ||
  fail "the start of a game whose folder is gone said nothing"
page "1, game file found, notice: The game files can't be found."
shoot 2-the-game-folder-is-gone
has "kernel: title attached" && fail "the title started on a folder that is gone"
kill -TERM "$game"
finish "the folder gone: "

# The player's own game folder, gone: the system check page says so first.
start "$home" "" "--paths.game_folder=$game_files"
page 0
has "launcher: the system check page says: The game's folder can't be found. The setting paths.game_folder names $game_files, which isn't there" ||
  fail "a start on the player's own folder that is gone said nothing"
shoot 3-the-own-game-folder-is-gone
has "kernel: title attached" && fail "the title started on the player's own folder that is gone"
kill -TERM "$game"
finish "the own folder gone: "
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
