# Shared by the scripts that run the program on a private X server: sourced
# after `set -u`, with the tools the script needs as arguments. It skips
# (exit 77) when a tool or lavapipe is missing, makes the work folder $work
# (removed at exit with the program $game and the server), and gives fail,
# wait_for, start_xvfb, shoot, click, tap, page, past_the_system_check,
# welcome_names_the_found_image_damaged, pass_with_nothing_installed, has,
# start, finish, install_the_found_image,
# start_xvfb_with_a_program_copy and start_with_found_image.
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -f "$lavapipe" ] || { echo "lavapipe is not installed"; exit 77; }

work=$(mktemp -d)
xvfb=
game=
cleanup() {
  [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- the program's output:"
  grep -v "Loader Message" "$work/out" 2>/dev/null
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The whole screen as $shots/$1.png (the caller sets $shots).
shoot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$1.png" || fail "no screenshot $1"; }
# A click of the left button at $1,$2.
click() {
  xdotool mousemove "$1" "$2" && sleep 0.2 && xdotool mousedown 1 && sleep 0.1 && xdotool mouseup 1
}
# Waits up to 30 seconds for the program's output to say the wizard shows page $1.
page() { wait_for 30 grep -q -E "wizard: page $1(,|$)" "$work/out" || fail "the wizard did not show page $1"; sleep 0.5; }
# A key tap of 30 ms (xdotool), shorter than two frames at 60 Hz.
tap() { xdotool keydown "$1" sleep 0.03 keyup "$1"; }
# From the system check's finding on lavapipe, a software renderer (page 0),
# to Welcome with the game's image found: the pointer rests on an empty part
# of the launcher's window, since without a window manager the keys go to
# the window under it; Tab from "Quit", the page's primary button, to "Try
# anyway", and Enter.
past_the_system_check() {
  page 0
  xdotool mousemove 150 700
  sleep 0.3
  tap Tab
  tap Return
  page "1, game file found"
}
# Past the system check, Welcome names the image found damaged, saying $1
# (else fails with $2); its screenshot is $3.
welcome_names_the_found_image_damaged() {
  past_the_system_check
  wait_for 30 has "wizard: the game file found is damaged: $1" || fail "$2"
  shoot "$3"
}
# Ends the program $game, which must end with 0, checks that no executable
# was installed from the image, and passes.
pass_with_nothing_installed() {
  kill -TERM "$game"
  finish
  [ -e "$work/program/game/default.xex" ] && fail "an executable was installed from the image"
  [ -n "${VERBOSE:-}" ] && cat "$work/out"
  echo "PASS"
  exit 0
}
# From Welcome with the game's image found, past the system check: "Use this
# file" (the focus is on it), Install on the install-folder page once the
# drive's space is known, Play on Done; the program must then end with 0
# (else fails, $1 before the message).
install_the_found_image() {
  tap Return  # "Use this file"
  page 3
  sleep 1     # Install is enabled once the drive's space is known
  tap Return  # Install
  page 10
  tap Return  # Play
  finish "${1:-}"
}
# Whether the program's output holds the text $1.
has() { grep -q -F -- "$1" "$work/out"; }
# Starts $program_dir (default: $work/program/) and the name of $exe in the
# background as $game, with the home folder $1 and the Vulkan driver files $2
# (default, or when empty: lavapipe) on the server, and the arguments after
# them; its output goes to $work/out, emptied first.
start() {
  : >"$work/out"
  HOME="$1" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11 \
    VK_ICD_FILENAMES="${2:-$lavapipe}" VK_DRIVER_FILES="${2:-$lavapipe}" "${program_dir:-$work/program}/$(basename "$exe")" \
    "${@:3}" >"$work/out" 2>&1 &
  game=$!
}
# Waits for the program $game to end; fails ($1 before the message) unless it
# ended with exit code 0.
finish() {
  wait_for 30 bash -c "! kill -0 $game 2>/dev/null" || fail "${1:-}the program did not end"
  wait "$game"
  code=$?
  game=
  [ "$code" -eq 0 ] || fail "${1:-}exit code $code"
}
# A 1280x720 server on a display number it picks; DISPLAY names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not come up"
  export DISPLAY=":$(head -n1 "$work/display")"
}
# Empties the screenshot folder $shots, starts the server and copies the
# program $exe with its plug-ins into $work/program/, where `start` runs it.
start_xvfb_with_a_program_copy() {
  mkdir -p "$shots" "$work/program"
  rm -f "$shots"/*.png
  start_xvfb
  cp "$exe" "$(dirname "$exe")"/*.so "$work/program/"
}
# Starts the server and, on it, a copy of the program $exe with its plug-ins
# in $work/program/ (the game installs beside it), with the home folder $2
# whose Downloads hold the test game's disc image written by $1, padded
# (sparse) to 1 GiB, the least the search takes. Makes $shots.
start_with_found_image() {
  mkdir -p "$shots" "$work/program" "$2/Downloads"
  start_xvfb
  cp "$exe" "$(dirname "$exe")"/*.so "$work/program/"
  "$1" "$2/Downloads/corvale.iso" || fail "no disc image"
  truncate -s 1G "$2/Downloads/corvale.iso"
  start "$2"
}
