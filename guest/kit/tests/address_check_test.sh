#!/usr/bin/env bash
# scripts/check-guest-addresses over small trees: a tree that names its title
# addresses only through declarations passes; each way of naming one a second
# time fails and names the file and line where it happens.
#   address_check_test.sh CHECKER
set -uo pipefail
checker="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0

# A well-formed area: its declarations, their records, a caller.
lay_out_area() {
  rm -rf "$tree/guest" "$tree/title"
  mkdir -p "$tree/guest/area/tests" "$tree/guest/kit" "$tree/title"
  cat > "$tree/guest/area/routines.h" <<'EOF'
GUEST_ROUTINE(Scale, 0x82100200, u32(u32 x));
EOF
  cat > "$tree/guest/area/title_data.h" <<'EOF'
GUEST_TITLE_DATA(kLimit, 0x82000100);
EOF
  cat >> "$tree/guest/area/title_data.h" <<'EOF'
inline constexpr u32 kSplat[3] = {0x82000200, 0x82000210, 0x82000220};
EOF
  # The declarations file records both headers of the small tree.
  {
    echo '#define QEL_GUEST_DECLARATION_RECORDS'
    for header in routines.h title_data.h; do printf '#%s "guest/area/%s"\n' include "$header"; done
  } > "$tree/guest/area/declarations.cpp"
  cat > "$tree/guest/area/caller.cpp" <<'EOF'
u32 Twice(Guest& g, u32 x) { return g.Call(routine::Scale, x) + g.Read<u32>(title::kLimit); }
EOF
  # A hand-written type getter's reference declaration names its declaration;
  # a platform routine nothing declares is spelled once.
  cat > "$tree/guest/area/class_references.cpp" <<'EOF'
GUEST_DECLARE_GETTER(AddressOf(routine::Scale));
GUEST_DECLARE_PLATFORM(0x822DD288);
EOF
  # A row binds its own address, also as its body's parameter; what it calls
  # it names.
  cat > "$tree/guest/area/rows.cpp" <<'EOF'
GUEST_FUNCTION(0x82100200, ScaleAt<0x82100200>);
GUEST_ARRAY_READER(0x82100300, {.resize = AddressOf(routine::Scale), .fields = {{0, 4, title::kLimit}}});
extern "C" void qelguest_body_0x82100200(PPCContext&, u8*);
GUEST_TYPE_VIRTUAL(0x82100400, 0x82100500 /* 0x82100200 */);  // 0x82100200
EOF
  # Tests keep addresses of their own.
  cat > "$tree/guest/area/tests/caller_test.cpp" <<'EOF'
constexpr u32 kFake = 0x82100300;
GUEST_ROUTINE(FakeRoutine, 0x82100300, u32(u32 x));
EXPECT_EQ(g.CallAt<u32>(0x82100300, 1u), 2u);
EOF
}

# check NAME EXPECTED_STATUS PATTERN: runs the checker over the tree; its
# status and a line matching PATTERN (none for a pass) must come out.
check() {
  local name="$1" expected="$2" pattern="$3" output status
  output="$("$checker" "$tree" 2>&1)"
  status=$?
  if [ "$status" -ne "$expected" ] || ! grep -qE -- "$pattern" <<<"$output"; then
    echo "FAILED $name: status $status (expected $expected), wanted a line matching: $pattern"
    echo "$output" | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

lay_out_area
check "declared names only" 0 "every title address is named through its declaration"

lay_out_area
printf '\n\nconstexpr u32 kScaleAddress = 0x82100200;\n' >> "$tree/guest/area/caller.cpp"
check "address constant" 1 "^guest addresses: guest/area/caller.cpp:4:constexpr u32 kScaleAddress"

lay_out_area
printf 'inline constexpr ::corvale::guest::u32 kTable = 0x8243EDACu;\n' > "$tree/title/hooks.h"
check "address constant in title" 1 "^guest addresses: title/hooks.h:1:"

lay_out_area
printf 'u32 Again(Guest& g) { return g.CallAt<u32>(0x82100200, 1u); }\n' >> "$tree/guest/area/caller.cpp"
check "call by bare address" 1 "^guest addresses: guest/area/caller.cpp:2:.*CallAt<u32>\(0x82100200"

lay_out_area
printf 'u32 Once(Guest& g) { return g.Call( 0x82100200, 1u); }\n' >> "$tree/guest/area/caller.cpp"
check "call by bare address with a space" 1 "^guest addresses: guest/area/caller.cpp:2:"

lay_out_area
printf '\nGUEST_ROUTINE(ScaleAgain, 0x82100200, u32(u32 x));\n' >> "$tree/guest/area/caller.cpp"
check "declaration outside the declaration headers" 1 \
  "^guest addresses: guest/area/caller.cpp:3:GUEST_ROUTINE\(ScaleAgain.*declare it in its folder's routines.h"

# Title data whose address nothing gives is declared like the rest, as a
# least form, and named through that declaration.
lay_out_area
printf 'GUEST_TITLE_DATA_LEAST_FORM(kGuessed, 0x82000300,\n                            "read by the area; nothing gives its address");\n' \
  >> "$tree/guest/area/title_data.h"
printf 'u32 Guess(Guest& g) { return g.Read<u32>(title::kGuessed); }\n' >> "$tree/guest/area/caller.cpp"
check "title-data least form named through its declaration" 0 "every title address is named through its declaration"
printf 'u32 Again(Guest& g) { return g.Read<u32>(0x82000300); }\n' >> "$tree/guest/area/caller.cpp"
check "title-data least form spelled again" 1 "^guest addresses: guest/area/caller.cpp:3: 0x82000300 is declared as kGuessed"

lay_out_area
printf '\nGUEST_TITLE_DATA_LEAST_FORM(kGuessed, 0x82000300, "read by the area; nothing gives its address");\n' \
  >> "$tree/guest/area/caller.cpp"
check "title-data least form outside the declaration headers" 1 \
  "^guest addresses: guest/area/caller.cpp:3:GUEST_TITLE_DATA_LEAST_FORM\(kGuessed.*declare it in its folder's routines.h or title_data.h"

lay_out_area
sed -i '/title_data.h/d' "$tree/guest/area/declarations.cpp"
check "header without records" 1 "^guest addresses: guest/area/title_data.h: not included by guest/area/declarations.cpp"

lay_out_area
printf 'GUEST_ROUTINE(ObjectFree, 0x82097000, void(u32));\n' > "$tree/guest/kit/called_routines.h"
check "kit declarations without records" 1 "^guest addresses: guest/kit/called_routines.h: no folder's declarations.cpp"

lay_out_area
printf '\nGUEST_DECLARE_NEIGHBOUR(0x82100200);  // Scale\n' >> "$tree/guest/area/caller.cpp"
check "reference declaration of a declared routine" 1 \
  "^guest addresses: guest/area/caller.cpp:3: GUEST_DECLARE_NEIGHBOUR\(0x82100200\) repeats the declaration Scale \(guest/area/routines.h:1\)"

lay_out_area
printf 'GUEST_DECLARE_TITLE_DATA(0x82000100u);\n' >> "$tree/guest/area/caller.cpp"
check "reference declaration of declared title data" 1 \
  "^guest addresses: guest/area/caller.cpp:2: GUEST_DECLARE_TITLE_DATA\(0x82000100\) repeats the declaration kLimit \(guest/area/title_data.h:1\)"

lay_out_area
mkdir -p "$tree/guest/other"
printf '\nGUEST_DECLARE_PLATFORM(0x822dd288);\n' > "$tree/guest/other/class_references.cpp"
check "reference declaration spelled twice" 1 \
  "^guest addresses: guest/other/class_references.cpp:2: GUEST_DECLARE_PLATFORM\(0x822DD288\) repeats GUEST_DECLARE_PLATFORM \(guest/area/class_references.cpp:2\)"

lay_out_area
printf 'GUEST_ARRAY_READER(0x82100600, {.resize = 0x82100200, .fields = {{0, 4, 0x82000100u}}});\n' >> "$tree/guest/area/rows.cpp"
check "row that spells a declared routine" 1 \
  "^guest addresses: guest/area/rows.cpp:5: 0x82100200 is declared as Scale \(guest/area/routines.h:1\)"
check "row that spells declared title data" 1 \
  "^guest addresses: guest/area/rows.cpp:5: 0x82000100 is declared as kLimit \(guest/area/title_data.h:1\)"

lay_out_area
printf 'constexpr u32 kSpread[2] = {0x82000300, 0x82000210};\n' >> "$tree/guest/area/caller.cpp"
check "constant array that spells an element of a declared array" 1 \
  "^guest addresses: guest/area/caller.cpp:2: 0x82000210 is declared as kSplat\[1\] \(guest/area/title_data.h:2\)"

lay_out_area
mkdir -p "$tree/guest/area/part"
printf 'GUEST_ROUTINE(Halve, 0x82100700, u32(u32 x));\n' > "$tree/guest/area/part/routines.h"
printf '#define QEL_GUEST_DECLARATION_RECORDS\n#include "guest/area/part/routines.h"\n' > "$tree/guest/area/part/declarations.cpp"
printf 'GUEST_ARRAY_READER(0x82100800, {.resize = 0x82100700});\n' >> "$tree/guest/area/rows.cpp"
check "a subfolder's declaration names its addresses" 1 \
  "^guest addresses: guest/area/rows.cpp:5: 0x82100700 is declared as Halve \(guest/area/part/routines.h:1\)"
rm "$tree/guest/area/part/declarations.cpp"
sed -i '$d' "$tree/guest/area/rows.cpp"
check "a subfolder's header without records" 1 "^guest addresses: guest/area/part/routines.h: not included by guest/area/part/declarations.cpp"

if [ "$failures" -ne 0 ]; then
  echo "$failures address check cases failed"
  exit 1
fi
echo "every address check case passed"
