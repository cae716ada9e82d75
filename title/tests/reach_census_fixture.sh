#!/usr/bin/env bash
# The reach census over its fixture program (title/tests/reach_fixture):
# what the entry and the start reach, directly or inlined (in another
# object too, a header's inline function), is not counted;
# what only an unreached function reaches, directly or inlined, is, one of
# internal linkage, one inlined only into that one and a header's inline
# function (under the header) too, and what a function of internal linkage
# split into a hot and a cold part holds inlined, a cold function and a hot
# one;
# the list of reasons gives one of them, and names the one it lists that is
# reached; of two functions inlined only into a caller the compiler dropped
# (untraced), the one the list names is counted and the other is not.
#   reach_census_fixture.sh CENSUS-TOOL REMOVED-SECTIONS FIXTURE-ROOT REASONS OUT START
set -uo pipefail
tool=$1 removed=$2 root=$3 reasons=$4 out=$5 start=$6
"$tool" "$removed" "$root" "$reasons" "$out" "$start" || { echo "the census failed"; exit 1; }
list=${out%.txt}_list.txt
failed=0
expect() { grep -qF -- "$2" "$1" || { echo "missing in $(basename "$1"): $2"; failed=1; }; }
refuse() { ! grep -qF -- "$2" "$1" || { echo "not expected in $(basename "$1"): $2"; failed=1; }; }
expect "$out" "guest/area               12        2          10"
expect "$list" "  area::Unreached (guest/area/reach.cpp)"
expect "$list" "  area::CalledByUnreached (guest/area/reach.cpp)"
expect "$list" "  area::(anonymous namespace)::LocalToTheObject (guest/area/reach.cpp)"
expect "$list" "  area::OnlyInUnreached (guest/area/reach.cpp)"
expect "$list" "  area::InLocalOnly (guest/area/reach.cpp)"
expect "$list" "  area::Twice (guest/area/reach.h)"
expect "$list" "  area::(anonymous namespace)::SplitLocal (guest/area/reach.cpp)"
expect "$list" "  area::InSplitOnly (guest/area/reach.cpp)"
expect "$list" "  area::ColdUnreached (guest/area/reach.cpp)"
expect "$list" "  area::HotUnreached (guest/area/reach.cpp)"
expect "$list" "Listed: area::Folded (guest/area/reach.cpp): inlined only into a caller the compiler dropped"
sed -n '/^Not counted/,$p' "$list" > "$out.untraced"
expect "$out.untraced" "  area::FoldedUnlisted (guest/area/reach.cpp)"
refuse "$out.untraced" "  area::Folded ("
rm -f "$out.untraced"
expect "$list" "Listed: area::Listed (guest/area/reach.cpp): called by nothing in the fixture"
expect "$out" "Listed but reached, or gone: area::Reached: take it off the list."
expect "$out" "1 of them inline functions or templates, each counted once under the file that declares it."
for reached in Helper Reached Started Thrice Halve "(anonymous namespace)::Plus"; do refuse "$list" "  area::$reached "; done
# A list from before reach-link named what the link kept is refused, not
# read as a link that kept nothing.
grep -v "^kept function " "$removed" > "$out.old"
if "$tool" "$out.old" "$root" "$reasons" "$out.old.txt" "$start" > "$out.old.said" 2>&1 ||
   ! grep -qF "link the program again" "$out.old.said"; then
  echo "a list that names no kept function was not refused for it"; failed=1
fi
rm -f "$out.old" "$out.old.said" "$out.old.txt" "${out%.txt}.old_list.txt"
[ "$failed" -eq 0 ] && echo "the fixture's census is as expected"
exit "$failed"
