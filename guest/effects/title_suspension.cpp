// The title's suspension, which the game application asks of the effect
// runtime: a nesting count; the outermost level suspends every category of
// the flagged-entry table.
#include "guest/kit/kit.h"
#include "guest/objects/objects.h"
#include "guest/effects/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::effects {

// () one level deeper; the first level suspends every category. The
// render objects' routine that does it (with -1, 0) is not known yet; the
// flagged-entry table's suspension of a category, with -1 for all, does the
// same work.
void EnterTitleSuspension(Guest& g) {
  const s32 count = g.Read<s32>(guest::effects::title::kSuspensionNesting);
  if (count == 0) g.Call(guest::objects::routine::FlaggedEntryTableSuspendCategory, objects::kAllCategories);
  g.Write<s32>(guest::effects::title::kSuspensionNesting, count + 1);
}
GUEST_FUNCTION(0x82125840, EnterTitleSuspension);

// Leaving a level is the fixed tables' (fixed_record_tables.cpp).

}  // namespace corvale::guest::effects
