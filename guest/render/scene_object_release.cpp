// Taking scene objects apart: unlinking an object (owned nodes, its resource
// in the scene record's key tree, the back-links linked objects hold to it),
// removing it from a cell, detaching it from a slot record and releasing the
// two blocks it owns.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/least_forms.h"
#include "guest/render/render_classes.h"
#include "guest/render/scene_record.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// Calls KeyTree::Find with the key in a word of the caller's frame.
void RemoveKey(Guest& g, u32 tree, u32 key) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), key);
  g.Call(guest::render::routine::KeyTreeFind, tree, frame.Locals(), 1u);
}

}  // namespace

// Without a scene record (or its key-tree holder) there is no key tree to
// take the resource out of; the title would read through the null pointer.
void SceneObjectUnlink(Guest& g, u32 object, u32) {
  g.Call(guest::render::routine::LinkOwnerReleaseLinks, object);
  if (const u32 resource = g.Read<u32>(object + 260); resource != 0) {
    g.CallVirtual(resource, 28);
    const u32 record = g.Read<u32>(guest::core::title::kGlobalContext);
    const u32 holder = record != 0 ? g.Read<u32>(record + 28) : 0;
    if (holder != 0) RemoveKey(g, holder + 40, resource);
  }
  g.Write<u32>(object + 280, 0);
  g.Write<u32>(object + 288, 0);
  const u32 own = g.Read<u32>(object + 68);
  for (u32 i = 0;; ++i) {
    const u32 handles = g.Read<u32>(object + 216);
    if (i >= core::CountedArrayCount(g, handles)) break;
    const u32 linked = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
    if (linked == 0) continue;
    const u32 back = linked + (g.Read<u8>(linked + g.Read<u32>(object + 224)) == 1 ? 252 : 248);
    if (g.Read<u32>(back) == own) g.Write<u32>(back, 0);
  }
}
GUEST_FUNCTION(0x82146F88, SceneObjectUnlink);

void UnlinkHandleList(Guest& g, u32 list, u32 word) {
  for (u32 i = 0;; ++i) {
    const u32 handles = g.Read<u32>(list + 4);
    if (i >= core::CountedArrayCount(g, handles)) break;
    if (const u32 object = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i)); object != 0) {
      g.CallBody<&SceneObjectUnlink>(guest::render::routine::SceneObjectUnlink, object, word);
    }
  }
}
GUEST_FUNCTION(0x821470D8, UnlinkHandleList);

void SceneCellRemoveObject(Guest& g, u32 cell, u32 object) {
  const u32 record = g.Read<u32>(guest::core::title::kGlobalContext);
  if (record == 0 || g.Read<u8>(record + offsetof(SceneRecord, enabled)) == 0) return;
  const u32 flags = g.Read<u32>(object + 248);
  if ((flags & 0x2000) != 0) return;
  g.Write<u32>(object + 248, flags & ~0x2001u);
  u32 node = g.Read<u32>(cell + 16);
  while (node != 0 && g.Read<u32>(node) != object) node = g.Read<u32>(node + (object < g.Read<u32>(node) ? 20 : 24));
  if (node == 0) return;
  RemoveKey(g, cell + 8, object);
  g.Call(guest::render::routine::RemoveCellEntries, cell, object);
  const float low = g.Read<float>(guest::core::title::kBoxEmptyMin), high = g.Read<float>(guest::core::title::kBoxHigh);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<float>(object + 208 + 4 * lane, low);
    g.Write<float>(object + 224 + 4 * lane, high);
  }
}
GUEST_FUNCTION(0x82147878, SceneCellRemoveObject);

void SceneObjectReleaseBuffers(Guest& g, u32 object) {
  if (const u32 block = g.Read<u32>(object + 28); block != 0) {
    g.Call(guest::render::routine::DestroyBlockContents, block);
    g.Call(guest::core::routine::FreeToOwningHeap, block);
    g.Write<u32>(object + 28, 0);
  }
  if (const u32 block = g.Read<u32>(object + 44); block != 0) {
    for (const u32 at : {0u, 4u, 1312044u}) g.Write<u32>(block + at, 0);
    g.CallAt(address::kObjectFree, block);
    g.Write<u32>(object + 44, 0);
  }
}
GUEST_FUNCTION(0x821487E0, SceneObjectReleaseBuffers);



// (object, slot record): the object leaves the record's handle lists and the
// first of the record's three slots that holds it, forgets its record, and
// the record is refreshed.
void DetachFromSlotRecord(Guest& g, u32 object, u32 record) {
  g.Call(guest::render::routine::UnlinkHandleList, object + 88, record);
  for (const u32 slot : {20u, 24u, 28u}) {
    if (g.Read<u32>(record + slot) == object) {
      g.Write<u32>(record + slot, 0);
      break;
    }
  }
  g.Write<u32>(object + 108, 0);
  g.Call(guest::input::routine::UpdateOwnerRings, record);
}
GUEST_FUNCTION(0x82151CA8, DetachFromSlotRecord);

}  // namespace corvale::guest::render
