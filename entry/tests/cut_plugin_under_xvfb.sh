#!/bin/bash
# The program installed into a prefix (cmake --install, as scripts/install
# does), one of whose plug-in files was cut short, as an interrupted copy or
# a full disk leaves it, started as a player would on a private X server:
#  1. the Vulkan plug-in cut to 1,000 bytes, 100,000 bytes, half its size and
#     all but its last 4 KiB: each start shows the system check page that
#     says the program's own files are damaged and names the file; its Quit
#     ends the program with 0;
#  2. the pad plug-in cut to half its size: the system check page says that
#     the program's own files are damaged and names the file, and past its
#     "Try anyway" the game starts without pads;
#  3. the pad driver's library beside it (qelxinput-sdl.so) missing, then
#     cut to half its size: the page says so of that file as of a plug-in's,
#     and past its "Try anyway" the game starts without pads;
#  4. --help with every plug-in cut in half prints the usage, ends with 0 and
#     says which driver's settings it could not list.
# Screenshots of the pages go to $2.
# Usage: cut_plugin_under_xvfb.sh <build folder> <screenshot folder> <test game writer>
set -u
build=$1
shots=$2
write_game=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng cmake truncate stat

mkdir -p "$shots"
rm -f "$shots"/*.png
start_xvfb
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
plugins="$prefix/lib/corvale"
mkdir -p "$work/intact"
cp "$plugins"/*.so "$work/intact/"
exe="$prefix/bin/corvale"
program_dir="$prefix/bin"
"$write_game" --folder "$work/game" || fail "no game folder"
# A home with the game installed as a folder of its files.
home_with_game() {
  mkdir -p "$1/.config/CorvalePC"
  printf "[install]\nversion = 1\nkind = 'folder'\ngame_path = '%s'\nsource = '%s'\n" "$work/game" "$work/game" \
    >"$1/.config/CorvalePC/install.toml"
}
# Cuts the plug-in $1 of the prefix to $2 bytes, from its intact copy.
cut() {
  cp "$work/intact/$1" "$plugins/$1"
  truncate -s "$2" "$plugins/$1" || fail "can't cut $1"
}

vulkan=qelgpu-xenos-vulkan.so
whole=$(stat -c %s "$work/intact/$vulkan")
n=0
for size in 1000 100000 $((whole / 2)) $((whole - 4096)); do
  n=$((n + 1))
  cut "$vulkan" "$size"
  home_with_game "$work/home$n"
  start "$work/home$n"
  page 0
  has "launcher: the system check page says: The program's own files are damaged. The file $plugins/$vulkan of the program's vulkan graphics driver is cut short: $size of its $whole bytes are there" ||
    fail "$size bytes: the page does not say that the plug-in file is cut short"
  shoot "$n-vulkan-plugin-cut-to-$size-bytes"
  rest_pointer
  enter_on "Quit"  # the page's primary button
  finish "$size bytes: "
  has "kernel: title attached" && fail "$size bytes: the title launched"
  echo "[ note ] the Vulkan plug-in cut to $size bytes: the damaged-files page, and Quit ended the program with 0"
done
cp "$work/intact/$vulkan" "$plugins/$vulkan"

# The pad plug-in cut: the page says so as it does of a graphics plug-in;
# past it the game runs, without pads.
pad_whole=$(stat -c %s "$work/intact/qelhid-xinput.so")
cut qelhid-xinput.so $((pad_whole / 2))
home_with_game "$work/home-pads"
start "$work/home-pads"
page 0
has "launcher: the system check page says: The program's own files are damaged. The file $plugins/qelhid-xinput.so of the program's xinput pad driver is cut short: $((pad_whole / 2)) of its $pad_whole bytes are there" ||
  fail "the page does not say that the pad plug-in file is cut short"
shoot "5-pad-plugin-cut-to-half"
rest_pointer
tab_to "Try anyway"
enter_on "Try anyway"
wait_for "$step_limit" has "kernel: title attached" || fail "past the page with the pad plug-in cut the title did not launch"
has "hid: the xinput pad driver is not available (cannot load $plugins/qelhid-xinput.so: $plugins/qelhid-xinput.so is cut short:" ||
  fail "the log does not say that the pad plug-in is cut short"
kill -TERM "$game"
finish "pad plug-in cut: "
# So does a start from the player's own game folder.
start "$work/home-pads-folder" "" --paths.game_folder "$work/game"
page 0
has "launcher: the system check page says: The program's own files are damaged. The file $plugins/qelhid-xinput.so of the program's xinput pad driver is cut short" ||
  fail "from a game folder, the page does not say that the pad plug-in file is cut short"
kill -TERM "$game"
finish "pad plug-in cut, a game folder: "

cp "$work/intact/qelhid-xinput.so" "$plugins/qelhid-xinput.so"

# The library the pad driver reads pads with, a file of the program's beside
# it: missing, then cut short, it is said as a plug-in file is.
library=qelxinput-sdl.so
library_whole=$(stat -c %s "$work/intact/$library")
for damage in missing cut; do
  if [ "$damage" = missing ]; then
    rm "$plugins/$library"
    said="The file $library of the program's xinput pad driver is missing: it belongs in $plugins."
  else
    cut "$library" $((library_whole / 2))
    said="The file $plugins/$library of the program's xinput pad driver is cut short: $((library_whole / 2)) of its $library_whole bytes are there"
  fi
  home_with_game "$work/home-library-$damage"
  start "$work/home-library-$damage"
  page 0
  has "launcher: the system check page says: The program's own files are damaged. $said" ||
    fail "the page does not say that the pad driver's library is $damage"
  shoot "6-pad-library-$damage"
  rest_pointer
  tab_to "Try anyway"
  enter_on "Try anyway"
  wait_for "$step_limit" has "kernel: title attached" || fail "past the page with the pad library $damage the title did not launch"
  kill -TERM "$game"
  finish "pad library $damage: "
done
cp "$work/intact/$library" "$plugins/$library"

# --help with every plug-in cut: the usage, and which settings it left out.
for file in "$work/intact"/*.so; do cut "$(basename "$file")" $(($(stat -c %s "$file") / 2)); done
help=$(cd / && HOME="$work/home-help" "$exe" --help 2>"$work/help.err"); code=$?
cat "$work/help.err"
[ "$code" -eq 0 ] || fail "--help with the plug-ins cut: exit code $code"
printf '%s\n' "$help" | head -n1 | grep -q "^Usage: corvale " || fail "--help printed no usage"
printf '%s\n' "$help" | grep -q -x -F "[installer]" || fail "--help left out the program's own settings"
for driver in vulkan d3d12 null; do
  grep -q -F "gpu: the settings of the $driver graphics driver are not listed: cannot load $plugins/qelgpu-xenos-$driver.so: $plugins/qelgpu-xenos-$driver.so is cut short" "$work/help.err" ||
    fail "--help does not say that the $driver driver's settings are left out"
done
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
