// The per-frame step of the title's time-driven tables: the flagged timed
// records, the 32 ramp channels, the listener ring, the view zone entries and
// the shared and 80-byte record tables.
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/objects.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kRampChannelSize = 60;
inline constexpr u32 kViewSize = 64;
inline constexpr u32 kViewEntrySize = 28;
// The view zone table holds four entries; the camera code can collect five
// views.
inline constexpr s32 kViewEntries = 4;
}  // namespace

// (elapsed, view count, views: view count 64-byte matrices) steps every
// table once. Without views the title's constant matrix stands for one view.
void UpdateFrameTables(Guest& g, u32 elapsed, u32 view_count, u32 views) {
  GuestFrame frame(g, kViewSize);
  const u32 fallback = frame.Locals();
  g.Call(guest::render::routine::GetVmxConstants, fallback);
  s32 count = static_cast<s32>(view_count);
  if (count <= 0) {
    views = fallback;
    count = 1;
  }
  const s32 step = static_cast<s32>(elapsed);
  g.Call(guest::input::routine::StepTimedRecords, step);
  for (u32 i = 0; i < objects::kCategoryCount; ++i) {
    g.Call(guest::render::routine::RampChannelStep, guest::core::title::kSuspensionTable + kRampChannelSize * i, step);
  }
  g.Call(guest::render::routine::UpdateListenerRing, count, views);
  // The title updates one entry per view and would run past the table with a
  // fifth; the listener ring above still sees every view.
  if (count > kViewEntries) {
    GUEST_LOG_ONCE(kWarning, "corvale: {} camera views for {} view zone entries; the rest keep no zone", count,
                   kViewEntries);
  }
  const s32 entries = count < kViewEntries ? count : kViewEntries;
  for (s32 i = 0; i < entries; ++i) {
    const u32 k = static_cast<u32>(i);
    g.Call(guest::effects::routine::ViewZoneEntryUpdate, guest::input::title::kRecordSlotTable + kViewEntrySize * k,
           step, views + kViewSize * k);
  }
  g.Call(guest::effects::routine::StepSharedTables, step);
}
GUEST_FUNCTION(0x82135C00, UpdateFrameTables);

}  // namespace corvale::guest::render
