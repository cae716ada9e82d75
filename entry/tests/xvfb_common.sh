# Shared by the scripts that run the program on a private X server: sourced
# after `set -u`, with the tools the script needs as arguments. It skips
# (exit 77) when a tool or lavapipe is missing, makes the work folder $work
# (removed at exit with the program $game and the server), and gives fail,
# wait_for, followed_by_input, start_xvfb, shoot, click, click_field, rest_pointer,
# tap, enter_on, tab_to, type_into, page, past_the_system_check,
# welcome_names_the_found_image_damaged, pass_with_nothing_installed, has,
# start, finish, install_the_found_image,
# start_xvfb_with_a_program_copy and start_with_found_image.
#
# No step leans on time: each waits (at most $step_limit seconds) for the
# line the program logs once the window is in the state the next step
# needs, and fails naming the step that did not happen. The program logs
# the input its window takes with CORVALE_LAUNCHER_DETAIL_LOG set: each
# control that fires ("launcher: pressed \"Install\""), and, after every other
# line, the state of a frame drawn since ("launcher: input: the focus on
# \"Quit\", the pointer at 10,700 over no control, no field taking typing").
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -f "$lavapipe" ] || { echo "lavapipe is not installed"; exit 77; }

# Every start of the program logs the input its window takes (see above).
export CORVALE_LAUNCHER_DETAIL_LOG=1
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
# How long a step may take on a busy machine, in seconds.
step_limit=60
# The last line of the program's output saying what input its window takes.
input_state() { grep -F "launcher: input: " "$work/out" | tail -n1; }
# Whether the window takes input as the text $1 says (a part of that line).
input_is() { input_state | grep -q -F -- "$1"; }
# Waits for the window to take input as $1 says; else fails: the step $2 did
# not happen.
ready() { wait_for "$step_limit" input_is "$1" || fail "$2 did not happen (the last $(input_state))"; }
# Whether the output has a line holding the text $1 and, after it, a line of
# the input the window takes: a frame was drawn after that line.
followed_by_input() {
  TEXT="$1" awk 'index($0, ENVIRON["TEXT"]) { seen = 1 } seen && /launcher: input: / { found = 1; exit }
                 END { exit !found }' "$work/out"
}
# The output's lines from here on are the step's ($mark counts those before).
mark() { mark=$(wc -l <"$work/out"); }
# Whether a line since the mark holds the text $1.
since_mark() { tail -n +"$((mark + 1))" "$work/out" | grep -q -F -- "$1"; }
# Waits for a line since the mark holding the text $1; else fails: the step
# $2 did not happen.
after_mark() { wait_for "$step_limit" since_mark "$1" || fail "$2 did not happen (the last $(input_state))"; }
# A click of the left button at $1,$2, on the control $3, once the window
# saw the pointer over it; waits for the control to take it.
click() {
  xdotool mousemove "$1" "$2"
  ready "over \"$3\"" "the pointer over \"$3\" at $1,$2"
  mark
  xdotool mousedown 1 mouseup 1
  after_mark "launcher: pressed \"$3\"" "a click on \"$3\""
}
# A click at $1,$2 on the text field $3; waits for the field to take typing.
click_field() {
  xdotool mousemove "$1" "$2"
  ready "over \"$3\"" "the pointer over \"$3\" at $1,$2"
  xdotool mousedown 1 mouseup 1
  ready "\"$3\" taking typing" "a click on \"$3\""
}
# The pointer at $1,$2 of the screen (default 150,700: an empty part of the
# launcher's window, which is at 140,0), over no control, where the window
# sees it: without a window manager the keys go to the window under the
# pointer.
rest_pointer() {
  local x=${1:-150} y=${2:-700}
  xdotool mousemove "$x" "$y"
  ready "the pointer at $((x - 140)),$y over no control" "the pointer at rest at $x,$y"
}
# A key tap of 30 ms (xdotool), shorter than two frames at 60 Hz.
tap() { xdotool keydown "$1" sleep 0.03 keyup "$1"; }
# Enter on the control $1, once the focus rests on it with the pointer in the
# window; waits for the control to take it.
enter_on() {
  ready "the focus on \"$1\", the pointer at" "the focus on \"$1\" with the pointer in the window"
  mark
  tap Return
  after_mark "launcher: pressed \"$1\"" "Enter on \"$1\""
}
# Tab, once the pointer is in the window; waits for the focus to move to $1.
tab_to() {
  ready ", the pointer at" "the pointer in the window"
  mark
  tap Tab
  after_mark "launcher: input: the focus on \"$1\"" "Tab to \"$1\""
}
# Types $2 into the text field $1, which takes typing, in place of what it
# holds (Ctrl+A first, when it holds any), and waits for it to hold $2.
type_into() {
  ready "\"$1\" taking typing" "the field \"$1\" taking typing"
  if ! input_is "\"$1\" taking typing, holding \"\""; then
    xdotool key ctrl+a
    ready "\"$1\" taking typing, holding " "Ctrl+A in \"$1\""
    ready ", all of it selected" "Ctrl+A selecting all of \"$1\""
  fi
  xdotool type --delay 5 "$2"
  ready "\"$1\" taking typing, holding \"$2\"" "typing \"$2\" into \"$1\""
}
# Whether the output says that the wizard showed page $1 (an extended
# pattern for what follows "page ") and drew it: a line of the input the
# window takes follows before the next page's line.
page_drawn() {
  PAGE="wizard: page $1(,|\$)" awk '/wizard: page / { page = ($0 ~ ENVIRON["PAGE"]) }
                                    page && /launcher: input: / { found = 1; exit } END { exit !found }' "$work/out"
}
# Waits for the wizard to show page $1 (see page_drawn).
page() { wait_for "$step_limit" page_drawn "$1" || fail "the wizard did not show page $1"; }
# From the system check's finding on lavapipe, a software renderer (page 0),
# to Welcome with the game's image found: the pointer rests on an empty part
# of the launcher's window, since without a window manager the keys go to
# the window under it; Tab from "Quit", the page's primary button, to "Try
# anyway", and Enter.
past_the_system_check() {
  page 0
  rest_pointer
  tab_to "Try anyway"
  enter_on "Try anyway"
  page "1, game file found"
}
# Past the system check, Welcome names the image found damaged, saying $1
# (else fails with $2); its screenshot is $3.
welcome_names_the_found_image_damaged() {
  past_the_system_check
  wait_for "$step_limit" followed_by_input "wizard: the game file found is damaged: $1" || fail "$2"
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
# From Welcome with the game's image found, past the system check, the
# pointer at rest in the window: "Use this file" (the focus is on it),
# Install on the install-folder page (where the focus rests on it once it is
# enabled, when the drive's space is known), Play on Done; the program must
# then end with 0 (else fails, $1 before the message).
install_the_found_image() {
  enter_on "Use this file"
  page 3
  enter_on "Install"
  page 10
  enter_on "Play"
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
  wait_for "$step_limit" bash -c "! kill -0 $game 2>/dev/null" || fail "${1:-}the program did not end"
  wait "$game"
  code=$?
  game=
  [ "$code" -eq 0 ] || fail "${1:-}exit code $code"
}
# A 1280x720 server on a display number it picks; DISPLAY names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for "$step_limit" test -s "$work/display" || fail "Xvfb did not come up"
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
