// The title's suspension, which the game application asks of the effect
// runtime: a nesting count; the outermost level suspends every category of
// the flagged-entry table.
#include "guest/kit/kit.h"
#include "guest/effects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

// () one level deeper; the first level first suspends every category,
// through the playback categories' suspension with no key.
void EnterTitleSuspension(Guest& g) {
  const s32 count = g.Read<s32>(guest::effects::title::kSuspensionNesting);
  if (count == 0) g.Call(guest::render::routine::PlaybackCategorySuspend, s32{-1}, 0u);
  g.Write<s32>(guest::effects::title::kSuspensionNesting, count + 1);
}
GUEST_FUNCTION(0x82125840, EnterTitleSuspension);

// Leaving a level is the fixed tables' (fixed_record_tables.cpp).

}  // namespace corvale::guest::effects
