#!/bin/bash
# Where a first start puts the game, as a player meets it on a private X
# server: the program installed into a prefix (cmake --install, as
# scripts/install does) offers the player's data folder and installs there,
# never among the programs in PREFIX/bin; the same program unpacked into a
# folder of its own offers that folder and installs there. Each is installed
# with the keyboard alone from the found disc image. Screenshots of the
# install-folder and done pages go to $2.
# Usage: installed_program_under_xvfb.sh <build folder> <screenshot folder> <disc image writer>
set -u
build=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng cmake

# Installs the found disc image with the program $1 for the home folder $2;
# the screenshots are named after $3.
install_with() {
  local program=$1 home=$2 name=$3
  mkdir -p "$home/Downloads"
  "$write_image" "$home/Downloads/corvale.iso" || fail "no disc image"
  truncate -s 1G "$home/Downloads/corvale.iso"
  : >"$work/out"
  HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
    VK_ICD_FILENAMES="$lavapipe" VK_DRIVER_FILES="$lavapipe" "$program" >"$work/out" 2>&1 &
  game=$!
  past_the_system_check
  enter_on "Use this file"
  page 3
  ready 'the focus on "Install"' "the focus on Install, enabled once the drive's space is known"
  shoot "$name-1-install-folder"
  enter_on "Install"
  page 10
  shoot "$name-2-done"
  enter_on "Play"
  finish "$name: "
}

mkdir -p "$shots"
start_xvfb

# Installed into a prefix: the game goes to the data folder.
prefix="$work/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
home="$work/home"
install_with "$prefix/bin/corvale" "$home" prefix
data_game="$home/.local/share/CorvalePC/game"
[ -f "$data_game/default.xex" ] || fail "the installed program did not put the game into $data_game"
grep -q -F "$data_game" "$home/.config/CorvalePC/install.toml" || fail "no install record of $data_game"
[ "$(ls "$prefix/bin")" = "corvale" ] || fail "the game went among the programs: $(ls "$prefix/bin")"

# Unpacked into a folder of its own: the game goes beside it.
unpacked="$work/Corvale"
mkdir -p "$unpacked"
cp "$prefix/bin/corvale" "$prefix/lib/corvale/"*.so "$unpacked/"
home2="$work/home2"
install_with "$unpacked/corvale" "$home2" unpacked
[ -f "$unpacked/game/default.xex" ] || fail "the unpacked program did not put the game into $unpacked/game"
grep -q -F "$unpacked/game" "$home2/.config/CorvalePC/install.toml" || fail "no install record of $unpacked/game"
[ ! -e "$home2/.local/share/CorvalePC/game" ] || fail "the unpacked program's game went into the data folder"
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
