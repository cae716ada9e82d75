// The playback node tree: group starts after a delay, group and leaf stops
// (by fading out or at once) and the base node's destructor.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using objects::FlaggedEntry;

// Overlay on a node's guest memory, shared by groups and leaves; the be fields and the offset
// checks keep it in the guest's layout, so fields can't be moved or resized. The meaning of head
// depends on the kind of node, so only code that knows the kind may read it.
struct PlaybackNode {
  be<u32> vtable;
  be<u32> flags;
  be<u32> entry;
  be<u32> parent;
  be<s32> state;
  be<u32> word;
  be<s32> progress;
  be<s32> delay;
  be<s32> fade_progress;
  be<s32> element_index;
  be<float> fade;
  be<u32> previous;
  be<u32> next;
  be<u32> source;  // handle
  be<u32> head;    // of a group: the child ring; of a leaf: the channel slot
};
GUEST_OFFSET(PlaybackNode, entry, 8);
GUEST_OFFSET(PlaybackNode, parent, 12);
GUEST_OFFSET(PlaybackNode, state, 16);
GUEST_OFFSET(PlaybackNode, progress, 24);
GUEST_OFFSET(PlaybackNode, delay, 28);
GUEST_OFFSET(PlaybackNode, fade_progress, 32);
GUEST_OFFSET(PlaybackNode, fade, 40);
GUEST_OFFSET(PlaybackNode, next, 48);
GUEST_OFFSET(PlaybackNode, source, 52);
GUEST_OFFSET(PlaybackNode, head, 56);

inline constexpr s32 kStopped = 0, kStarting = 1, kRunning = 2, kStopping = 3;
inline constexpr u32 kMixDirty = 0x2;
inline constexpr u32 kSlotDelete = 0, kSlotStop = 4;
inline constexpr u32 kNodeBaseVtable = guest::objects::title::kTimedNodeVtable;
inline constexpr u32 kSourceCategory = 92;
inline constexpr u32 kCategorySize = 60, kCategorySuspendCount = 56;
inline constexpr u32 kLeafOwners = guest::core::title::kOwnerTable, kLeafOwnerCount = 4;
inline constexpr u16 kGroupStopPending = 0x0200, kGroupStopOption = 0x0100, kGroupStopped = 0x0020;
inline constexpr u16 kLeafStopPending = 0x0400, kLeafStopped = 0x0080;

PlaybackNode& Node(Guest& g, u32 node) { return g.At<PlaybackNode>(node); }

// A fading stop: a playing node starts its fade-out; a stopped or stopping
// node stays as it is.
void BeginFadeOut(PlaybackNode& n) {
  // Leaving a stopping node alone matters: resetting fade_progress on a repeated request would
  // start the fade again each time.
  if (n.state == kStopping || n.state == kStopped) return;
  n.state = kStopping;
  n.fade_progress = 0;
}

// The end of an immediate stop: stopped, fade value reset, the parent told
// to mix again when the value changed.
void EndStopped(Guest& g, u32 node) {
  PlaybackNode& n = Node(g, node);
  n.state = kStopped;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  // A fade value already at zero leaves the parent's flags untouched, so stopping a silent node
  // asks for no new mix.
  if (n.fade == zero) return;
  n.fade = zero;
  if (const u32 parent = n.parent) Node(g, parent).flags = Node(g, parent).flags | kMixDirty;
}

}  // namespace

u32 PlaybackNodeDestroy(Guest& g, u32 node, u32 flags) {
  // The base vtable goes in before the unlinking, so virtual calls made on the node from here on
  // reach the base node's entries. A node without a parent skips the unlinking.
  Node(g, node).vtable = kNodeBaseVtable;
  if (const u32 parent = Node(g, node).parent) g.Call(guest::objects::routine::RemoveFromRing56, parent, node);
  // Bit 0 of flags decides whether the memory is freed too: the group stop passes 1 for its
  // children. The returned address is then only a value and must not be read through.
  if ((flags & 1) != 0) g.Call(guest::core::routine::FreeToOwningHeap, node);
  return node;
}
GUEST_FUNCTION(0x820BCEA0, PlaybackNodeDestroy);

// Passes the stop to the children first, then either starts the group's own fade or deletes the
// children and settles the entry. Only the low byte of immediate counts, so 0x100 still means a
// fading stop.
void PlaybackGroupStop(Guest& g, u32 group, u32 immediate) {
  const bool now = (immediate & 0xFF) != 0;
  if (const u32 head = Node(g, group).head) {
    for (u32 child = head;;) {
      // The link is read before the virtual stop, which may change the ring. The walk ends at a
      // zero link, back at the head, or at a node linked to itself.
      const u32 next = Node(g, child).next;
      g.CallVirtual(child, kSlotStop, now ? 1u : 0u);
      if (next == 0 || next == head || next == child) break;
      child = next;
    }
  }
  if (!now) return BeginFadeOut(Node(g, group));
  // Each destructor unlinks its node; one that leaves the head in place
  // would repeat for ever, so the deleting stops there.
  for (u32 head = Node(g, group).head; head != 0;) {
    g.CallVirtual(head, kSlotDelete, 1u);
    const u32 after = Node(g, group).head;
    if (after == head) {
      GUEST_LOG_ONCE(kWarning, "corvale: playback group {:08X} keeps child {:08X} after deleting it", group, head);
      break;
    }
    head = after;
  }
  EndStopped(g, group);
  FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(Node(g, group).entry));
  // An index of -1 means no counter is held. Writing -1 after the decrement keeps a second
  // immediate stop from counting the same entry down twice.
  if (e.counter_index != -1) {
    const u32 counter = guest::input::title::kSlotTable + 4 * static_cast<u32>(e.counter_index.value());
    g.Write<s32>(counter, g.Read<s32>(counter) - 1);
    e.counter_index = -1;
  }
  if ((e.flags & kGroupStopPending) != 0) {
    // The option bit only chooses whether kGroupStopped is passed along; the pending bit is handed
    // over in both cases.
    const u32 set = (e.flags & kGroupStopOption) != 0 ? kGroupStopped : 0u;
    g.Call(routine::FlaggedEntryChangeFlags, Node(g, group).entry.value(), set, u32{kGroupStopPending});
  }
}
GUEST_FUNCTION(0x820BD1D0, PlaybackGroupStop);

void PlaybackGroupStart(Guest& g, u32 group, float delay_seconds) {
  const u32 source = core::ResolveHandle(g, Node(g, group).source);
  if (source == 0) return;
  // A category outside the 32 records counts as not suspended.
  const s32 category = g.Read<s32>(source + kSourceCategory);
  if (category >= 0 && static_cast<u32>(category) < objects::kCategoryCount &&
      g.Read<s32>(guest::core::title::kSuspensionTable + kCategorySize * static_cast<u32>(category) + kCategorySuspendCount) > 0) {
    return;
  }
  const s32 state = Node(g, group).state;
  if (state == kRunning || state == kStarting) return;
  // A group still fading out is first stopped at once through its own vtable, so the new start
  // doesn't begin in the middle of a fade.
  if (state == kStopping) g.CallVirtual(group, kSlotStop, 1u);
  PlaybackNode& n = Node(g, group);
  n.state = kStarting;
  n.progress = 0;
  // Seconds become timebase ticks, with the fraction cut off: at a frequency of 1000, a delay of
  // 0.2505 gives 250.
  const double ticks =
      static_cast<double>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * static_cast<double>(delay_seconds);
  n.delay = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(ticks)));
}
GUEST_FUNCTION(0x820BD310, PlaybackGroupStart);

void PlaybackLeafStop(Guest& g, u32 leaf, u32 immediate) {
  if ((immediate & 0xFF) == 0) return BeginFadeOut(Node(g, leaf));
  // For a leaf, head is a signed slot index and negative means none. It is set to -1 after the
  // release, so a repeated stop can't release a slot that another leaf may have taken since.
  const s32 slot = static_cast<s32>(Node(g, leaf).head.value());
  if (slot >= 0) {
    g.Call(routine::ReleaseChannelSlot, slot);
    Node(g, leaf).head = 0xFFFFFFFFu;
  }
  EndStopped(g, leaf);
  const u32 entry = Node(g, leaf).entry;
  if ((g.At(Ptr<FlaggedEntry>(entry)).flags & kLeafStopPending) != 0) {
    g.Call(routine::FlaggedEntryChangeFlags, entry, u32{kLeafStopped}, u32{kLeafStopPending});
    const FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(entry));
    if (const u32 callback = e.callback) {
      // Both user words are copied before GetLeafTemplate and the callback run, so changes those
      // calls make to the entry don't alter the arguments.
      const u32 a = e.user_a, b = e.user_b;
      g.CallAt(callback, 1u, g.Call(routine::GetLeafTemplate, leaf), a, b);
    }
  }
  // Goes through all four owner words without stopping at a match, so a leaf entered twice is
  // cleared twice. This comes after the callback, which can still find the leaf in the table.
  for (u32 i = 0; i < kLeafOwnerCount; ++i) {
    if (g.Read<u32>(kLeafOwners + 4 * i) == leaf) g.Write<u32>(kLeafOwners + 4 * i, 0);
  }
}
GUEST_FUNCTION(0x820BD918, PlaybackLeafStop);

}  // namespace corvale::guest::render
