// Stand-ins for the effect definitions and the effect runtime that the game
// application calls: the title's suspension (a nesting count; the outermost
// level suspends and resumes every category of the flagged-entry table) and
// steps whose work is not known yet.
#include "guest/kit/least_forms.h"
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

// () one level out; leaving the last level resumes every category.
void LeaveTitleSuspension(Guest& g) {
  const s32 count = g.Read<s32>(guest::effects::title::kSuspensionNesting) - 1;
  g.Write<s32>(guest::effects::title::kSuspensionNesting, count);
  if (count == 0) g.Call(guest::objects::routine::FlaggedEntryTableResumeCategory, objects::kAllCategories);
}
GUEST_FUNCTION(0x82125898, LeaveTitleSuspension);

// Steps that name no effect.
GUEST_NO_EFFECT(0x821258E0);  // EndWorldEffects
GUEST_NO_EFFECT(0x82159678);  // EffectsRestoreStep

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x82125F18);  // the default item draw
GUEST_NOT_TRANSLATED(0x82123E88);  // the session base constructor
GUEST_NOT_TRANSLATED(0x82166B50);  // ComponentApplyCount

}  // namespace corvale::guest::effects
