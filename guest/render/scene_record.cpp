#include "guest/render/scene_record.h"

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/render/spatial_trees.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kDefaultScalar = 0x82000A0C;  // title f32

bool IsKind(Guest& g, u32 object, u32 getter) {
  const u32 type = g.Call<u32>(getter);
  return (g.Call<u32>(classes::address::kIsKindOf, object, type) & 0xFF) != 0;
}

bool HasEntry(const Guest& g, u32 scene_record) {
  return (g.Read<u16>(scene_record + scene::kFlags) & scene::kHasEntry) != 0;
}

}  // namespace

// An entry without a linked object has no live handle (the title would read
// through the null pointer).
u32 ResolveLinkedHandle(Guest& g, u32 entry_object, u32 index, u32 out) {
  g.Write<u32>(out, 0);
  const u32 linked = g.Read<u32>(entry_object + entry::kLinked);
  if (linked == 0 || core::ResolveHandle(g, g.Read<u32>(linked + entry::kLinkedHandle)) == 0) return 0;
  const u32 record = g.Read<u32>(entry_object + entry::kRecords) + entry::kRecordSize * index;
  g.Write<u32>(out, record);
  return record;
}

// The title leaves the fourth word of the default undefined; it gets the
// same scalar as the other three so that callers read a fixed value.
void QuerySceneEntryVector(Guest& g, u32 scene_record, u32 vector_out) {
  const float b = g.Read<float>(kDefaultScalar);
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(vector_out + 4 * lane, b);
  if (!HasEntry(g, scene_record)) return;
  const u32 object = g.Read<u32>(scene_record + scene::kEntryObject);
  if (!IsKind(g, object, address::kClass45GetType)) return;
  GuestFrame frame(g, 16);
  const u32 record = ResolveLinkedHandle(g, object, g.Read<u32>(scene_record + scene::kEntryIndex), frame.Locals());
  if (record == 0) return;
  g.CallVirtual(g.Read<u32>(record + entry::kRecordObject), entry::kRecordVectorSlot,
                static_cast<u32>(g.Read<u8>(record + entry::kRecordValue)), scene_record + scene::kEntryBlock,
                vector_out);
}
GUEST_FUNCTION(0x82148BC8, QuerySceneEntryVector);

u32 IsSceneObjectOfRenderKind(Guest& g, u32 scene_record) {
  if (!HasEntry(g, scene_record)) return 0;
  const u32 object = g.Read<u32>(scene_record + scene::kEntryObject);
  if (!IsKind(g, object, address::kClass45GetType)) return 1;
  const s8 index = g.Read<s8>(object + entry::kElementIndex);
  if (index == -1) return 1;
  const u32 element = g.Read<u32>(g.Read<u32>(object + entry::kElements) + 4 * static_cast<u32>(static_cast<s32>(index)));
  if (element == 0) return 1;
  return IsKind(g, element, address::kClass1363F5B0GetType) ? 0 : 1;
}
GUEST_FUNCTION(0x82149180, IsSceneObjectOfRenderKind);

}  // namespace corvale::guest::render
