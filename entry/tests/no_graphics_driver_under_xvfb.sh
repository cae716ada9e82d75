#!/bin/bash
# Starts of the program on a private X server with no Vulkan driver to load:
# the system check page says the game found no graphics driver, what was
# tried and what to install, before anything is installed or played, and the
# null driver runs only once the player chose "Try anyway".
#  1. A first start: the page, then the window closed: nothing launched.
#  2. An installed game: the page alone; "Try anyway" runs the title on the
#     null driver.
#  3. The same game with lavapipe: no page, the title runs on Vulkan.
#  4. The player's own game folder named in the settings file: the page still
#     shows, and "Try anyway" runs the title on the null driver.
# Screenshots of the pages go to $2.
# Usage: no_graphics_driver_under_xvfb.sh <the program> <screenshot folder> <test game writer>
set -u
exe=$1
shots=$2
write_game=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

start_xvfb_with_a_program_copy
no_driver=/nonexistent/vulkan-driver.json
finding="launcher: preflight: The game found no graphics driver."

# 1. A first start.
start "$work/home1" "$no_driver"
page 0
has "gpu: the vulkan graphics driver could not be loaded" || fail "the driver's failure was not logged"
has "$finding" || fail "the system check did not find the missing graphics driver"
shoot 1-first-start-no-graphics-driver
has "graphics driver null loaded" && fail "the null driver ran without the player's choice"
kill -TERM "$game"  # SDL takes it as the window's close
finish
has "title attached" && fail "the title launched"
has "graphics driver null loaded" && fail "the null driver ran without the player's choice"

# 2. An installed game (a folder of its files) and still no Vulkan driver.
home="$work/home2"
"$write_game" --folder "$work/game" || fail "no game folder"
mkdir -p "$home/.config/CorvalePC"
printf "[install]\nversion = 1\nkind = 'folder'\ngame_path = '%s'\nsource = '%s'\n" "$work/game" "$work/game" \
  >"$home/.config/CorvalePC/install.toml"
start "$home" "$no_driver"
page 0
has "launcher: version" && has "install health 0" || fail "the install is not healthy"
grep -q -F "wizard: page 0" "$work/out" || fail "no system check page"
shoot 2-installed-game-no-graphics-driver
has "graphics driver null loaded" && fail "the null driver ran without the player's choice"
click 532 248 "Try anyway"
wait_for "$step_limit" grep -q -F "the title ended" "$work/out" || { shoot 2-after-try-anyway; fail "the title did not run"; }
finish
has "gpu: graphics driver null loaded in place of vulkan, as the player chose" ||
  fail "Try anyway did not run the null driver"
has "title attached to the null graphics driver" || fail "the title did not run on the null driver"
grep -c -F "wizard: page" "$work/out" | grep -q -x 1 || fail "the page alone was to show"

# 3. The same game with lavapipe: nothing to say, the title runs on Vulkan.
start "$home" "$lavapipe"
wait_for "$step_limit" grep -q -F "the title ended" "$work/out" || fail "the title did not run"
finish
has "wizard: page" && fail "a page showed with a working driver"
has "gpu: graphics driver vulkan loaded" || fail "the Vulkan driver was not loaded"
has "title attached to the vulkan graphics driver" || fail "the title did not run on Vulkan"

# 4. The player's own game folder, which skips the install record and the
#    wizard, and still no Vulkan driver.
home="$work/home4"
mkdir -p "$home/.config/CorvalePC"
printf "[paths]\ngame_folder = '%s'\n" "$work/game" >"$home/.config/CorvalePC/corvale.toml"
start "$home" "$no_driver"
page 0
has "launcher: version" && has "game folder $work/game" || fail "the game folder was not taken"
shoot 4-own-game-folder-no-graphics-driver
has "graphics driver null loaded" && fail "the null driver ran without the player's choice"
click 532 248 "Try anyway"
wait_for "$step_limit" grep -q -F "the title ended" "$work/out" || { shoot 4-after-try-anyway; fail "the title did not run"; }
finish
has "title attached to the null graphics driver" || fail "the title did not run on the null driver"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
