// Mode durations down a node tree, attachment matrices through a node's
// model and its children, the channel table of a spatial node, attaching a
// node to the world and instances bound to an owner from a template.
#include "guest/script/services/nodes.h"

#include <atomic>
#include <limits>
#include <vector>

#include "guest/script/model/walks.h"
#include "guest/script/services/services.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using namespace node;

// Nesting of the two recursive tree routines on this thread.
thread_local u32 tree_depth = 0;

// The node's children in ring order, at most kMaxChildren.
std::vector<u32> Children(Guest& g, u32 node) {
  std::vector<u32> children;
  const u32 first = g.Read<u32>(node + offsetof(SpatialNode, first_child));
  u32 child = first;
  // The ring normally ends when it comes back to the first child; a sibling of 0 ends it too. The
  // size test stops a ring that loops without ever reaching the first child again, which would
  // otherwise never end.
  while (child != 0 && children.size() < kMaxChildren) {
    children.push_back(child);
    child = g.Read<u32>(child + offsetof(SpatialNode, next_sibling));
    if (child == first) break;
  }
  return children;
}

// A running mode keeps its progress: with 30 of 60 elapsed, a new duration of 120 gives 30 x 120 /
// 60 = 60 elapsed. A node with neither mode bit starts at 0. A node skipped through its flag also
// hides its whole subtree, since the return comes before the walk over the children.
void SetModeDuration(Guest& g, u32 node, s32 duration, u8 recurse, u32 mode, bool honour_skip) {
  DepthScope scope(tree_depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: a mode duration over a node tree stopped at its bound (a cycle or a broken ring)");
    return;
  }
  const u32 flags = g.Read<u32>(node + offsetof(SpatialNode, flags));
  if (honour_skip && (flags & kSkipDuration) != 0) return;
  // This has to run before the writes below, because the ratio needs the old duration.
  const s32 elapsed = (flags & kModeMask) != 0
                          ? ScaleByRatio(g.Read<s32>(node + offsetof(SpatialNode, elapsed)), duration,
                                         g.Read<s32>(node + offsetof(SpatialNode, duration)))
                          : 0;
  g.Write<s32>(node + offsetof(SpatialNode, elapsed), elapsed);
  g.Write<s32>(node + offsetof(SpatialNode, duration), duration);
  // Both mode bits are cleared first, so the new mode replaces the other one. A duration of 0 or
  // less leaves no mode set, and the next call then starts again from 0 elapsed.
  g.Write<u32>(node + offsetof(SpatialNode, flags), (flags & ~kModeMask) | (duration > 0 ? mode : 0));
  if (recurse == 0) return;
  for (const u32 child : Children(g, node)) {
    // A child whose parent field names a different node is passed over, so its subtree is not
    // changed through this ring.
    if (g.Read<u32>(child + offsetof(SpatialNode, parent)) == node)
      SetModeDuration(g, child, duration, recurse, mode, honour_skip);
  }
}

// `slot` is the guest address of the word that holds the instance, and `template_offset` is where
// this kind of instance keeps its template. An unchanged template keeps its instance and only
// repeats the binding call at the end; another template replaces the instance; a template of 0
// empties the slot.
void ReplaceBound(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot, u32 template_offset) {
  const u32 current = g.Read<u32>(slot);
  if (template_object == 0) {
    if (current != 0) {
      g.CallVirtual(current, 9, u32{1});
      g.Write<u32>(slot, 0);
    }
    return;
  }
  // The test for 0 comes first, so the template field is read only from an instance that exists.
  if (current == 0 || g.Read<u32>(current + template_offset) != template_object) {
    if (current != 0) {
      g.CallVirtual(current, 9, u32{1});
      g.Write<u32>(slot, 0);
    }
    // A template without a creator makes nothing, and a creator that makes
    // nothing leaves the slot empty.
    const u32 table = g.CallVirtual<u32>(template_object, 13);
    const u32 creator = table != 0 ? g.Read<u32>(table + 16) : 0;
    if (creator == 0) return;
    const u32 instance = g.CallAt<u32>(creator, owner, key);
    g.Write<u32>(slot, instance);
    if (instance == 0) return;
    // The next call compares against this word; without it an unchanged template would be taken
    // for a new one and the instance made again.
    g.Write<u32>(instance + template_offset, template_object);
  }
  // The slot is read again so that a kept instance and a newly made one both reach the call with
  // the owner.
  const u32 bound = g.Read<u32>(slot);
  if (bound != 0) g.CallVirtual(bound, 6, owner, u32{1});
}

}  // namespace

s32 ScaleByRatio(s32 a, s32 b, s32 c) {
  // With no duration to scale by, the elapsed value restarts.
  if (c == 0) return 0;
  // The 64-bit product avoids signed overflow before the cut to 32 bits. For a = 100000 and b = c
  // = 50000 the product 5000000000 is cut to 705032704, so the result is 14100, not 100000.
  const s32 product = static_cast<s32>(static_cast<u32>(static_cast<s64>(a) * b));
  // This one quotient does not fit in 32 bits and would be undefined in C++, so it is answered
  // before the division.
  if (c == -1 && product == std::numeric_limits<s32>::min()) return product;
  return product / c;
}

void SetModeDurationA(Guest& g, u32 node, s32 duration, u8 recurse) {
  SetModeDuration(g, node, duration, recurse, kModeA, true);
}
GUEST_FUNCTION(0x8216D020, SetModeDurationA);

// Unlike the A form, this one ignores `kSkipDuration`, so it also changes nodes, and their
// subtrees, that A leaves alone.
void SetModeDurationB(Guest& g, u32 node, s32 duration, u8 recurse) {
  SetModeDuration(g, node, duration, recurse, kModeB, false);
}
GUEST_FUNCTION(0x8216D128, SetModeDurationB);

u32 FindAttachmentMatrix(Guest& g, u32 node, u32 key, u8 search_children, u32 destination) {
  DepthScope scope(tree_depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: an attachment search over a node tree stopped at its bound (a cycle or a broken ring)");
    return 0;
  }
  // An empty key names the node itself: its world matrix is copied as sixteen raw words, so the
  // float bits stay as they are.
  if (g.Read<u16>(key + offsetof(AttachmentKey, length)) == 0) {
    const u32 matrix = g.Call(guest::script::routine::GetRefreshedSubobject, node);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(destination + i, g.Read<u32>(matrix + i));
    return 1;
  }
  const u32 model = node + offsetof(SpatialNode, model);
  const s32 index = g.CallVirtual<s32>(model, 36, key, u32{0});
  // The node's own model has precedence; children are asked only when it does not know the key,
  // and the first child that finds it ends the search.
  if (index < 0 && search_children != 0) {
    for (const u32 child : Children(g, node)) {
      if (g.Read<u32>(child + offsetof(SpatialNode, parent)) != node ||
          (g.Read<u32>(child + offsetof(SpatialNode, flags)) & kSearched) == 0)
        continue;
      if (g.Call(guest::script::routine::FindAttachmentMatrix, child, key, search_children, destination) != 0) return 1;
    }
  }
  // This call is also made with a negative index when nothing was found, so callers must go by the
  // return value and not by the contents of `destination`.
  g.CallVirtual(model, 37, index, destination);
  return index >= 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8216D228, FindAttachmentMatrix);

u32 GetRefreshedSubobject(Guest& g, u32 object) {
  // The pending refresh runs before the address is handed out. The result points into the object
  // and is no copy, so a caller that needs the matrix later has to copy it.
  if ((g.Read<u16>(object + offsetof(SpatialNode, spatial_flags)) & 0x0004) != 0)
    g.CallVirtual(object + offsetof(SpatialNode, model), 26);
  return object + offsetof(SpatialNode, world_matrix);
}
GUEST_FUNCTION(0x82168270, GetRefreshedSubobject);

void SetAttachedNodeEnabledC(Guest& g, u32 object, u8 enable) {
  // The flag is stored even when no node is attached.
  g.Write<u8>(object + 100, enable);
  const u32 attached = g.Read<u32>(object + 92);
  if (attached == 0) return;
  if (enable != 0) {
    const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
    // On enabling, the owner is set before the virtual call; without a global state object it is
    // set to 0.
    g.Call(guest::render::routine::SpatialNodeSetOwner, attached, state != 0 ? g.Read<u32>(state + 104) : 0u);
    g.CallVirtual(attached, 13, u32{3}, u32{0});
  } else {
    g.CallVirtual(attached, 13, u32{0}, u32{3});
    g.Call(guest::render::routine::SpatialNodeMarkMoved, attached);
  }
}
GUEST_FUNCTION(0x8216AF48, SetAttachedNodeEnabledC);

void CopyTwoLinkWords(Guest& g, u32 object, u32 destination) {
  // Both bits must be set; otherwise the destination keeps its old words.
  if ((g.Read<u32>(object + 496) & 1) == 0 || (g.Read<u32>(object + 24) & 0x20) == 0) return;
  g.Write<u32>(destination + 40, g.Read<u32>(object + 504));
  g.Write<u32>(destination + 36, g.Read<u32>(object + 512));
}
GUEST_FUNCTION(0x8216BAF0, CopyTwoLinkWords);

void SetChannelEnabled(Guest& g, u32 object, u32 index, u8 enable, u32 second) {
  const u32 channels = g.Read<u32>(object + offsetof(SpatialNode, channels));
  if (channels == 0) return;
  // The flag halfword lies at +24 of each 32-byte channel: index 3 gives 3 x 32 + 24 = 120.
  const u32 flags_at = channels + kChannelSize * index + 24;
  u16 flags = g.Read<u16>(flags_at);
  flags = enable != 0 ? (flags | 0x0001) : (flags & ~0x0001);
  // A nonzero `second` sets this bit, but a zero one does not clear it.
  if (second != 0) flags |= 0x0002;
  g.Write<u16>(flags_at, flags);
  g.Write<u16>(object + offsetof(SpatialNode, node_flags),
               g.Read<u16>(object + offsetof(SpatialNode, node_flags)) | 0x0010);
}
GUEST_FUNCTION(0x821702E0, SetChannelEnabled);

void SetChannelTarget(Guest& g, u32 object, u32 index, float target) {
  const u32 channels = g.Read<u32>(object + offsetof(SpatialNode, channels));
  if (channels == 0) return;
  // The mask drops the five top bits, which the multiplication by 32 would push out of 32 bits
  // anyway: index 0x8000001 selects channel 1.
  const u32 channel = channels + kChannelSize * (index & 0x7FFFFFF);
  const u16 flags = g.Read<u16>(channel + 24);
  // Bit 0x0004 works once: it resets the channel's first word here and is cleared below, so later
  // targets leave that word alone.
  if ((flags & 0x0004) != 0) g.Write<u32>(channel, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<float>(channel + 4, target);
  g.Write<u32>(channel + 8, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u16>(channel + 24, flags & ~0x0004);
}
GUEST_FUNCTION(0x821703A0, SetChannelTarget);

void ReplaceBoundInstance(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot) {
  ReplaceBound(g, owner, key, template_object, slot, offsetof(BoundInstanceA, template_object));
}
GUEST_FUNCTION(0x8216D548, ReplaceBoundInstance);

void ReplaceBoundInstanceB(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot) {
  ReplaceBound(g, owner, key, template_object, slot, offsetof(BoundInstanceB, template_object));
}
GUEST_FUNCTION(0x8216D798, ReplaceBoundInstanceB);

}  // namespace corvale::guest::script
