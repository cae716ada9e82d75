// The frame view record's view list: each view takes the next slot of an
// array that is allocated whole on first use, and registers five pass
// entries that are also linked into five circular lists of its own.
#include "guest/kit/kit.h"
#include "guest/render/frame_view_record.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace fv = frame_view_record;

inline constexpr u32 kCapacityAt = 100;         // u32 of the camera settings record
inline constexpr u32 kParameterArea = StackArgumentAddress(0, 8);  // stacked arguments past the eighth, 8 bytes apart

struct EntryKind {
  u32 group, code, head;
};
inline constexpr EntryKind kViewEntries[fv::kEntriesPerView] = {
    {1, 0x303, fv::kViewListHeads},      {2, 5, fv::kViewListHeads + 4},  {2, 9, fv::kViewListHeads + 8},
    {2, 17, fv::kViewListHeads + 12}, {2, 33, fv::kViewListHeads + 16},
};

// The capacity times the view size and the array's header; a request that
// does not fit 32 bits asks the largest size, which no allocator grants.
u32 ArraySize(u32 capacity) {
  const u64 size = u64{capacity} * fv::kViewSize + fv::kArrayHeader;
  return capacity >= 0x421085 || size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
}

// The view array, allocated and constructed on first use; 0 when it cannot be had.
u32 ViewArray(Guest& g, u32 record, u32 capacity) {
  if (const u32 array = g.Read<u32>(record + fv::kViews); array != 0) return array;
  const u32 block = g.CallVirtual<u32>(g.Read<u32>(guest::core::title::kRecordAllocator), 4, ArraySize(capacity), 16u, 0u, 0u);
  if (block == 0) return 0;
  g.Write<u32>(block, capacity);
  for (u32 k = 0; k < capacity; ++k) g.Call(guest::render::routine::CameraViewHolderInit, block + fv::kArrayHeader + fv::kViewSize * k);
  g.Write<u32>(record + fv::kViews, block + fv::kArrayHeader);
  return block + fv::kArrayHeader;
}

// Appends an entry to the inline area and links it at the tail of the
// view's circular list.
void AddEntry(Guest& g, u32 record, u32 view, const EntryKind& kind) {
  const u32 index = g.Read<u32>(record + fv::kEntryCount);
  const u32 entry = record + fv::kEntries + fv::kEntrySize * index;
  g.Write<u32>(entry + fv::kEntryView, view + fv::kViewPart);
  for (u32 at = 4; at < fv::kEntrySize; at += 4) g.Write<u32>(entry + at, 0);
  g.Write<u32>(entry + fv::kEntryGroup, kind.group);
  g.Write<u32>(entry + fv::kEntryCode, kind.code);
  g.Write<u32>(record + fv::kEntryCount, index + 1);
  const u32 head = g.Read<u32>(view + kind.head);
  if (head == 0) {
    g.Write<u32>(view + kind.head, entry);
    g.Write<u32>(entry + fv::kEntryPrevious, entry);
    g.Write<u32>(entry + fv::kEntryNext, entry);
    return;
  }
  const u32 tail = g.Read<u32>(head + fv::kEntryPrevious);
  g.Write<u32>(entry + fv::kEntryPrevious, tail);
  g.Write<u32>(entry + fv::kEntryNext, head);
  g.Write<u32>(tail + fv::kEntryNext, entry);
  g.Write<u32>(head + fv::kEntryPrevious, entry);
}

}  // namespace

// (record, seven view arguments; two stacked words S and T)
void FrameViewRecordAddView(Guest& g, u32 record, u32 a1, u32 a2, u32 a3, u32 a4, u32 a5, u32 a6, u32 a7) {
  const u32 s = g.Read<u32>(g.ctx.r1.u32 + kParameterArea);
  const u32 t = g.Read<u32>(g.ctx.r1.u32 + kParameterArea + 8);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u32 capacity = g.Read<u32>(settings + kCapacityAt);
  const u32 count = g.Read<u32>(record + fv::kViewCount);
  if (count == capacity) return;
  // Every view adds five entries to an area of fixed room: a view whose
  // entries would not fit is refused whole rather than written past it.
  if (g.Read<u32>(record + fv::kEntryCount) > fv::kEntryRoom - fv::kEntriesPerView) return;
  const u32 array = ViewArray(g, record, capacity);
  if (array == 0) return;
  const u32 view = array + fv::kViewSize * count;
  g.Write<u32>(record + fv::kViewCount, count + 1);
  {
    GuestFrame frame(g, fv::kViewSize);
    const u32 built_at = frame.Locals();
    const u32 stacked = frame.StackPointer() + kParameterArea;
    g.Write<u32>(stacked, a6);
    g.Write<u32>(stacked + 8, a7);
    const u32 built = g.Call(guest::render::routine::BuildViewRecord, built_at, a2, a1, a3, a4, s, t, a5);
    g.Call(guest::objects::routine::CameraStateCopyFrom, view, built);
  }
  for (const EntryKind& kind : kViewEntries) AddEntry(g, record, view, kind);
}
GUEST_FUNCTION(0x82150E70, FrameViewRecordAddView);

}  // namespace corvale::guest::render
