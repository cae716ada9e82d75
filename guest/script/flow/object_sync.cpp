// The state sync of a world object. One routine serves both directions: each
// section body below is one list of fields, walked by the writer (which
// takes the values from the object) and by the reader (which takes them from
// the stream and applies them), so the two sides cannot drift apart. Every
// presence bit is taken through TakeBit and every field through the core's
// readers, all of which read 0 past the stream's data.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/fp.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/object_sync.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/services/sync.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace ca = core::address;

// World object fields.
inline constexpr u32 kGroupHandle = 88, kHookSlot = 92, kFlags = 140, kChildIndex = 148, kParticipant = 150,
                     kAttachSlot = 152, kTicks = 160, kRemovalA = 164, kRemovalB = 168, kRemovalCode = 170,
                     kTimeScale = 172, kNode = 176, kNodeValue = 372, kNodeBits = 376, kRelativeMatrix = 480,
                     kAppliedAttach = 544, kTracked = 604, kFourValues = 616, kEntryList = 644, kEntryCount = 648,
                     kNodePartArray = 680, kNodeArray = 704, kEntryArray = 712, kHandleBlock = 720,
                     kChildRecords = 724, kChildRecordsB = 732, kChildRecordsC = 740, kSubObject = 748,
                     kMemberValues = 752, kMemberWords = 756, kReferenced = 760, kInstanceTable = 764,
                     kAcceptsMessages = 420, kParent = 780, kFirstChild = 784, kPrevSibling = 788,
                     kNextSibling = 792;
// Group object fields.
inline constexpr u32 kEntryDefinitions = 108, kMemberDefaults = 160, kMembers = 172;

// kFlagsClearedOnRestore is 0xC04 and includes kFlagRemoving, so a reader that finds the removing
// bit clear takes back a removal already under way on its object.
inline constexpr u32 kFlagFast = 0x1, kFlagState = 0x2, kFlagRemoving = 0x4, kFlagMirrored = 0x10,
                     kFlagsClearedOnRestore = 0x4 | 0x400 | 0x800;

u32 First(Guest& g, u32 member_at) { return g.Read<u32>(member_at); }
// The count is the word just before the first element. A null array counts as 0 here, so no word
// is read below address 0.
u32 WholeCount(Guest& g, u32 first) { return first == 0 ? 0 : g.Read<u32>(first - 4); }
u32 Element(Guest& g, u32 first, u32 i) { return g.Read<u32>(first + 4 * i); }

// The field list of a section, walked in one direction.
class Fields {
 public:
  Fields(Guest& g, u32 stream, bool write) : g_(g), s_(stream), write_(write) {}
  bool writing() const { return write_; }
  u32 stream() const { return s_; }

  // Both directions return the bit that is in the stream: the writer its argument, the reader the
  // bit taken, with the argument ignored. Callers can therefore branch on the result and follow
  // the same path on both sides.
  bool Bit(bool value) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamPutBit, s_, value ? 1u : 0u);
      return value;
    }
    return TakeBit(g_, s_) != 0;
  }
  // sN: sign-extended from bit N-1 on reading.
  s32 Signed(s32 value, u32 n) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteS32, s_, static_cast<u32>(value), n, 1u);
      return value;
    }
    // The guest routine stores its result at a guest address, so the value lands in a small guest
    // frame and is read back from there.
    GuestFrame frame(g_, 16);
    g_.Call(guest::core::routine::BitStreamReadS32, s_, frame.Locals(), n, 1u);
    return g_.Read<s32>(frame.Locals());
  }
  u32 Unsigned(u32 value, u32 n) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteU32, s_, value, n, 1u);
      return value;
    }
    GuestFrame frame(g_, 16);
    g_.Call(guest::core::routine::BitStreamReadU32, s_, frame.Locals(), n, 1u);
    return g_.Read<u32>(frame.Locals());
  }
  u32 Compact32(u32 value) { return static_cast<u32>(Signed(static_cast<s32>(value), 32)); }
  // The object id of the handle at `slot`; a reader stores the handle found.
  void Id(u32 slot) {
    // This takes the address of the handle, not its value, so a read overwrites the word at that
    // address. Callers that must look at the handle before storing it pass a frame local instead.
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteObjectRef, slot, s_);
    } else {
      g_.Call(guest::core::routine::BitStreamReadObjectRef, slot, s_);
    }
  }
  // i and f are the integer and fraction bits. The writer gets back its own argument unrounded,
  // the reader what the stream held, so with f = 11 the two may differ by a fraction of 1/2048.
  float Fixed(float value, u32 i, u32 f, bool compact) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteFixed, s_, value, i, f, compact ? 1u : 0u);
      return value;
    }
    GuestFrame frame(g_, 16);
    g_.Call(guest::core::routine::BitStreamReadFixed, s_, frame.Locals(), i, f, compact ? 1u : 0u);
    return g_.Read<float>(frame.Locals());
  }
  // The translation of a matrix (14.11 bits, plain) and the three angles of
  // its rotation (9.2 bits, compact); a reader rebuilds the rotation rows.
  void Transform(u32 matrix) {
    // The angles live in a local, so writing leaves the object's matrix unchanged. On reading, the
    // translation at +48 is stored before the rotation is rebuilt, which relies on
    // MatrixFromThreeAngles leaving that row alone.
    GuestFrame frame(g_, 16);
    const u32 angles = frame.Locals();
    if (write_) g_.Call(guest::render::routine::MatrixToAngleVector, matrix, angles);
    for (u32 i = 0; i < 3; ++i) Store(matrix + 48 + 4 * i, Fixed(Load(matrix + 48 + 4 * i), 14, 11, false));
    for (u32 i = 0; i < 3; ++i) Store(angles + 4 * i, Fixed(Load(angles + 4 * i), 9, 2, true));
    if (!write_) {
      g_.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g_.Read<float>(angles), g_.Read<float>(angles + 4),
              g_.Read<float>(angles + 8));
    }
  }

 private:
  // Load gives 0 on reading because the angle local holds nothing yet, and Store does nothing on
  // writing. Together they let one loop serve both directions without a write pass touching its
  // source.
  float Load(u32 at) { return write_ ? g_.Read<float>(at) : 0.0f; }
  void Store(u32 at, float v) {
    if (!write_) g_.Write<float>(at, v);
  }
  Guest& g_;
  u32 s_;
  bool write_;
};

// The direction and scope of one sync call, settled before the first section. read is set only
// when write is not; with neither set, no section body runs, though the child records still get
// their call.
struct Pass {
  Guest& g;
  u32 object;
  u32 context;
  bool write;
  bool read;
  bool complete;
  bool pass_set;
};

// Opens the section on `record`, runs its body and closes it.
template <class Body>
void Section(Pass& p, u32 record, s32 rate, Body&& body) {
  Guest& g = p.g;
  if (p.write) {
    // A zero stream means the section is not opened in this pass: the body is skipped, and nothing
    // is committed or closed. The writer closes an open section by committing it, the reader by
    // clearing open_state.
    const u32 s = g.Call(guest::script::routine::BitSyncWriteFlag, p.context, p.object + record, rate);
    if (s == 0) return;
    Fields f(g, s, true);
    body(f);
    g.Call(guest::script::routine::BitSyncCommitValue, p.context);
  } else if (p.read) {
    const u32 s = g.Call(guest::script::routine::BitSyncReadValue, p.context, p.object + record);
    if (s == 0) return;
    Fields f(g, s, false);
    body(f);
    g.At<BitSyncContext>(p.context).open_state = 0;
  }
}

// Member m is visited when its object resolves, its root has as many
// channels as the row has values, and the root is enabled (or the snapshot
// is complete); position j when the snapshot is complete or its channel is on.
bool MemberVisited(Pass& p, u32 member, u32 row_count) {
  // This test puts no bit in the stream. Writer and reader each answer from their own state and
  // must agree, or the fields that follow are read at the wrong bit position. The null test comes
  // first so that no routine is asked about a missing member.
  return member != 0 && p.g.Call(guest::world::routine::CountAtOwnerRoot, member) == row_count &&
         (p.complete || (p.g.Call(guest::core::routine::PartHostIsAnyPartFlagged, member) & 0xFF) != 0);
}
bool PositionVisited(Pass& p, u32 member, u32 j) {
  return p.complete || (p.g.Call(guest::core::routine::PartHostIsPartFlagged, member, j) & 0xFF) != 0;
}

void MemberValues(Pass& p, u32 group, Fields& f) {
  Guest& g = p.g;
  const u32 defaults = First(g, group + kMemberDefaults);
  // When the object's rows and the group's defaults differ in number they cannot be paired by
  // index, so the section stays empty. The same test runs on both sides.
  if (core::CountedArrayCount(g, First(g, p.object + kMemberValues)) != WholeCount(g, defaults)) return;
  for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + kMemberValues)); ++i) {
    const u32 d = Element(g, defaults, i);
    if (d == 0 || g.Read<u32>(d + 8) == 0) continue;
    const u32 member = LiveObject(g, g.Read<u32>(d + 8));
    const u32 row = Element(g, First(g, p.object + kMemberValues), i);
    if (!MemberVisited(p, member, core::CountedArrayCount(g, row))) continue;
    const u32 default_row = g.Read<u32>(d + 12);
    for (u32 j = 0; j < core::CountedArrayCount(g, row); ++j) {
      if (!PositionVisited(p, member, j)) continue;
      EnterScalarFloatMode(g.ctx);
      // A member without a default row has the default float everywhere.
      const float fallback =
          default_row != 0 ? g.Read<float>(default_row + 4 * j) : g.Read<float>(guest::core::title::kFloatZero);
      const float value = g.Read<float>(row + 4 * j);
      const bool differs = !(value == fallback);  // NaN on either side differs
      // A value equal to its default costs one bit. With 1.5 in the row and 1.5 as default, the
      // writer sends 0 and the reader stores the 1.5 of its own default row; with 2.0 in the row
      // it sends 1 and then the value. Both sides therefore need the same defaults.
      if (f.Bit(differs)) {
        const float sent = f.Fixed(value, 17, 11, true);
        if (!f.writing()) g.Write<float>(row + 4 * j, sent);
      } else if (!f.writing()) {
        g.Write<float>(row + 4 * j, fallback);
      }
    }
  }
}

void MemberInstances(Pass& p, u32 group, Fields& f) {
  Guest& g = p.g;
  const u32 members = First(g, group + kMembers);
  // The object's table is parallel to the group's member array, row i belonging to member i, so
  // unequal counts leave the section empty.
  if (core::CountedArrayCount(g, First(g, p.object + kInstanceTable)) != core::CountedArrayCount(g, members)) return;
  for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + kInstanceTable)); ++i) {
    const u32 handle = Element(g, members, i);
    if (handle == 0) continue;
    const u32 member = LiveObject(g, handle);
    const u32 row = Element(g, First(g, p.object + kInstanceTable), i);
    if (!MemberVisited(p, member, core::CountedArrayCount(g, row))) continue;
    for (u32 j = 0; j < core::CountedArrayCount(g, row); ++j) {
      // The address of the table word is passed, so a reader stores the handle it finds straight
      // into the row.
      if (PositionVisited(p, member, j)) f.Id(row + 4 * j);
    }
  }
}

void MemberWords(Pass& p, Fields& f) {
  Guest& g = p.g;
  // Neither the number of rows nor their lengths are sent. The loops follow the local arrays, so
  // both sides must hold the same shape for the words to line up.
  for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + kMemberWords)); ++i) {
    const u32 row = Element(g, First(g, p.object + kMemberWords), i);
    for (u32 j = 0; j < core::CountedArrayCount(g, row); ++j) {
      const u32 v = f.Compact32(g.Read<u32>(row + 4 * j));
      if (!f.writing()) g.Write<u32>(row + 4 * j, v);
    }
  }
}

// ---------------------------------------------------------------------------
// Core state

// True when `candidate` is the object itself or lies below it: attaching the
// object there would close a ring of parents.
bool IsSelfOrDescendant(Guest& g, u32 object, u32 candidate) {
  // The walk climbs from the candidate through the parent words. If C's parent is B and B's parent
  // is A, then asking for object A and candidate C gives true on the third look, and A may not be
  // attached below C.
  u32 at = candidate;
  for (u32 steps = 0; at != 0; ++steps) {
    if (at == object) return true;
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(
          kWarning, "corvale: the parent chain walk of the state sync stopped at its bound (a cycle or a broken ring)");
      // A chain that does not end cannot be shown to be free of the object, so it counts as a
      // descendant and the attachment is refused.
      return true;
    }
    at = g.Read<u32>(at + kParent);
  }
  return false;
}

using SiblingLinks = core::OffsetLinks<kNextSibling, kPrevSibling>;

// Takes the object out of its parent's child ring (when it is linked); an
// object linked without a parent is unlinked from its siblings alone.
void UnlinkFromParent(Guest& g, u32 object, u32 parent) {
  if (parent != 0) {
    core::RingUnlink(g, parent + kFirstChild, object, SiblingLinks{});
    return;
  }
  // RingUnlink needs the address of a head word. With no parent to supply one, a zeroed local
  // takes its place and is dropped afterwards.
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  core::RingUnlink(g, frame.Locals(), object, SiblingLinks{});
}

// A parent that does not resolve, or that is the object or one of its
// descendants, leaves the object at top level with attach slot -1.
void UpdateParent(Guest& g, u32 object, u32 handle, bool apply_constants) {
  const u32 old = g.Read<u32>(object + kParent);
  u32 wanted = LiveObject(g, handle);
  if (wanted != 0 && IsSelfOrDescendant(g, object, wanted)) wanted = 0;
  // Nothing is done when both the parent and the applied attach slot already match. The same
  // parent with a different slot still goes through the full unlink and relink.
  if (old == wanted && g.Read<u16>(object + kAppliedAttach) == g.Read<u16>(object + kAttachSlot)) return;
  // The old link is undone first, and the node syncs while the parent word is 0, before the new
  // parent is entered. Inserting the object into a new ring while it is still in the old one would
  // corrupt both, as it has just one pair of sibling words.
  UnlinkFromParent(g, object, old);
  g.Write<u32>(object + kParent, 0);
  g.Call(guest::objects::routine::SpatialNodeSyncFromLink, object + kNode);
  if (wanted == 0) {
    g.Write<s16>(object + kAttachSlot, -1);
  } else {
    core::RingInsertTail(g, wanted + kFirstChild, object, SiblingLinks{});
    g.Write<u32>(object + kParent, wanted);
    // Without apply_constants the object joins the parent's child ring, but its node is neither
    // given the constant matrix nor linked to the parent's node here. CoreState passes the fast
    // bit it has just read.
    if (apply_constants) {
      GuestFrame frame(g, 16);
      g.CallVirtual(object + kNode, 35, g.CallAt<u32>(AddressOf(guest::render::routine::GetVmxConstants), frame.Locals()));
      g.Call(guest::render::routine::LinkedSpatialNodeLinkTo, wanted + kNode, object + kNode, u32{g.Read<u16>(object + kAttachSlot)});
    }
  }
  g.Call(guest::script::routine::PropagateInheritedFlags, object);
}

// bit may be a mask of several flags, as with kFlagsClearedOnRestore; flags outside it keep their
// value.
void SetFlag(Guest& g, u32 object, u32 bit, bool on) {
  const u32 flags = g.Read<u32>(object + kFlags);
  g.Write<u32>(object + kFlags, on ? (flags | bit) : (flags & ~bit));
}

// The order of the f calls is the stream format, so a field added or moved here changes it for
// both directions. On reading, values are applied between the fields, because later steps use what
// earlier ones stored; the fast, state and removing bits wait until the end.
void CoreState(Pass& p, Fields& f) {
  Guest& g = p.g;
  const u32 o = p.object;
  const u32 node = o + kNode;
  const bool w = f.writing();
  const u32 flags = g.Read<u32>(o + kFlags);
  const bool b1 = f.Bit((flags & kFlagFast) != 0);
  const bool b2 = f.Bit((flags & kFlagState) != 0);
  const bool b3 = f.Bit((flags & kFlagRemoving) != 0);
  const bool b4 = f.Bit((flags & kFlagMirrored) != 0);
  f.Id(o + kReferenced);
  // The participant takes four signed bits, so it must lie from -8 to 7. It is sent only in a
  // complete snapshot with one of the 0x1F00 mode bits set; a reader needs the same two conditions
  // to stay in step.
  if (p.pass_set && p.complete) {
    const s32 v = f.Signed(static_cast<s8>(g.Read<u8>(o + kParticipant)), 4);
    if (!w) g.Write<u8>(o + kParticipant, static_cast<u8>(v));
  }
  if (p.complete) {
    const u32 ticks = f.Compact32(g.Read<u32>(o + kTicks));
    if (!w) g.Write<u32>(o + kTicks, ticks);
    g.CallAt(w ? AddressOf(guest::script::tracks::routine::PackHandleRecord) : AddressOf(guest::script::tracks::routine::UnpackHandleRecord), o + kHookSlot, f.stream());
    if (const u32 block = g.Read<u32>(o + kHandleBlock); block != 0) {
      // The five words are cleared before the id is read, so nothing of the block's former content
      // outlives the read. Whether there is a block is not sent, so both sides must agree on it.
      if (!w) {
        for (u32 i = 0; i < 5; ++i) g.Write<u32>(block + 4 * i, 0);
      }
      f.Id(block);
    }
    if (const u32 list = g.Read<u32>(o + kSlotListPointer); list != 0) {
      g.CallAt(w ? AddressOf(guest::script::routine::SlotListRecordWrite) : AddressOf(guest::script::routine::SlotListRecordRead), list, f.stream());
    }
  }
  if (!w) {
    // The mirrored flag is stored before the object enters the global ring, so the routine called
    // next finds the new value in the object.
    SetFlag(g, o, kFlagMirrored, b4);
    const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
    g.Call(guest::script::routine::EnterGlobalObjectRing, o, session != 0 ? g.Read<u32>(session + 104) : 0u);
  }
  // Four signed bits hold -8 to 7: an index of 7 travels as 0111 and -1 as 1111. Placement later
  // takes a negative index to mean that no child record places the object.
  const s32 child_index = f.Signed(static_cast<s8>(g.Read<u8>(o + kChildIndex)), 4);
  if (!w) g.Call(guest::script::routine::SelectChildRecord, o, child_index);

  const u32 parent = g.Read<u32>(o + kParent);
  u32 parent_handle = 0;
  if (f.Bit(parent != 0)) {
    GuestFrame frame(g, 16);
    // The writer copies the parent's own handle, its word at +68, into a local, since Id needs an
    // address. A clear bit leaves parent_handle 0, which stands for no parent.
    g.Write<u32>(frame.Locals(), w ? g.Read<u32>(parent + 68) : 0u);
    f.Id(frame.Locals());
    parent_handle = g.Read<u32>(frame.Locals());
    const s32 slot = f.Signed(g.Read<s16>(o + kAttachSlot), 8);
    if (!w) g.Write<s16>(o + kAttachSlot, static_cast<s16>(slot));
  }
  // This must follow the store of the attach slot, because UpdateParent compares that slot with
  // the applied one and links the node at it.
  if (!w) UpdateParent(g, o, parent_handle, b1);

  const s32 entries = g.Read<s32>(o + kEntryCount);
  const u32 entry = g.Read<u32>(o + kEntryList);
  // The tests run from left to right, so an empty list or a null first entry gives false before
  // the word at +248 is read.
  const bool entry_flag = f.Bit(entries > 0 && entry != 0 && (g.Read<u16>(entry + 248) & 1) != 0);
  if (!w) g.Call(guest::effects::routine::ApplyNodeEntryFlag, node, entry_flag ? 1u : 0u);

  if (f.Bit(LiveObject(g, g.Read<u32>(o + kTracked)) != 0)) {
    if (!w || LiveObject(g, g.Read<u32>(o + kTracked)) != 0) {
      GuestFrame frame(g, 16);
      // The handle goes through a local so that the reader does not overwrite the tracked word
      // itself; SetValueAndUpdateTracked receives it together with the three indices. The indices
      // are sent in the order that call takes them: A, then C, then B.
      g.Write<u32>(frame.Locals(), g.Read<u32>(o + kTracked));
      f.Id(frame.Locals());
      const s32 a = f.Signed(w ? g.Call(guest::render::routine::GetSelectedEntryIndexA, node) : 0, 6);
      const s32 b = f.Signed(w ? g.Call(guest::render::routine::GetSelectedEntryIndexC, node) : 0, 4);
      const s32 c = f.Signed(w ? g.Call(guest::render::routine::GetSelectedEntryIndexB, node) : 0, 4);
      if (!w) g.Call(guest::effects::routine::SetValueAndUpdateTracked, node, g.Read<u32>(frame.Locals()), a, b, c);
    }
  }

  const float scale = f.Fixed(g.Read<float>(o + kTimeScale), 3, 7, true);
  if (!w) g.Write<float>(o + kTimeScale, scale);

  const u16 node_bits = g.Read<u16>(o + kNodeBits);
  if (f.Bit((node_bits & 0xE0) != 0)) {
    const u32 bits = f.Unsigned(node_bits & 0xE0u, 8);
    const float value = f.Fixed(g.Read<float>(o + kNodeValue), 11, 10, true);
    if (!w) {
      // Bits 5 to 7 travel in place, unshifted, and the other node bits stay. With 0x0123 held and
      // 0x40 received, the mask leaves 0x0103 and the result is 0x0143.
      g.Write<u16>(o + kNodeBits, static_cast<u16>((g.Read<u16>(o + kNodeBits) & 0xFF1F) | bits));
      EnterScalarFloatMode(g.ctx);
      const float floor = g.Read<float>(guest::core::title::kFloatEpsilon);
      g.Write<float>(o + kNodeValue, value > floor ? value : floor);  // NaN gives the floor
      g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
    }
  }

  EnterScalarFloatMode(g.ctx);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  bool any = false;
  // The negated comparison makes a NaN count as different, so it is sent and not replaced by the
  // default. When all four values equal the default, one clear bit is enough and the reader stores
  // the default in each.
  for (u32 i = 0; i < 4; ++i) any = any || !(g.Read<float>(o + kFourValues + 4 * i) == c0);
  if (f.Bit(any)) {
    for (u32 i = 0; i < 4; ++i) {
      const float v = f.Fixed(g.Read<float>(o + kFourValues + 4 * i), 2, 8, true);
      if (!w) g.Write<float>(o + kFourValues + 4 * i, v);
    }
  } else if (!w) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(o + kFourValues + 4 * i, c0);
  }

  if (w) {
    if (b3) {
      // The removal code stays out of the section's change hash.
      const u32 s = f.stream();
      // What has been written so far is hashed first. Then the byte at +16 is 0 while the code
      // goes out, and the word at +20 is moved up to the one at +8, so that hashing resumes after
      // the code. Without the first step, that move would also drop the earlier fields from the
      // hash.
      g.Call(guest::core::routine::BitStreamUpdateChecksum, s);
      const u8 saved = g.Read<u8>(s + 16);
      g.Write<u8>(s + 16, 0);
      f.Signed(g.Read<s16>(o + kRemovalCode), 16);
      g.Write<u8>(s + 16, saved);
      if (saved != 0) g.Write<s32>(s + 20, g.Read<s32>(s + 8));
    }
    return;
  }
  // A clear removing bit revives an object that was being removed here. The 32-bit write at
  // kRemovalB (168) also covers the 16-bit removal code at 170.
  if (!b3) {
    g.Write<u32>(o + kRemovalA, 0);
    g.Write<u32>(o + kRemovalB, 0);
    SetFlag(g, o, kFlagsClearedOnRestore, false);
  }
  // After the step above, the removing flag can still be set only if the stream's removing bit is
  // set too. Such an object keeps its state, and below it is not killed a second time.
  if ((g.Read<u32>(o + kFlags) & kFlagRemoving) == 0) g.Call(guest::script::routine::SetObjectStateBit, o, b2 ? 1u : (b1 ? 1u : 0u));
  if (b3) {
    // The code is read even when the object is already being removed, since the writer sent its 16
    // bits and they have to be consumed. The flags are then read again, as the state call has run
    // in between.
    const s32 code = static_cast<s16>(f.Signed(0, 16));
    if ((g.Read<u32>(o + kFlags) & kFlagRemoving) == 0) g.Call(guest::script::routine::KillObject, o, code);
  }
}

// Child records sync themselves; the count's flag bits are not part of it.
void ChildRecordPasses(Pass& p) {
  Guest& g = p.g;
  // Each array goes with its own virtual slot, and the order of the pairs is the order in which
  // the records sync. They receive the context itself and run outside any open section of this
  // object.
  const std::pair<u32, u32> passes[] = {{kChildRecordsC, 13}, {kChildRecords, 17}, {kChildRecordsB, 14}};
  for (const auto& [array, slot] : passes) {
    for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + array)); ++i) {
      const u32 e = Element(g, First(g, p.object + array), i);
      if (e != 0) g.CallVirtual(e, slot, p.context);
    }
  }
}

// ---------------------------------------------------------------------------
// Node links, entries, sub-object, node part and placement

void NodeLinks(Pass& p, Fields& f) {
  Guest& g = p.g;
  for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + kNodeArray)); ++i) {
    const u32 e = Element(g, First(g, p.object + kNodeArray), i);
    if (e == 0) continue;
    // One bit per node is the whole content of this section. The reader rebuilds a linked node
    // from the object's transform record of the same index, so no matrix is sent; an unlinked one
    // is released and synced.
    const bool linked = f.Bit(g.Read<u32>(e + 372) != 0);
    if (f.writing()) continue;
    if (linked) {
      g.Call(guest::script::routine::ApplyTransformRecord, p.object, i);
    } else {
      g.CallVirtual(e, 13, 0u, 3u);
      g.Call(guest::objects::routine::SpatialNodeSyncFromLink, e);
      if (const u32 c = g.Call(guest::script::routine::Class45DynamicCast, e); c != 0) {
        g.Call(guest::effects::routine::UpdateIndexedHandleObject, c, ~0u, ~0u, ~0u, ~0u);
      }
    }
  }
}

// An entry without a definition (or without an entry) is left out on both
// sides, as one whose definition is off.
void Entries(Pass& p, Fields& f) {
  Guest& g = p.g;
  for (u32 i = 0; i < core::CountedArrayCount(g, First(g, p.object + kEntryArray)); ++i) {
    const u32 group = LiveObject(g, g.Read<u32>(p.object + kGroupHandle));
    const u32 definitions = group != 0 ? First(g, group + kEntryDefinitions) : 0;
    // A group that does not resolve has no definitions, and an index past their end has none
    // either. Such entries take no bit, so both sides need the same definitions.
    if (i >= core::CountedArrayCount(g, definitions)) continue;
    const u32 d = Element(g, definitions, i);
    const u32 e = Element(g, First(g, p.object + kEntryArray), i);
    if (d == 0 || e == 0 || (g.Read<u16>(d + 56) & 1) == 0) continue;
    const bool on = f.Bit((g.Read<u16>(e + 8) & 1) != 0);
    // An entry that is off costs one bit in an ordinary pass; in a complete snapshot its state is
    // sent as well. The on flag is changed after the state has been read: on sets bit 0, off
    // clears it.
    if (on || p.complete) g.CallAt(f.writing() ? AddressOf(guest::input::routine::WriteEntryState) : AddressOf(guest::input::routine::ReadEntryState), e, f.stream());
    if (!f.writing()) g.Call(guest::render::routine::FlaggedEntryChangeFlags, e, on ? 1u : 0u, on ? 0u : 1u);
  }
}

void SubObject(Guest& g, u32 sub, Fields& f) {
  const bool w = f.writing();
  // The mode comes first because its bits decide which fields follow. It has ten unsigned bits, so
  // the writer's value must be below 1024 for both sides to choose the same tail.
  const u32 mode = f.Unsigned(g.Read<u32>(sub + 96), 10);
  if (!w) g.Write<u32>(sub + 96, mode);
  g.CallAt(w ? AddressOf(guest::effects::routine::Class24PackRef) : AddressOf(guest::render::routine::Class24UnpackRef), sub + 200, f.stream());
  g.CallAt(w ? AddressOf(guest::input::routine::WriteRefFloatPart) : AddressOf(guest::input::routine::ReadRefFloatPart), sub + 180, f.stream());
  const std::pair<u32, std::pair<u32, u32>> values[] = {{212, {3, 10}}, {48, {2, 8}}, {88, {2, 8}}};
  for (const auto& [at, bits] : values) {
    const float v = f.Fixed(g.Read<float>(sub + at), bits.first, bits.second, true);
    if (!w) g.Write<float>(sub + at, v);
  }
  // 0x160 is 0x100, 0x40 and 0x20 together. Mode 0x40 sends just the word at +176; 0x20 adds the
  // short at +102 and an id; 0x100 adds a transform. A mode of 0x120 takes the 0x20 branch and
  // sends no transform.
  if ((mode & 0x160) == 0) return;
  const u32 word = f.Compact32(g.Read<u32>(sub + 176));
  if (!w) g.Write<u32>(sub + 176, word);
  if ((mode & 0x20) != 0) {
    const s32 v = f.Signed(g.Read<s16>(sub + 102), 16);
    if (!w) g.Write<s16>(sub + 102, static_cast<s16>(v));
    f.Id(sub + 104);
  } else if ((mode & 0x100) != 0) {
    f.Transform(sub + 112);
  }
}

// A local matrix for a transform read: the constant matrix, whose rows the
// read then replaces.
u32 LocalMatrix(Guest& g, GuestFrame& frame) {
  // The matrix fills the first 64 bytes of the frame and the area from +64 is handed to
  // GetVmxConstants, so the caller's frame must have room for both; Placement reserves 160 bytes.
  // If no constants come back, the matrix starts as zeros.
  const u32 m = frame.Locals();
  const u32 constants = g.CallAt<u32>(AddressOf(guest::render::routine::GetVmxConstants), m + 64);
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(m + 4 * i, constants != 0 ? g.Read<u32>(constants + 4 * i) : 0u);
  return m;
}

void Placement(Pass& p, Fields& f) {
  Guest& g = p.g;
  const u32 o = p.object, node = o + kNode;
  const bool w = f.writing();
  // The reader follows the writer's answer here, not its own parent word. The two can differ,
  // since UpdateParent leaves an object at top level when the parent sent cannot be used.
  const bool top = f.Bit(g.Read<u32>(o + kParent) == 0);
  const s32 level = f.Signed(w ? static_cast<s32>(g.Call(guest::objects::routine::SpatialNodeGetExtraWord, node)) : 0, 3);
  if (!w) g.Call(guest::effects::routine::SlottedNodeSetStage, node, level);
  GuestFrame frame(g, 160);
  if (!top) {
    bool constant = false;
    if (w) {
      const u32 constants = g.CallAt<u32>(AddressOf(guest::render::routine::GetVmxConstants), frame.Locals() + 64);
      constant = (g.Call(guest::render::routine::Mat44Compare, o + kRelativeMatrix, constants) & 0xFF) != 0;
    }
    // A relative matrix equal to the constant one is reduced to this bit, and the reader then
    // leaves its node's matrix as it stands.
    if (f.Bit(constant)) return;
    if (w) {
      f.Transform(o + kRelativeMatrix);
    } else {
      const u32 m = LocalMatrix(g, frame);
      f.Transform(m);
      g.CallVirtual(node, 35, m);
    }
    return;
  }
  const s32 k = f.Signed(static_cast<s8>(g.Read<u8>(o + kChildIndex)), 4);
  if (k < 0) {
    if (w) {
      f.Transform(g.Call(guest::script::routine::GetRefreshedSubobject, o));
    } else {
      const u32 m = LocalMatrix(g, frame);
      f.Transform(m);
      g.Call(guest::script::routine::RefreshLinkedObjects, o, m, 1u, p.complete ? 0u : 1u);
    }
    return;
  }
  // Child record k places the object; an index past the records, or one
  // naming none, makes no call. Its bits cannot be stepped over, so a reader
  // gives up the rest of the stream.
  const u32 records = First(g, o + kChildRecords);
  const u32 record =
      static_cast<u32>(k) < core::CountedArrayCount(g, records) ? Element(g, records, static_cast<u32>(k)) : 0;
  if (record == 0) {
    if (!w) {
      // The product is formed in 64 bits and clamped, as the cursor is a signed 32-bit bit
      // position. A capacity of 268435456 bytes would give 2147483648 bits, one too many, and
      // becomes 2147483647. Reads after this return 0.
      core::BitStream& s = g.At<core::BitStream>(f.stream());
      s.cursor = static_cast<s32>(std::min<s64>(s64{s.capacity.value()} * 8, INT32_MAX));
    }
    return;
  }
  if (!w && p.pass_set) g.Call(guest::script::routine::SelectChildRecord, o, k);
  g.CallVirtual(record, w ? 18u : 19u, f.stream(), p.complete ? 1u : 0u);
}

}  // namespace

void WorldObjectSyncState(Guest& g, u32 object, u32 context) {
  const u32 group = LiveObject(g, g.Read<u32>(object + kGroupHandle));
  if (group == 0) return;
  const BitSyncContext& x = g.At<BitSyncContext>(context);
  const u32 mode = x.mode;
  // The write bit wins when both direction bits are set. complete comes from the context's force
  // word and pass_set from any of the mode bits 0x1F00.
  Pass p{g, object, context, (mode & sync_mode::kWrite) != 0,
         (mode & sync_mode::kWrite) == 0 && (mode & sync_mode::kRead) != 0, x.force != 0, (mode & 0x1F00) != 0};
  if (p.pass_set && g.Read<u32>(object + kAcceptsMessages) == 0) return;
  // The run mode is one lower for the length of the sync and is raised again at the end. Both
  // early returns stand above this line; one added below it would have to restore the count first.
  g.Write<s32>(guest::core::title::kScriptRunMode, g.Read<s32>(guest::core::title::kScriptRunMode) - 1);

  // The rate is taken from the flags before CoreState can change them. It reaches BitSyncWriteFlag
  // alone, so it has no effect on a read.
  const s32 member_rate = (g.Read<u32>(object + kFlags) & kFlagFast) != 0 ? 25 : 50;
  Section(p, world_sync::kMemberValuesRecord, member_rate, [&](Fields& f) { MemberValues(p, group, f); });
  Section(p, world_sync::kMemberInstancesRecord, member_rate, [&](Fields& f) { MemberInstances(p, group, f); });
  if (p.complete) Section(p, world_sync::kMemberWordsRecord, 1, [&](Fields& f) { MemberWords(p, f); });
  // Core state comes before placement because a reader must have settled the parent and child
  // index before a matrix is applied to the node. Reader and writer share this order of sections.
  Section(p, world_sync::kCoreStateRecord, 1, [&](Fields& f) { CoreState(p, f); });
  ChildRecordPasses(p);
  Section(p, world_sync::kNodeLinksRecord, 1, [&](Fields& f) { NodeLinks(p, f); });
  Section(p, world_sync::kEntriesRecord, 1, [&](Fields& f) { Entries(p, f); });
  // Whether there is a sub-object is not sent. It is looked up locally, and its section is opened
  // only in a complete snapshot.
  if (const u32 sub = g.Read<u32>(object + kSubObject); sub != 0 && p.complete) {
    Section(p, world_sync::kSubObjectRecord, 1, [&](Fields& f) { SubObject(g, sub, f); });
  }
  if (core::CountedArrayCount(g, First(g, object + kNodePartArray)) > 0) {
    Section(p, world_sync::kPlacementRecord, 1, [&](Fields& f) {
      if (f.writing()) {
        g.Call(guest::world::routine::EntryTableWriteEntryBits, object + kNode, 0u, Ptr<core::BitStream>(f.stream()), u8{p.complete ? u8{1} : u8{0}});
      } else {
        g.Call(guest::render::routine::FadeEntrySetReadEntry, object + kNode, 0, Ptr<core::BitStream>(f.stream()), u8{p.complete ? u8{1} : u8{0}});
      }
    });
  }
  Section(p, world_sync::kPlacementRecord, 1, [&](Fields& f) { Placement(p, f); });

  g.Write<s32>(guest::core::title::kScriptRunMode, g.Read<s32>(guest::core::title::kScriptRunMode) + 1);
}
GUEST_FUNCTION(0x8223D0B0, WorldObjectSyncState);

}  // namespace corvale::guest::script::flow
