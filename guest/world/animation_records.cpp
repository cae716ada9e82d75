// Bit-packed records of animation state: the sync records A and B, one entry
// of an object's entry table, the copies of a node of its node table and the
// small state record. Field order and widths are the wire format.

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "runtime/base/log.h"
#include "guest/world/animation.h"
#include "guest/core/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

using core::BitStream;
namespace bits = core::address;

u32 FullCount(const Guest& g, u32 data) { return data == 0 ? 0 : g.Read<u32>(data - 4); }

namespace {

void PutBit(Guest& g, Ptr<BitStream> stream, bool bit) { g.Call(guest::core::routine::BitStreamPutBit, stream, bit ? 1u : 0u); }
void PutFixed(Guest& g, Ptr<BitStream> stream, float value, s32 i, s32 f, bool compact = true) {
  g.Call(guest::core::routine::BitStreamWriteFixed, stream, value, i, f, compact ? 1u : 0u);
}
void PutFloat(Guest& g, Ptr<BitStream> stream, float value) { g.Call(guest::core::routine::BitStreamWriteFloat, stream, value, 1u); }
void PutUnsigned(Guest& g, Ptr<BitStream> stream, u32 value, s32 n) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, value, n, 1u);
}
void PutRef(Guest& g, Ptr<BitStream> stream, u32 slot) { g.Call(guest::core::routine::BitStreamWriteObjectRef, slot, stream); }

void GetFixed(Guest& g, Ptr<BitStream> stream, u32 destination, s32 i, s32 f, bool compact = true) {
  g.Call(guest::core::routine::BitStreamReadFixed, stream, destination, i, f, compact ? 1u : 0u);
}
void GetFloat(Guest& g, Ptr<BitStream> stream, u32 destination) {
  g.Call(guest::core::routine::BitStreamReadFloat, stream, destination, 1u);
}
void GetUnsigned(Guest& g, Ptr<BitStream> stream, u32 destination, s32 n) {
  g.Call(guest::core::routine::BitStreamReadU32, stream, destination, n, 1u);
}

bool Exhausted(const Guest& g, Ptr<BitStream> stream) {
  const BitStream& s = g[stream];
  return s.cursor >= 0 && static_cast<s64>(s.cursor) >= 8 * static_cast<s64>(s.capacity);
}

// A position of three fixed-point values (no short form) into `at`, then
// three angles whose rotation rows go to `rows`.
void ReadPlacement(Guest& g, Ptr<BitStream> stream, u32 position, u32 rows, u32 scratch) {
  for (u32 k = 0; k < 3; ++k) GetFixed(g, stream, position + 4 * k, 14, 11, false);
  for (u32 k = 0; k < 3; ++k) GetFixed(g, stream, scratch + 4 * k, 9, 2);
  g.Call(guest::math::routine::MatrixFromThreeAngles, rows, g.Read<float>(scratch), g.Read<float>(scratch + 4),
         g.Read<float>(scratch + 8));
}

}  // namespace

// ---------------------------------------------------------------------------
// Sync records A {u32, f32, bool, u32, reference} and B {u32, f32, f32, bool,
// f32, reference}

void SyncRecordAWrite(Guest& g, u32 record, Ptr<BitStream> stream) {
  PutUnsigned(g, stream, g.Read<u32>(record), 32);
  PutFloat(g, stream, g.Read<float>(record + 4));
  PutBit(g, stream, g.Read<u8>(record + 8) != 0);
  PutUnsigned(g, stream, g.Read<u32>(record + 12), 32);
  PutRef(g, stream, record + 16);
}
GUEST_FUNCTION(0x820FF4D8, SyncRecordAWrite);

void SyncRecordARead(Guest& g, u32 record, Ptr<BitStream> stream) {
  GetUnsigned(g, stream, record, 32);
  GetFloat(g, stream, record + 4);
  g.Write<u8>(record + 8, static_cast<u8>(core::ReadRawBit(g, stream)));
  GetUnsigned(g, stream, record + 12, 32);
  g.Call(guest::core::routine::BitStreamReadObjectRef, record + 16, stream);
}
GUEST_FUNCTION(0x820FF550, SyncRecordARead);

void SyncRecordBWrite(Guest& g, u32 record, Ptr<BitStream> stream) {
  PutUnsigned(g, stream, g.Read<u32>(record), 32);
  PutFloat(g, stream, g.Read<float>(record + 4));
  PutFloat(g, stream, g.Read<float>(record + 8));
  PutBit(g, stream, g.Read<u8>(record + 12) != 0);
  PutFloat(g, stream, g.Read<float>(record + 16));
  PutRef(g, stream, record + 20);
}
GUEST_FUNCTION(0x820FF5F0, SyncRecordBWrite);

void SyncRecordBRead(Guest& g, u32 record, Ptr<BitStream> stream) {
  GetUnsigned(g, stream, record, 32);
  GetFloat(g, stream, record + 4);
  GetFloat(g, stream, record + 8);
  g.Write<u8>(record + 12, static_cast<u8>(core::ReadRawBit(g, stream)));
  GetFloat(g, stream, record + 16);
  g.Call(guest::core::routine::BitStreamReadObjectRef, record + 20, stream);
}
GUEST_FUNCTION(0x820FF670, SyncRecordBRead);

// ---------------------------------------------------------------------------
// Entry table

void EntryTableWriteEntryBits(Guest& g, u32 object, u32 index, Ptr<BitStream> stream, u8 full_form) {
  const u32 table = g.Read<u32>(object + kEntryTable);
  if (index >= core::CountedArrayCount(g, table)) return;
  const u32 entry = table + kEntrySize * index;
  const u32 first = g.Read<u32>(entry);
  EnterScalarFloatMode(g.ctx);
  if (full_form == 0) {
    const bool present = g.Read<float>(entry + 8) > 0.0f;
    PutBit(g, stream, present);
    if (!present) return;
    PutBit(g, stream, first != 0);
    PutUnsigned(g, stream, g.Read<u8>(entry + 12), 8);
    // An entry without a link node still writes the fields a reader expects:
    // a null reference and 0.0, and no vectors.
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), 0);
    PutRef(g, stream, first != 0 ? first : frame.Locals());
    PutFixed(g, stream, first != 0 ? g.Read<float>(first + 20) : 0.0f, 1, 8);
    if (first == 0 || core::ResolveHandle(g, g.Read<u32>(first)) == 0) return;
    const u32 vectors = g.Read<u32>(first + 28);
    for (u32 k = 0, n = core::CountedArrayCount(g, vectors); k < n; ++k) {
      PutFixed(g, stream, g.Read<float>(vectors + 12 * k + 4), 2, 8);
      PutFixed(g, stream, g.Read<float>(vectors + 12 * k + 8), 2, 14);
    }
    return;
  }
  PutFixed(g, stream, g.Read<float>(entry + 4), 2, 8);
  PutFixed(g, stream, g.Read<float>(entry + 8), 2, 14);
  for (u32 node = first; node != 0;) {
    PutBit(g, stream, true);
    PutRef(g, stream, node);
    PutFixed(g, stream, g.Read<float>(node + 12), 2, 8);
    PutFixed(g, stream, g.Read<float>(node + 16), 2, 16);
    PutFloat(g, stream, g.Read<float>(node + 20));
    PutUnsigned(g, stream, g.Read<u32>(node + 24) & 0xFFFF, 16);
    PutUnsigned(g, stream, g.Read<u8>(node + 32), 8);
    if (const u32 linked = core::ResolveHandle(g, g.Read<u32>(node)); linked != 0) {
      // The count comes from the linked object; vectors that the node's own
      // array does not hold go out as 0.0 instead of being read past it.
      const u32 vectors = g.Read<u32>(node + 28);
      const u32 held = core::CountedArrayCount(g, vectors);
      for (u32 k = 0, n = FullCount(g, g.Read<u32>(linked + 96)); k < n; ++k) {
        for (u32 lane = 0; lane < 3; ++lane) {
          PutFloat(g, stream, k < held ? g.Read<float>(vectors + 12 * k + 4 * lane) : 0.0f);
        }
      }
    }
    node = g.Read<u32>(node + 4);
    if (node == first) break;
  }
  PutBit(g, stream, false);
}
GUEST_FUNCTION(0x820FD428, EntryTableWriteEntryBits);

// ---------------------------------------------------------------------------
// Node table

void NodeTableReadNodeBits(Guest& g, u32 object, u32 index, Ptr<BitStream> stream, u8 enabled) {
  if (enabled == 0) return;
  const u32 table = g.Read<u32>(object + kNodeTable);
  const u32 n = core::CountedArrayCount(g, table);
  if (index >= n) return;
  const u32 node = table + kNodeSize * index;
  GuestFrame frame(g, 96);
  const u32 transform = frame.Locals();  // 64 bytes
  const u32 scratch = transform + 64;    // angles, then words
  for (u32 copy = 0; copy < n; ++copy) {
    g.Call(guest::render::routine::MatrixBlendStackReleaseAll, node);
    ReadPlacement(g, stream, node + 64, node + 16, scratch);
    GetFloat(g, stream, node + 80);
    GetUnsigned(g, stream, scratch, 32);
    const u32 k = g.Read<u32>(scratch);
    // The count is a full word from the stream: it ends with the stream.
    for (u32 s = 0; s < k && !Exhausted(g, stream); ++s) {
      ReadPlacement(g, stream, transform + 48, transform, scratch);
      // The position row of a transform carries 1.0 in its fourth lane.
      g.Write<float>(transform + 60, g.Read<float>(guest::core::title::kFloatOne));
      GetUnsigned(g, stream, scratch, 4);
      GetUnsigned(g, stream, scratch + 4, 16);
      GetFloat(g, stream, scratch + 8);
      GetFloat(g, stream, scratch + 12);
      // The node is a matrix blend stack: the sub-entry is pushed as a new
      // entry (tag, kind, the second float its blend rate) and becomes the
      // current one.
      g.Call(guest::render::routine::MatrixBlendStackPush, node, transform, g.Read<u32>(scratch + 4), g.Read<u32>(scratch), 0u, 1u,
             g.Read<float>(scratch + 12));
      if (const u32 current = g.Read<u32>(node + 96); current != 0) {
        g.Write<u32>(current + 68, g.Read<u32>(scratch + 8));
      }
    }
    GetUnsigned(g, stream, scratch, 32);
    const u32 wanted = g.Read<u32>(scratch);
    const u32 head = g.Read<u32>(node + 92);
    u32 at = head;
    for (u32 position = 0; at != 0; ++position) {
      if (position == wanted) {
        g.Write<u32>(node + 96, at);
        break;
      }
      at = g.Read<u32>(at + 80);
      if (at == head) break;
    }
  }
}
GUEST_FUNCTION(0x820FD1B0, NodeTableReadNodeBits);

// ---------------------------------------------------------------------------
// State record {u8 flag, f32, f32, u32, reference}

void StateRecordWriteBits(Guest& g, u32 record, Ptr<BitStream> stream) {
  PutBit(g, stream, g.Read<u8>(record) != 0);
  PutFixed(g, stream, g.Read<float>(record + 4), 2, 10);
  PutFixed(g, stream, g.Read<float>(record + 8), 2, 10);
  PutUnsigned(g, stream, g.Read<u32>(record + 12), 32);
  PutRef(g, stream, record + 16);
}

}  // namespace corvale::guest::world
