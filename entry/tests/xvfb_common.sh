# Shared by the scripts that run the program on a private X server: sourced
# after `set -u`, with the tools the script needs as arguments. It skips
# (exit 77) when a tool or lavapipe is missing, makes the work folder $work
# (removed at exit with the program $game and the server), and gives fail,
# wait_for and start_xvfb.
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
# A 1280x720 server on a display number it picks; DISPLAY names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not come up"
  export DISPLAY=":$(head -n1 "$work/display")"
}
