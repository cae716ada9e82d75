// Class103, the bound node holder: a managed object bound by handle (+88)
// to a target that makes a spatial node for it (+92); its limit (+96) caps
// the node's scalar and its flag (+100) enables the node. Its extra word,
// both Load forms and the bind that (re)makes and places the node.
#include "guest/script/flow/bound_node_holder.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

using guest::core::HandleRef;
using guest::core::ObjectName;

constexpr u32 kName = 8, kKey = 48, kTarget = 88, kNode = 92, kLimit = 96, kEnabled = 100;
// Node fields.
constexpr u32 kNodeMatrix = 128, kNodeScalar = 196, kNodeFlags = 200, kNodeMaker = 240, kNodeMemberPair = 256;
// Bits 5, 6 and 7. The bind ORs them in, so the node's other flags survive: 0x0004 becomes 0x00E4.
constexpr u16 kNodeMatrixStale = 0x0004, kNodeBoundFlags = 0x00E0;
constexpr u32 kSlotRefreshMatrix = 26, kSlotLoad = 5, kSlotBind = 6, kSlotNamed = 13;
// The nearest Class179 owner's target handle; the made node's maker's key.
constexpr u32 kClass179Getter = AddressOf(guest::script::routine::Class179GetType);
// The two offsets are equal but belong to different objects: the first is read from the Class179
// ancestor, the second from the object that the maker's own +88 handle resolves to, not from the
// maker itself.
constexpr u32 kAncestorTarget = 116, kMakerKey = 116;
// A target's keyed element records: {+8, +12} key, +24 value, +36 the word
// handed out.
constexpr u32 kKeyedElements = 100, kElementKey = 8, kElementValue = 24, kElementWord = 36;

// Gives 0 when the handle no longer resolves. Callers resolve again at each use instead of storing
// the pointer in the object.
u32 LiveTarget(Guest& g, u32 object) { return guest::core::ResolveHandle(g, g.Read<u32>(object + kTarget)); }

// The text as the object's name: at most 35 characters, then its key.
void TakeName(Guest& g, u32 object, u32 text) {
  u32 length = 0;
  for (; length < guest::core::kNameMaxLength; ++length) {
    const u8 c = g.Read<u8>(text + length);
    if (c == 0) break;
    g.Write<u8>(object + kName + length, c);
  }
  // The loop ends with length at 35 or less, so the terminator has its own byte even when the text
  // is cut. A 40-character text keeps characters 0 to 34 and gets its 0 at index 35.
  g.Write<u8>(object + kName + length, 0);
  g.At<ObjectName>(object + kName).length = static_cast<s16>(length);
  // The key is updated last, once the characters, terminator and length are all in place.
  g.Call(guest::core::routine::ObjectNameUpdateKey, Ptr<ObjectName>(object + kName));
}

}  // namespace

u32 Class103GetExtraWordB(Guest& g) {
  return g.Read<u32>(g.Call(guest::script::routine::Class103GetType) + guest::classes::kTypeWordB);
}

void Class103LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, block.reader(), Ptr<guest::core::StreamHandle>(stream));
  g.Call(guest::core::routine::SerializeHandleTarget, object + kTarget, block.reader());
  g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), g.Read<u32>(object + kNode));
  // The limit is passed by value, so this pass leaves the field as it is; unlike Class103Load it
  // does not bind either.
  block.Trace(g.Read<u32>(object + kLimit));
}

u32 Class103Load(Guest& g, u32 object, u32 stream, u32 context) {
  Chunk chunk(g, stream, 11);
  // The base level is read through the callback. On a refusal the function leaves before the
  // target, node and limit are touched.
  if (!chunk.Takes(9, 11, [&] { return g.Call(guest::core::routine::LoadNameAndFlags, object, stream); })) {
    return chunk.Refuse();
  }
  const u32 version = chunk.version();
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + kTarget, chunk.reader());
  g.Call(guest::core::routine::CreateObjectFromStream, chunk.reader(), context, object, object + kNode);
  // A node whose class is not known, or makes no object, leaves the slot
  // empty: there is then no node to place or load.
  if (const u32 node = g.Read<u32>(object + kNode); node != 0 && LiveTarget(g, object) != 0) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, node, g.Read<u32>(object + kTarget), 0u);
    g.CallVirtual(node, kSlotLoad, stream, context);
  }
  // The limit is stored as read; the ceiling is applied only to the node's scalar during the bind.
  chunk.Raw(object + kLimit);
  GuestFrame dropped(g, 16);
  // Dropped values must still be consumed to keep the chunk's reads in step. They land in scratch,
  // the two words in bytes 0 to 7 and the bool at 8; version 11 has neither.
  if (version == 9) chunk.Raw(dropped.Locals(), 8);
  if (version == 9 || version == 10) chunk.Bool(dropped.Locals() + 8);
  // Binding comes last because it works from the target, node and limit read above.
  g.CallVirtual(object, kSlotBind, context, 0u);
  return chunk.Accept();
}

void FindKeyedElementRef(Guest& g, u32 out, u32 object, u32 key, u32 value) {
  // The handle is written before the search, so a miss still names the object. The key is read
  // after these writes, so out must not overlap it.
  g.Write<u32>(out, g.Read<u32>(object + 68));
  g.Write<u32>(out + 4, 0);
  const u32 elements = g.Read<u32>(object + kKeyedElements);
  for (u32 i = 0; i < CountedArrayCount(g, elements); ++i) {
    const u32 e = g.Read<u32>(elements + 4 * i);
    // Empty entries are skipped, and both key words and the value must match. With duplicates the
    // lowest index wins.
    if (e == 0 || g.Read<u32>(e + kElementKey) != g.Read<u32>(key) || g.Read<u32>(e + kElementKey + 4) != g.Read<u32>(key + 4) ||
        g.Read<u32>(e + kElementValue) != value) {
      continue;
    }
    g.Write<u32>(out + 4, g.Read<u32>(e + kElementWord));
    return;
  }
}

void Class103BindWithCeiling(Guest& g, u32 object, u32 context, u32 ceiling) {
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.Call(guest::render::routine::GetVmxConstants, matrix);
  if (const u32 node = g.Read<u32>(object + kNode)) {
    if ((g.Read<u16>(node + kNodeFlags) & kNodeMatrixStale) != 0) g.CallVirtual(node, kSlotRefreshMatrix);
    // The matrix is copied out before the slot can be rebound, so a replacement node takes over
    // the old one's placement. A stale matrix is refreshed first, or the copy would carry the
    // outdated one.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(matrix + i, g.Read<u32>(node + kNodeMatrix + i));
  }
  const u32 target = LiveTarget(g, object);
  const u32 kept = g.Read<u32>(object + kNode);
  if (kept != 0 && g.Read<u32>(kept + kNodeMaker) == target) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, kept, g.Read<u32>(object + kTarget), 1u);
  } else {
    g.Call(guest::objects::routine::InstanceSlotRebind, context, object, target, object + kNode);
  }
  // The slot is read again because the rebind may have changed or emptied it.
  if (const u32 node = g.Read<u32>(object + kNode)) {
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, matrix);
    const float limit = g.Read<float>(object + kLimit), k = g.Read<float>(ceiling);
    // With a ceiling of 2, a limit of 5 gives 2 and a limit of 1.5 stays 1.5. A NaN limit fails
    // the comparison and gives 2.
    g.Write<float>(node + kNodeScalar, limit < k ? limit : k);  // K when unordered
    g.Write<u16>(node + kNodeFlags, static_cast<u16>(g.Read<u16>(node + kNodeFlags) | kNodeBoundFlags));
    g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
    if (g.Call(guest::render::routine::Class29DynamicCast, node) != 0) {
      const u32 type = g.Call(guest::script::routine::Class179GetType);
      const u32 ancestor = guest::classes::DynamicCast<kClass179Getter>(g, g.Call(guest::core::routine::FindFirstOfType, object, type));
      if (ancestor != 0) {
        const u32 x = guest::core::ResolveHandle(g, g.Read<u32>(ancestor + kAncestorTarget));
        const u32 maker = g.Read<u32>(node + kNodeMaker);
        const u32 b = maker != 0 ? LiveTarget(g, maker) : 0;
        if (b != 0) {
          const u32 pair = node + kNodeMemberPair;
          if (x != 0) {
            FindKeyedElementRef(g, pair, x, object + kKey, g.Read<u32>(b + kMakerKey));
          } else {
            // Without a live ancestor target both words are cleared, so no earlier reference stays
            // in the pair. A failed search differs: it keeps the handle and clears only the second
            // word.
            g.Write<u32>(pair, 0);
            g.Write<u32>(pair + 4, 0);
          }
          if (const u32 member = g.Call(guest::core::routine::HandleRefGetPart, Ptr<HandleRef>(pair), 0)) {
            g.Write<u8>(member + 32, 1);
          }
        }
      }
    }
  }
  // The target is resolved anew after the rebind and attach calls. If it is gone, the object keeps
  // its present name and slot 13 is not called.
  if (LiveTarget(g, object) != 0) {
    TakeName(g, object, g.Call(guest::core::routine::GetObjectNameByHandle, object + kTarget));
    g.CallVirtual(object, kSlotNamed);
  }
  // A clear flag makes no call at all, so binding can enable the node here but does not disable
  // it.
  if (g.Read<u8>(object + kEnabled) != 0) g.Call(guest::script::routine::SetAttachedNodeEnabledC, object, u8{1});
}

}  // namespace corvale::guest::script::flow
