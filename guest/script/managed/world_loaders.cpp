// Sized loaders of the world object and the global state object, and the
// loaders of the slot record and the two-group record. Sized forms store only
// object members: plain words and arrays whose form stores nothing go to the
// trace hook.
#include "guest/script/managed/world_loaders.h"

#include <array>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

namespace cr = guest::core::routine;

constexpr u32 kUnsetTag = 1;

void Reference(Guest& g, u32 at, const SizedBlock& block) { g.Call(cr::SerializeHandleTarget, at, block.reader()); }
void Array(Guest& g, u32 at, const SizedBlock& block) { g.Call(cr::LoadPolymorphicArray, at, block.reader()); }
void Embedded(Guest& g, u32 at, u32 stream) { g.CallVirtual(at, members::kSlotLoadSized, stream); }

// The world object's 43 embedded records in their stored order (not their
// layout order: +772 follows +856, +1248 follows +1276).
constexpr std::array<u32, 43> kWorldRecordOrder{
    100,  128,  156,  184,  212,  240,  268,  296,  324,  352,  380,  408,  436,  464, 492,
    520,  548,  576,  604,  632,  660,  688,  716,  744,  800,  828,  856,  772,  884, 912,
    940,  1080, 1108, 1136, 1164, 1192, 1220, 1276, 1248, 968,  996,  1024, 1052};

// The global state object's seven records, +328 before +300.
constexpr std::array<u32, 7> kGlobalStateRecordOrder{160, 188, 216, 244, 272, 328, 300};

}  // namespace

void WorldObjectLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::objects::routine::SkipThreeSized, object, stream);
  g.Call(cr::SerializeChildRings, object, block.reader());
  // The two arrays at +1368 and +1340 have a sized form that stores nothing:
  // their words go to the trace hook like the plain words between them.
  for (const u32 at : {1368u, 1372u, 1344u, 1352u, 1340u}) block.Trace(g.Read<u32>(object + at));
  Reference(g, object + 1304, block);
  block.Trace(g.Read<u32>(object + 1308));
  Reference(g, object + 1312, block);
  block.Trace(g.Read<u32>(object + 1316));
  Array(g, object + 6432, block);
  for (u32 at = 1320; at <= 1336; at += 4) Reference(g, object + at, block);
  Embedded(g, object + 6272, stream);
  for (const u32 at : kWorldRecordOrder) Embedded(g, object + at, stream);
  Reference(g, object + 1360, block);
  block.Close();
}

void GlobalStateObjectLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedRefMembers, object, stream);
  // The two traces name no member; the hook stores nothing, so 0 stands in.
  block.Trace(0);
  Array(g, object + 832, block);
  for (const u32 at : kGlobalStateRecordOrder) Embedded(g, object + at, stream);
  block.Trace(0);
  Reference(g, object + 368, block);
  Reference(g, object + 372, block);
  block.Close();
}

void SlotRecord28LoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  Reference(g, record + 8, block);
  block.Trace(g.Read<u32>(record + 12));
  block.Trace(g.Read<u32>(record + 16));
  Reference(g, record + 20, block);
  const u32 element = g.Read<u32>(record + 24);
  if (element != 0 && (element & kUnsetTag) == 0) g.Call(cr::LoadPolymorphicObject, block.reader(), element);
  block.Close();
}

u32 SlotRecord28Load(Guest& g, u32 record, u32 stream, u32 /*heap: members load into the heap that holds them*/) {
  Chunk chunk(g, stream, 2);
  if (chunk.version() != 2) return chunk.Refuse();
  g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(record + 8), chunk.reader());
  chunk.Raw(record + 16);
  g.Call(cr::ReadObjectInOwnerHeap, record + 20, chunk.reader());
  g.Call(cr::InstantiateOwnedRef, record + 24, chunk.reader());
  return chunk.Accept();
}

void DualGroupRecordLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  block.Trace(CountedArrayCount(g, g.Read<u32>(record + 84)));
  block.Trace(g.Read<u32>(record + 92));
  block.Trace(g.Read<u32>(record + 104));
  // A fourth traced word that no member names.
  block.Trace(0);
  for (const u32 group : {8u, 28u}) {
    Array(g, record + group, block);
    Array(g, record + group + 8, block);
    g.Call(guest::render::routine::SerializeHandleArray, record + group + 16, block.reader());
  }
  block.Trace(2);
  // "Then twice" reads as the two reference-and-word pairs that follow it
  // (+68/+72 and +76/+80), each once: a repeated pass would load the same
  // targets twice from one stream.
  for (const u32 at : {68u, 76u, 112u, 120u}) {
    Reference(g, record + at, block);
    block.Trace(g.Read<u32>(record + at + 4));
  }
  block.Close();
}

}  // namespace corvale::guest::script::managed
