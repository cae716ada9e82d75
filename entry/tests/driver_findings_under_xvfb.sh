#!/bin/bash
# What the system check page says of the graphics driver on a private X
# server, for an installed game (a folder of its files):
#  1. The Vulkan plug-in file removed from the program's folder: the install
#     of the game is damaged; the page names the file and where it belongs and
#     says to install the program again, with no driver's advice.
#  2. gpu.driver = "d3d13" in the settings file: the page warns that the
#     setting names no driver and that the default, vulkan, was taken in its
#     place; past it the title runs on Vulkan.
#  2b. paths.game_folder = 42 and corvale.skip_intro = 1: the page names
#     both in the same words; past it the title runs.
#  3. gpu.driver = "d3d12" on lavapipe alone (a software adapter, which the
#     driver takes only when asked): the page offers the Vulkan driver, which
#     runs here, as the button "Use Vulkan"; it saves the choice (into the
#     settings file as the player edited it by hand meanwhile) and the game
#     starts again on Vulkan.
# Screenshots of the pages go to $2.
# Usage: driver_findings_under_xvfb.sh <the program> <screenshot folder> <test game writer>
set -u
exe=$1
shots=$2
write_game=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng

start_xvfb_with_a_program_copy
"$write_game" --folder "$work/game" || fail "no game folder"
# A home with the game installed and the settings file's lines $2.
home_with_game() {
  mkdir -p "$1/.config/CorvalePC"
  printf "[install]\nversion = 1\nkind = 'folder'\ngame_path = '%s'\nsource = '%s'\n" "$work/game" "$work/game" \
    >"$1/.config/CorvalePC/install.toml"
  printf '%b' "$2" >"$1/.config/CorvalePC/corvale.toml"
}
says() { has "launcher: the system check page says: $1"; }

# 1. The Vulkan plug-in missing from the program's folder.
mv "$work/program/qelgpu-xenos-vulkan.so" "$work/vulkan.so.away"
home_with_game "$work/home1" ""
start "$work/home1"
page 0
says "The program's own files are damaged. The file qelgpu-xenos-vulkan.so of the program's vulkan graphics driver is missing: it belongs in $work/program." ||
  fail "the page does not say which file is missing and where it belongs"
has "install the program again from where you got it" || fail "the page does not say to install the program again"
has "install the game again" && fail "the page says to install the game again for the program's own file"
grep -F "the system check page says" "$work/out" | grep -q -E "mesa|NVIDIA|driver for your graphics card" &&
  fail "a damaged install got a driver's advice"
shoot 1-missing-plugin-damaged-install
kill -TERM "$game"
finish "missing plug-in: "
mv "$work/vulkan.so.away" "$work/program/qelgpu-xenos-vulkan.so"

# 2. A setting that names no driver.
home_with_game "$work/home2" "[gpu]\ndriver = \"d3d13\"\n"
start "$work/home2"
page 0
has "gpu.driver: \"d3d13\" is not one of" || fail "the refusal was not logged"
says "The setting gpu.driver names no graphics driver. The setting gpu.driver in the settings file $work/home2/.config/CorvalePC/corvale.toml names \"d3d13\", which is no graphics driver of the game (vulkan, d3d12 or null), so it took its default, vulkan, in its place." ||
  fail "the page does not say that the setting names no driver and what was taken"
has "gpu: graphics driver vulkan loaded" || fail "the default driver was not taken"
shoot 2-driver-setting-names-no-driver
kill -TERM "$game"
finish "bad gpu.driver: "

# 2b. Settings of the wrong type: said on the page as a gpu.driver that names
#     no driver is; past it the title runs.
home_with_game "$work/home2b" "[paths]\ngame_folder = 42\n[corvale]\nskip_intro = 1\n"
start "$work/home2b"
page 0
file2b="$work/home2b/.config/CorvalePC/corvale.toml"
says "The setting paths.game_folder isn't a text in quotes. The setting paths.game_folder in the settings file $file2b is 42, which is not a text in quotes, so it took its default, \"\", in its place." ||
  fail "the page does not name paths.game_folder = 42"
says "The setting corvale.skip_intro isn't true or false. The setting corvale.skip_intro in the settings file $file2b is 1, which is not true or false, so it took its default, true, in its place." ||
  fail "the page does not name corvale.skip_intro = 1"
shoot 2b-settings-of-the-wrong-type
enter_on "Continue"
wait_for "$step_limit" has "kernel: title attached" || fail "past the settings' warnings the title did not launch"
kill -TERM "$game"
finish "settings of the wrong type: "

# 3. Direct3D 12 with the software adapter alone: Vulkan runs, and is offered
#    as a button; pressing it keeps gpu.driver = "vulkan" in the settings file
#    and starts the game again, on Vulkan.
home_with_game "$work/home3" "[gpu]\ndriver = \"d3d12\"\n"
start "$work/home3"
page 0
has "gpu: the d3d12 graphics driver could not be loaded" || fail "the Direct3D 12 driver did not fail"
says "Direct3D 12 can't run on this computer, but Vulkan can. The game's Direct3D 12 graphics driver (qelgpu-xenos-d3d12.so) failed:" ||
  fail "no finding of the d3d12 driver"
grep -F "the system check page says" "$work/out" | grep -q -F "Press \"Use Vulkan\" to keep that choice in your settings" ||
  fail "the page does not offer the Vulkan driver"
shoot 3-d3d12-failed-vulkan-offered
first=$game
# The player edits the settings file by hand while the page is open: the save
# keeps what the hand added.
printf '# by hand\n[apu]\nmute_unfocused = false\n' >>"$work/home3/.config/CorvalePC/corvale.toml"
click 370 210 "Use Vulkan"
wait_for "$step_limit" has "launcher: the player chose the vulkan graphics driver; starting again" || fail "Use Vulkan did nothing"
finish "Use Vulkan: "
saved="$work/home3/.config/CorvalePC/corvale.toml"
grep -q -x 'driver = "vulkan"' "$saved" || fail "gpu.driver = \"vulkan\" was not saved"
grep -q -x '# by hand' "$saved" && grep -q -x '\[apu\]' "$saved" && grep -q -x 'mute_unfocused = false' "$saved" ||
  { cat "$saved"; fail "the save lost what the hand added to the settings file"; }
# The program started again: on Vulkan, with no page, the title runs.
wait_for "$step_limit" has "gpu: graphics driver vulkan loaded" || fail "the start again did not load the Vulkan driver"
wait_for "$step_limit" has "kernel: title attached" || fail "the start again did not launch the title"
again=$(xdotool search --sync --onlyvisible --name Corvale getwindowpid 2>/dev/null | head -n1)
[ -n "$again" ] && [ "$again" != "$first" ] || fail "no window of the program started again"
kill -TERM "$again"
wait_for "$step_limit" bash -c "! kill -0 $again 2>/dev/null" || fail "the program started again did not end"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
