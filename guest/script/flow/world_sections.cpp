// World sections: their activation, the start of their world entities and
// the four state sections of their bit-stream sync.
#include <cstddef>

#include "guest/script/elements/routines.h"
#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/handles.h"
#include "guest/input/routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/flow/world_sections.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;
using S = WorldSection;

// The link to the next element sits in the element itself (+72), while the list object holds the
// first one (+12).
constexpr u32 kListFirst = 12, kListNext = 72;
constexpr u32 kActivationDepth = 98368;
constexpr u32 kSectionIdAt = 104;  // of the global state object
constexpr u32 kSlotEntitySync = 18;
constexpr u32 kChildFlag = 256;    // byte of an owner's child
constexpr u32 kMaxChildFlags = 255;
// Bits 8 to 12 of the sync mode word; a mode of 0x0100 counts as being in a phase, a mode of
// 0x0003 does not.
constexpr u32 kPhaseBits = 0x1F00;

// Element fields.
constexpr u32 kNodeInitial = 152, kNodeSynced = 153, kNodeSection = 168, kNodeAttached = 172, kNodeWordA = 176, kNodeWordB = 180;
constexpr u32 kClass792Section = 112;
constexpr u32 kActiveInitial = 184, kActiveState = 324;
constexpr u32 kStateFlags = 200, kStateValueA = 204, kStateValueB = 208;
// The first bit is sent by the state sync as the running bit; the second is tested at activation,
// so flags of 0x4 start the element there and flags of 0x1 do not.
constexpr u32 kStateEnabled = 0x1, kStateEnableOnActivation = 0x4;
constexpr u32 kStreamPending = 16, kStreamSaved = 20;

// Visits each element of the T list under `root`, in ring order (a ring
// that does not close is cut after kMaxWalkSteps links, logged).
template <class Visit>
void ForEachOfType(Guest& g, u32 root, u32 type, Visit&& visit) {
  // A root of 0, as from an owner or node handle that no longer resolves, visits nothing, so
  // callers pass the result of a resolve without testing it.
  const u32 list = root != 0 ? core::VisitChildrenRecursive(g, root, type) : 0;
  if (list == 0) return;
  if (!WalkRing(g, g.Read<u32>(list + kListFirst), kListNext, [&](u32 element) {
        visit(element);
        return true;
      })) {
    GUEST_LOG_ONCE(kWarning, "corvale: a world section's element ring ran {} links without closing; it is cut there", kMaxWalkSteps);
  }
}
// The type value is fetched by calling the getter on each walk; the getter itself is fixed at
// compile time as the template argument.
template <const auto& Getter, class Visit>
void ForEach(Guest& g, u32 root, Visit&& visit) {
  ForEachOfType(g, root, g.Call(Getter), visit);
}

u32 SectionId(const Guest& g, u32 section) { return g.At(Ptr<S>(section)).id; }
u32 NodeRoot(const Guest& g, u32 section) { return handles::Resolve(g, g.At(Ptr<S>(section)).node_root); }

// The owner and its i-th child, each taken by table slot alone (no handle
// comparison); 0 for handle 0 or past the child array.
u32 OwnerChildBySlot(const Guest& g, u32 section, u32 i) {
  const u32 owner = SlotObject(g, g.At(Ptr<S>(section)).owner);
  if (owner == 0) return 0;
  const u32 children = g.Read<u32>(owner + core::kContainerChildrenOffset);
  // The index is tested against the present child count, which lets the sync reader ask for
  // positions that came from a stream and may lie past the array.
  if (i >= CountedArrayCount(g, children)) return 0;
  return SlotObject(g, g.Read<u32>(children + 4 * i));
}

// One state section: written when the mode's write bit is set, else read
// when its read bit is, else skipped.
template <class Write, class Read>
void StateSection(Guest& g, u32 sync, u32 state, s32 threshold, Write&& write, Read&& read) {
  const u32 mode = g.Read<u32>(sync);
  // With both mode bits set the section is written and not read. The order of the four calls in
  // WorldSectionSyncState is thus the order of the sections on both sides.
  if (mode & sync_mode::kWrite) {
    // A stream of 0 means there is nothing to write for this state: the callback is skipped and no
    // value is committed.
    const u32 stream = g.Call(sr::BitSyncWriteFlag, sync, state, threshold);
    if (stream == 0) return;
    write(stream);
    g.Call(sr::BitSyncCommitValue, sync);
  } else if (mode & sync_mode::kRead) {
    const u32 stream = g.Call(sr::BitSyncReadValue, sync, state);
    if (stream == 0) return;
    read(stream);
    // The read side closes its section by clearing the open state here, where the write side does
    // it through the commit call; a read that got no stream leaves the field as it was.
    g.Write<u32>(sync + offsetof(BitSyncContext, open_state), 0);
  }
}

// The child's flag byte (+256) := flag.
void SetChildFlagByte(Guest& g, u32 child, u8 flag) { g.Write<u8>(child + kChildFlag, flag); }

void PutBit(Guest& g, u32 stream, bool bit) { g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(stream), u8{bit ? u8{1} : u8{0}}); }

}  // namespace

// Runs once per setting of the activated flag: 1 is returned when this call did the work, 0 when
// the flag was already set. The section id is handed to the owner and the elements first, and the
// entities, active flags and timed elements are started last, and only if the section is not
// suppressed.
u32 WorldSectionActivate(Guest& g, u32 section) {
  S& s = g.At(Ptr<S>(section));
  if (s.flags & kSectionActivated) return 0;
  // Set before any element is touched, so a nested activation of the same section from one of the
  // calls below returns 0 at once instead of repeating the work.
  s.flags = s.flags | kSectionActivated;
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  // The depth stays raised for the whole activation. There is no return between here and the
  // decrement; one added in between would leave the count too high.
  g.Write<u32>(context + kActivationDepth, g.Read<u32>(context + kActivationDepth) + 1);
  const u32 id = SectionId(g, section);
  if (const u32 owner = handles::Resolve(g, g.At(Ptr<S>(section)).owner)) AttachEffectOwner(g, owner, id);
  ForEach<sr::Class103GetType>(g, section, [&](u32 e) { g.Call(sr::SetAttachedNodeEnabledC, e, u8{1}); });
  ForEach<guest::render::routine::Class792GetType>(g, section, [&](u32 e) {
    // The id is stored before the enabling call, so that call already finds the element tied to
    // this section.
    g.Write<u32>(e + kClass792Section, id);
    g.Call(guest::render::routine::SetAttachedNodeEnabledB, e, u8{1});
  });
  // These elements are sought under the node root, not under the section itself; the sync of
  // attached nodes uses the same root.
  ForEach<guest::world::routine::Class636GetType>(g, NodeRoot(g, section), [&](u32 e) {
    g.Write<u32>(e + kNodeSection, id);
    // Enabled or not according to the element's own initial byte, unlike the two walks above,
    // which pass 1.
    g.Call(guest::render::routine::SetAttachedNodeEnabledA, e, g.Read<u8>(e + kNodeInitial));
  });
  ForEach<guest::world::routine::Class74GetType>(g, section, [&](u32 e) { BindClass74ToSection(g, e, id); });
  if (const u32 hook = g.At(Ptr<S>(section)).hook) g.Call(sr::EmptyHook, hook, id);
  // A suppressed section keeps its activated flag and the id set-up above, and the call still
  // returns 1; just the starts in this block are left out.
  if (!IsSectionSuppressed(g, g.Read<u32>(guest::core::title::kGlobalStateObject), section)) {
    ForEach<sr::Class140GetType>(g, section, [&](u32 e) { g.Call(sr::EnterGlobalObjectRing, e, id); });
    // A second walk on purpose: the entities have all entered the ring before the first one
    // starts. Merging the two walks would start early entities while later ones are still outside
    // it.
    ForEach<sr::Class140GetType>(g, section, [&](u32 e) { WorldEntityStart(g, e); });
    ForEach<sr::Class155GetType>(g, section, [&](u32 e) { g.Call(sr::SetActiveFlag, e, g.Read<u8>(e + kActiveInitial)); });
    ForEach<guest::script::elements::routine::Class221GetType>(g, section, [&](u32 e) {
      if (g.Read<u32>(e + kStateFlags) & kStateEnableOnActivation) g.Call(sr::SetTimedElementRunning, e, 1u, 1u);
    });
  }
  // The count is read again rather than restored from a saved value, so changes made by nested
  // calls are kept.
  g.Write<u32>(context + kActivationDepth, g.Read<u32>(context + kActivationDepth) - 1);
  return 1;
}

// The same two passes as in activation, but without the flag, the depth count or the suppression
// test. The id comes from the global state object rather than from the section, and is 0 when
// there is no such object.
void WorldSectionStartElements(Guest& g, u32 section) {
  ForEach<sr::Class140GetType>(g, section, [&](u32 e) {
    const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
    g.Call(sr::EnterGlobalObjectRing, e, world != 0 ? g.Read<u32>(world + kSectionIdAt) : 0u);
  });
  ForEach<sr::Class140GetType>(g, section, [&](u32 e) { WorldEntityStart(g, e); });
}

// The stream carries bits and values but no element identity. Writer and reader must therefore
// meet the same elements in the same order, and a change to what one callback writes needs the
// same change in its reader.
void WorldSectionSyncState(Guest& g, u32 section, u32 sync) {
  if ((g.Read<u32>(sync) & kPhaseBits) == 0) {
    ForEach<sr::Class140GetType>(g, section, [&](u32 e) { g.CallVirtual(e, kSlotEntitySync, sync); });
  }
  const u32 at = section;
  // 1: attached nodes.
  StateSection(
      g, sync, at + offsetof(S, sync_nodes), 10,
      [&](u32 stream) {
        ForEach<guest::world::routine::Class636GetType>(g, NodeRoot(g, section), [&](u32 e) {
          // This byte is not sent. Both sides skip the element by their own copy of it, so a
          // difference would shift the bits of the elements that follow.
          if (g.Read<u8>(e + kNodeSynced) == 0) return;
          // The bit needs both words: 5 and 0 give 0, 5 and 7 give 1.
          PutBit(g, stream, g.Read<u32>(e + kNodeWordA) != 0 && g.Read<u32>(e + kNodeWordB) != 0);
          const u32 node = g.Read<u32>(e + kNodeAttached);
          if (node != 0 && g.Call(sr::Class90DynamicCast, node) != 0) g.Call(guest::input::routine::Class90WriteState, node, stream);
        });
      },
      [&](u32 stream) {
        ForEach<guest::world::routine::Class636GetType>(g, NodeRoot(g, section), [&](u32 e) {
          if (g.Read<u8>(e + kNodeSynced) == 0) return;
          const u32 bit = TakeBit(g, stream);
          const u32 node = g.Read<u32>(e + kNodeAttached);
          if (node != 0 && g.Call(sr::Class90DynamicCast, node) != 0) g.Call(guest::input::routine::Class90ReadState, node, stream);
          // Applied after the node's state has been read, although the bit comes first in the
          // stream.
          g.Call(guest::render::routine::SetAttachedNodeEnabledA, e, static_cast<u8>(bit));
        });
      });
  // 2: active flags.
  StateSection(
      g, sync, at + offsetof(S, sync_active), 30,
      [&](u32 stream) {
        // Just the lowest bit of the state byte counts: a value of 3 sends 1, a value of 2 sends
        // 0.
        ForEach<sr::Class155GetType>(g, section, [&](u32 e) { PutBit(g, stream, (g.Read<u8>(e + kActiveState) & 1) != 0); });
      },
      [&](u32 stream) {
        ForEach<sr::Class155GetType>(g, section, [&](u32 e) { g.Call(sr::SetActiveFlag, e, static_cast<u8>(TakeBit(g, stream))); });
      });
  // 3: the owner's child flags. The count goes 8 bits wide: at most 255
  // flags are written, and the reader takes the count as those 8 bits
  // unsigned, so that writer and reader stay in step.
  StateSection(
      g, sync, at + offsetof(S, sync_children), 30,
      [&](u32 stream) {
        const u32 owner = handles::Resolve(g, g.At(Ptr<S>(section)).owner);
        u32 count = owner != 0 ? CountedArrayCount(g, g.Read<u32>(owner + core::kContainerChildrenOffset)) : 0;
        if (count > kMaxChildFlags) {
          GUEST_LOG_ONCE(kWarning, "corvale: a world section's owner has {} children; the flags of the first {} are synchronised", count,
                         kMaxChildFlags);
          // Without the cap, 300 children would be read back as 300 & 0xFF = 44, and the remaining
          // flags would be taken for later data.
          count = kMaxChildFlags;
        }
        g.Call(guest::core::routine::BitStreamWriteS32, Ptr<core::BitStream>(stream), static_cast<s32>(count), 8, u8{1});
        for (u32 i = 0; i < count; ++i) {
          const u32 child = OwnerChildBySlot(g, section, i);
          // A child slot that yields no object still writes a 0, which keeps the flags after it at
          // their positions.
          PutBit(g, stream, child != 0 && g.Read<u8>(child + kChildFlag) != 0);
        }
      },
      [&](u32 stream) {
        GuestFrame frame(g, 8);
        g.Write<u32>(frame.Locals(), 0);
        g.Call(guest::core::routine::BitStreamReadS32, Ptr<core::BitStream>(stream), frame.Locals(), 8, u8{1});
        // Drops any sign extension: a count of 200 that arrives as 0xFFFFFFC8 becomes 200 again.
        const u32 count = g.Read<u32>(frame.Locals()) & 0xFF;
        for (u32 i = 0; i < count; ++i) {
          const u32 bit = TakeBit(g, stream);
          // A position past the owner's children consumes its bit alone.
          if (const u32 child = OwnerChildBySlot(g, section, i)) SetChildFlagByte(g, child, static_cast<u8>(bit));
        }
      });
  // 4: element states.
  StateSection(
      g, sync, at + offsetof(S, sync_elements), 30,
      [&](u32 stream) {
        ForEach<guest::script::elements::routine::Class221GetType>(g, section, [&](u32 e) {
          PutBit(g, stream, (g.Read<u32>(e + kStateFlags) & kStateEnabled) != 0);
          // Value B goes before value A; the reader takes them in that order.
          g.Call(guest::core::routine::WriteBitS32, e + kStateValueB, stream);
          g.Call(guest::core::routine::BitStreamUpdateChecksum, Ptr<core::BitStream>(stream));
          // Taken after the checksum call, so a change made there is kept. The byte is held at 0
          // while value A is written and then put back.
          const u8 pending = g.Read<u8>(stream + kStreamPending);
          g.Write<u8>(stream + kStreamPending, 0);
          g.Call(guest::core::routine::WriteBitS32, e + kStateValueA, stream);
          g.Write<u8>(stream + kStreamPending, pending);
          // When the byte was set, the saved position moves to the cursor as it stands after value
          // A.
          if (pending != 0) g.Write<u32>(stream + kStreamSaved, g.Read<u32>(stream + offsetof(core::BitStream, cursor)));
        });
      },
      [&](u32 stream) {
        ForEach<guest::script::elements::routine::Class221GetType>(g, section, [&](u32 e) {
          const u32 bit = TakeBit(g, stream);
          GuestFrame frame(g, 8);
          g.Write<u32>(frame.Locals(), 0);
          g.Write<u32>(frame.Locals() + 4, 0);
          g.Call(guest::core::routine::ReadBitS32, frame.Locals(), stream);
          g.Call(guest::core::routine::ReadBitS32, frame.Locals() + 4, stream);
          // The first local is value B, the second value A. Both are stored before the running
          // state is set, so that call works on the received values.
          g.Write<u32>(e + kStateValueB, g.Read<u32>(frame.Locals()));
          g.Write<u32>(e + kStateValueA, g.Read<u32>(frame.Locals() + 4));
          g.Call(sr::SetTimedElementRunning, e, bit != 0 ? 1u : 0u, 0u);
        });
      });
}

}  // namespace corvale::guest::script::flow
