#!/bin/bash
# CJK text past the wizard's first page, on a private X server with lavapipe
# as the only Vulkan adapter. The test game's disc image is named
# コルベール游戏.iso, in the Downloads of a home folder named ゲーム that
# holds the program (the game installs beside it). Welcome draws the file
# name; Ready draws it again and adds the folder's characters (in the install
# folder's line) to the font atlas, which is built again. The file name's
# line on Ready must be, each sample within 32 of 255, that of a reference
# start whose Ready adds no characters (its program folder's name is Latin),
# so glyphs drawn from a stale atlas fail. Screenshots of Welcome, Ready and the reference's
# Ready go to $2. The keys go to the window under the pointer (no window
# manager), which rests on an empty part of the launcher's window.
# Usage: cjk_pages_under_xvfb.sh <the program> <screenshot folder> <disc image writer>
set -u
exe=$1
shots=$2
write_image=$3
. "$(dirname "$0")/xvfb_common.sh" xdotool xwd xwdtopnm pnmtopng python3

name=コルベール游戏.iso
# Looks at the screen (the command after $1) for up to $1 seconds until it
# succeeds.
look_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do [ "$SECONDS" -lt "$until" ] || return 1; done
}
# The screen as $work/$1.ppm.
grab() { xwd -root -silent | xwdtopnm 2>/dev/null >"$work/$1.ppm"; }
# "line SHOT": the first and last row of the screenshot's one line of green
# (success) text. "line SHOT REFERENCE": whether those rows are the
# reference's and their pixels its own, each sample within 32 of 255.
line() {
  python3 - "$@" <<'EOF'
import re, sys
def green_rows(path):
    data = open(path, "rb").read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not header:
        return None, []
    width, height, most = map(int, header.groups())
    # Samples of two bytes (xwdtopnm's) by their high byte.
    pixels = data[header.end():][0::2] if most > 255 else data[header.end():]
    stride = 3 * width
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(height)]
    lit = [y for y, row in enumerate(rows)
           if any(g > r + 40 and g > b + 40 for r, g, b in zip(row[0::3], row[1::3], row[2::3]))]
    if not lit or lit[-1] - lit[0] != len(lit) - 1:
        return None, rows
    return (lit[0], lit[-1]), rows
band, rows = green_rows(sys.argv[1])
if band is None:
    sys.exit(1)
if len(sys.argv) == 2:
    print(*band)
    sys.exit(0)
reference, reference_rows = green_rows(sys.argv[2])
if band != reference:
    sys.exit(1)
# A glyph sampled at another place of the atlas may differ by a step or two
# at its edges; another glyph differs by far more.
most = max(abs(a - b) for y in range(band[0], band[1] + 1) for a, b in zip(rows[y], reference_rows[y]))
print(f"its rows {band[0]}-{band[1]} differ from the reference's by {most} at most")
sys.exit(0 if most <= 32 else 1)
EOF
}

# Copies the program to $program_dir and starts it with the home folder $1,
# whose Downloads hold the test game's disc image named $name, padded
# (sparse) to 1 GiB, the least the search takes; past the system check's
# finding (Tab to "Try anyway", Enter) to Welcome, with the image found.
to_welcome() {
  mkdir -p "$1/Downloads" "$program_dir"
  cp "$exe" "$(dirname "$exe")"/*.so "$program_dir/"
  "$write_image" "$1/Downloads/$name" || fail "no disc image"
  truncate -s 1G "$1/Downloads/$name"
  start "$1"
  past_the_system_check
}

mkdir -p "$shots"
rm -f "$shots"/*.png
start_xvfb

# The reference: Ready adds no characters to the atlas.
program_dir="$work/program"
to_welcome "$work/home"
welcome_on_screen() { grab welcome && welcome=$(line "$work/welcome.ppm"); }
look_for "$step_limit" welcome_on_screen || fail "the reference's Welcome page shows no line of green text"
enter_on "Use this file"
page 3
# Ready's line of green text is above Welcome's.
reference_on_screen() {
  grab reference && band=$(line "$work/reference.ppm") && [ "${band#* }" -lt "${welcome% *}" ]
}
look_for "$step_limit" reference_on_screen || fail "the reference's Ready page shows no line of green text"
pnmtopng <"$work/reference.ppm" >"$shots/0-reference-ready.png"
kill -TERM "$game"
finish "the reference: "

program_dir="$work/ゲーム/program"
to_welcome "$work/ゲーム"
shoot 1-welcome
enter_on "Use this file"
page 3
ready_as_reference() { grab ready && differ=$(line "$work/ready.ppm" "$work/reference.ppm"); }
look_for "$step_limit" ready_as_reference
drawn=$?
pnmtopng <"$work/ready.ppm" >"$shots/2-ready.png"
[ "$drawn" -eq 0 ] || fail "Ready draws the line of $name otherwise than the reference (${differ:-not on its rows}; see $shots)"
kill -TERM "$game"
finish
[ -n "${VERBOSE:-}" ] && cat "$work/out"
echo "PASS"
exit 0
