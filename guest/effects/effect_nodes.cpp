// The effect node tree: the track modulators of a node's channels, a group
// node's update, start and sequencing steps, the creation of its children
// from templates and the reading of its replicated state, and a leaf node's
// range step.
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

// Class773, the leaf template.
GUEST_TYPE_GETTER(0x821255B8, {.cache = guest::effects::title::kClass773Type, .parent = AddressOf(guest::objects::routine::Class772GetType),
                               .id = 773, .creator = 0x821254F8, .name = guest::effects::title::kClass773Name,
                               .sort = guest::effects::title::kClass773Sort});

namespace {

using ChildLinks = EffectChildLinks;

// Reads a constant from title memory on each use; the modulators, clamps and start times below
// take their bounds and scales this way.
float TitleFloat(Guest& g, u32 address) { return g.Read<float>(address); }

// The bit of a node id in a 32-bit mask: a shift by the id's low six bits,
// so ids 32 to 63 have no bit and 64 acts as 0.
u32 IdBit(s32 id) {
  const u32 shift = static_cast<u32>(id) & 63;
  // The test keeps the C++ shift defined, since shifting a 32-bit value by 32 or more is not. Id 5
  // gives 0x20, id 40 gives 0.
  return shift < 32 ? 1u << shift : 0u;
}

u32 ChildrenHead(u32 group) { return group + offsetof(EffectGroupNode, first_child); }

}  // namespace

// ---------------------------------------------------------------------------
// Track modulators

namespace {

// The input a modulator maps through its curve.
float ModulatorInput(Guest& g, u32 node, u32 parent, const Modulator& m, s32 counter) {
  const EffectNode& n = g.At<EffectNode>(node);
  switch (u32{m.input}) {
    case kInputVariable: {
      // Variable 3 is read at owner entry +92 from the first bank (80 + 12) and at +172 from the
      // second (160 + 12). The index is not checked against the bank's length.
      const u32 bank = (m.flags & kModulatorFirstBank) != 0 ? u32{offsetof(EffectOwnerEntry, first_bank)}
                                                             : u32{offsetof(EffectOwnerEntry, second_bank)};
      return g.Read<float>(n.owner_entry + bank + 4 * m.variable);
    }
    case kInputCounter:
      // Scales a step count by the title's tick scale, rounding to single precision, so the curve
      // is keyed in the scaled unit and not in steps.
      return static_cast<float>(MultiplySingle(static_cast<float>(counter), TitleFloat(g, guest::core::title::kTickScale)));
    case kInputParentParameter:
      // The output channel doubles as the parameter index, so a modulator that drives channel 1
      // reads the parent's parameters[1].
      return g.Read<float>(parent + u32{offsetof(EffectGroupNode, parameters)} + 4 * m.output);
    default:
      return TitleFloat(g, guest::core::title::kFloatZero);
  }
}

// The effect code's clamp: lo unless the value is above lo (a NaN gives lo),
// hi when it is at least hi. The channels follow it, so that a NaN channel is
// never handed on.
float Clamp(float v, float lo, float hi) {
  if (!(v > lo)) return lo;
  return v >= hi ? hi : v;
}

// Leaves memory untouched when the value is equal. The negated comparison is true for a NaN
// channel, so a NaN is replaced by its clamped value.
void StoreIfChanged(be<float>& channel, float value) {
  const float now = channel;
  if (!(now == value)) channel = value;
}

}  // namespace

// Folds the curves linked in the parent's definition into the three floats at channels, in place,
// clamps the ones it changed, and hands them to the node's own apply slot.
void ApplyTrackModulators(Guest& g, u32 node, u32 word_a, u32 word_b, u32 channels) {
  const EffectNode& n = g.At<EffectNode>(node);
  // A node without a parent skips the modulators but still reaches the apply call. An idle node,
  // or one whose parent's definition no longer resolves, returns without it.
  if (const u32 parent = n.parent; parent != 0) {
    if (n.state == kNodeIdle) return;
    const u32 definition = core::ResolveHandle(g, g.At<EffectGroupNode>(parent).definition);
    if (definition == 0) return;
    bool touched[3] = {false, false, false};
    bool unbounded = false;
    const u32 links = g.At<GroupDefinition>(definition).links;
    for (s32 i = 0; i < RawArrayCount(g, links); ++i) {
      const u32 link = g.Read<u32>(links + 4 * static_cast<u32>(i));
      // A link applies to the node ids in its mask: node 3 needs bit 0x8. Ids 32 to 63 have no bit
      // and so match no link.
      if (link == 0 || (g.At<ModulatorLink>(link).mask & IdBit(n.id)) == 0) continue;
      const u32 modulator = core::ResolveHandle(g, g.At<ModulatorLink>(link).modulator);
      if (modulator == 0) continue;
      const Modulator& m = g.At<Modulator>(modulator);
      const u32 curve = core::ResolveHandle(g, m.curve);
      if (curve == 0) continue;
      s32 counter = n.counter;
      // A finishing modulator takes part only in the finishing state and is timed by the steps
      // spent finishing. The others use the running counter in every state but idle.
      if ((m.flags & kModulatorFinishing) != 0) {
        if (n.state != kNodeFinishing) continue;
        counter = n.finishing;
      }
      EnterScalarFloatMode(g.ctx);
      const float input = ModulatorInput(g, node, parent, m, counter);
      const float v = g.Call(guest::effects::routine::FloatTrackEvaluate, curve + kTrackInObject, input);
      // The float mode is entered again after the guest call, not assumed to have survived it.
      EnterScalarFloatMode(g.ctx);
      be<float>* channel = &g.At<be<float>>(channels);
      // Results build up link by link: channels 0 and 2 multiply, channel 1 adds. Clamping waits
      // until the loop ends, so factors of 2 and 0.5 on 0.8 give 0.8 again, while an upper bound
      // of 1 applied in between would leave 0.5.
      switch (u32{m.output}) {
        case 0:
          channel[0] = static_cast<float>(MultiplySingle(channel[0], v));
          touched[0] = true;
          // One unbounded modulator lifts the upper bound of channel 0 for the whole pass,
          // wherever it stands in the list.
          unbounded = unbounded || (m.flags & kModulatorUnbounded) != 0;
          break;
        case 1:
          channel[1] = static_cast<float>(AddSingle(channel[1], v));
          touched[1] = true;
          break;
        case 2:
          channel[2] = static_cast<float>(MultiplySingle(channel[2], v));
          touched[2] = true;
          break;
        default:
          break;
      }
    }
    EnterScalarFloatMode(g.ctx);
    be<float>* channel = &g.At<be<float>>(channels);
    const float z = TitleFloat(g, guest::core::title::kFloatZero);
    const float b = TitleFloat(g, guest::core::title::kFloatOne);
    // Only channels that a modulator wrote are clamped; the rest reach the apply slot exactly as
    // the caller passed them. Without the upper bound, the comparison still turns a NaN into the
    // lower one.
    if (touched[0]) {
      const float c = channel[0];
      StoreIfChanged(channel[0], unbounded ? (c > z ? c : z) : Clamp(c, z, b));
    }
    if (touched[1]) {
      StoreIfChanged(channel[1], Clamp(channel[1], TitleFloat(g, guest::objects::title::kSilentLevel),
                                       TitleFloat(g, guest::effects::title::kChannelOffsetHigh)));
    }
    if (touched[2]) StoreIfChanged(channel[2], Clamp(channel[2], z, b));
  }
  // The two words are passed through unread. The leaf range step puts its listener array and
  // listener count in them.
  g.CallVirtual(node, kSlotNodeApply, word_a, word_b, channels);
}
GUEST_FUNCTION(0x821295D8, ApplyTrackModulators);

// ---------------------------------------------------------------------------
// Group nodes

namespace {

s32 TemplateCount(Guest& g, u32 definition) { return RawArrayCount(g, g.At<GroupDefinition>(definition).templates); }

// One random template of n (n > 1 draws): with avoidance a pick equal to the
// last one moves on by one, wrapping, and is kept as the last pick.
s32 RandomPick(Guest& g, u32 definition, s32 n) {
  // With one template or none there is no draw and last_pick stays as it was.
  if (n <= 1) return 0;
  s32 pick = g.Call(guest::platform::routine::RandomIntInRange, 0, n - 1);
  GroupDefinition& d = g.At<GroupDefinition>(definition);
  if ((d.flags & kGroupAvoidRepeat) != 0) {
    // With four templates, a draw of 1 after a 1 becomes 2, and a draw of 3 after a 3 becomes 0.
    // The last pick is kept in the definition, so groups that share the definition also share it.
    if (pick == d.last_pick) pick = pick + 1 == n ? 0 : pick + 1;
    d.last_pick = pick;
  }
  return pick;
}

bool AnyChildActive(Guest& g, u32 group) {
  return core::RingFind(g, ChildrenHead(group), ChildLinks{}, [&](u32 child) { return g.At<EffectNode>(child).state != kNodeIdle; }) != 0;
}

u32 FindChild(Guest& g, u32 group, s32 id) {
  return core::RingFind(g, ChildrenHead(group), ChildLinks{}, [&](u32 child) { return g.At<EffectNode>(child).id == id; });
}

// Stop has to come first, while the object still exists. The address must not be used after the
// delete call.
void StopAndDelete(Guest& g, u32 child) {
  g.CallVirtual(child, kSlotNodeStop, 1u);
  g.CallVirtual(child, kSlotNodeDelete, 1u);
}

// The result can be 0, and callers test it before they construct anything in the memory.
u32 AllocateNode(Guest& g, u32 size) {
  return g.CallVirtual<u32>(g.Read<u32>(guest::input::title::kPoolArena), 4, size, 0u, 0u, 0xFFFFFFFFu);
}

// Only the low byte of the returned register counts as the answer, so the upper bits are masked
// off.
bool IsOfType(Guest& g, u32 object, u32 type) { return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0; }

// Template indices with both ends included; a last below first makes the loops run zero times.
// When any is false, no new round begins.
struct Range {
  bool any;
  s32 first, last;
};

}  // namespace

// The template's type decides whether a group or a leaf node is built, in memory sized for that
// node. The child shares the group's owner entry and takes id as its own. Returns 0 for any other
// type or when allocation fails, so callers must test the result.
u32 EffectGroupNodeCreateChild(Guest& g, u32 group, s32 id, u32 templ, u32 excluded) {
  const u32 owner = g.At<EffectNode>(group).owner_entry;
  if (IsOfType(g, templ, g.Call(guest::world::routine::Class774GetType))) {
    // The start step passes its own definition here, so a group template that targets that same
    // definition is refused and the group does not nest itself. Passing 0 turns the test off.
    if (excluded != 0 && core::ResolveHandle(g, g.At<EffectTemplate>(templ).target) == excluded) return 0;
    const u32 memory = AllocateNode(g, sizeof(EffectGroupNode));
    if (memory == 0) return 0;
    g.Call(guest::render::routine::EffectGroupNodeConstruct, memory, owner, group, id, templ);
    return memory;
  }
  if (IsOfType(g, templ, g.Call(guest::effects::routine::Class773GetType))) {
    const u32 memory = AllocateNode(g, sizeof(EffectLeafNode));
    if (memory == 0) return 0;
    g.Call(guest::objects::routine::TimedNodeBConstruct, memory, owner, group, static_cast<u32>(id), templ);
    return memory;
  }
  return 0;
}
GUEST_FUNCTION(0x82129938, EffectGroupNodeCreateChild);

void EffectGroupNodeStartStep(Guest& g, u32 node, s32, u32 definition) {
  EffectNode& n = g.At<EffectNode>(node);
  // With a delay of 10 the node stays waiting at counter 9 and starts at 10. The caller has
  // already added this update's steps.
  if (n.counter < n.delay) return;
  const s32 count = TemplateCount(g, definition);
  // Without templates the node stays in the waiting state, and the next update tries again.
  if (count == 0) return;
  n.state = kNodeRunning;
  // Counting begins anew from the start offset; steps counted beyond the delay are dropped.
  n.counter = n.start_step;
  g.Call(guest::objects::routine::TimedNodeRandomizeTriple, node, definition);
  g.Call(guest::render::routine::FlaggedEntryChangeFlags, u32{n.owner_entry}, kEntryEffectStarted, 0u);

  // The default range covers just template 0, which is right for the remaining play mode: it runs
  // the templates one after another, and the sequence step brings in the later ones.
  Range range{true, 0, 0};
  const u32 mode = g.At<GroupDefinition>(definition).play_mode;
  if (mode == kPlayOneRandom) {
    range.first = range.last = RandomPick(g, definition, count);
  } else if (mode == kPlayAll) {
    range.last = count - 1;
  }
  bool started = false;
  for (s32 i = range.first; i <= range.last; ++i) {
    const u32 templ = TemplateAt(g, definition, i);
    if (templ == 0) continue;
    const u32 child = g.Call(guest::effects::routine::EffectGroupNodeCreateChild, node, i, templ, definition);
    if (child == 0) continue;
    EnterScalarFloatMode(g.ctx);
    // Children begin at the node's own start offset, scaled by the tick scale. This needs
    // start_step before it is cleared below.
    const float at = static_cast<float>(MultiplySingle(static_cast<float>(s32{n.start_step}), TitleFloat(g, guest::core::title::kTickScale)));
    g.CallVirtual(child, kSlotNodeStart, at);
    started = true;
  }
  // A group that got no child is stopped at once, since it would otherwise be running with nothing
  // to play.
  if (!started) g.CallVirtual(node, kSlotNodeStop, 1u);
  // The offset serves one start only.
  n.start_step = 0;
  // An update of 0 steps runs the tree in the same step without advancing time. The state is
  // tested again because the virtual calls above may have changed it.
  if (n.state == kNodeRunning) g.Call(guest::objects::routine::TimedNodeUpdateTree, node, 0u);
}
GUEST_FUNCTION(0x82129A88, EffectGroupNodeStartStep);

// Advances the children and, once all of them are idle, decides what plays next: a new random
// pick, the whole list again, or the next template in order. The node is stopped between rounds
// and set running again only if a child is created.
void EffectGroupNodeSequenceStep(Guest& g, u32 node, s32 steps, u32 definition) {
  g.Call(guest::objects::routine::TimedNodeUpdateTree, node, static_cast<u32>(steps));
  if (AnyChildActive(g, node)) return;
  const s32 count = TemplateCount(g, definition);
  const bool repeat = (g.At<GroupDefinition>(definition).flags & kGroupRepeat) != 0;
  Range range{false, 0, 0};
  const u32 mode = g.At<GroupDefinition>(definition).play_mode;
  if (mode == kPlayOneRandom) {
    if (repeat) {
      const s32 pick = RandomPick(g, definition, count);
      range = {true, pick, pick};
    }
  } else if (mode == kPlayAll) {
    // With three templates this is 0 to 2; with none it is 0 to -1 and creates nothing.
    if (repeat) range = {true, 0, count - 1};
  } else if (const u32 first = g.At<EffectGroupNode>(node).first_child; first != 0) {
    // With no child left there is no template to follow: the sequence ends.
    const s32 next = static_cast<s32>(static_cast<u32>(s32{g.At<EffectNode>(first).id}) + 1);
    if (next != count) {
      range = {true, next, next};
    } else if (repeat) {
      range = {true, 0, 0};
    }
  }
  // The stop falls after the choice, which reads the old child's id, and before creation, so it
  // acts on the finished round and not on the new children.
  g.CallVirtual(node, kSlotNodeStop, 1u);
  if (!range.any) return;
  EffectNode& n = g.At<EffectNode>(node);
  for (s32 i = range.first; i <= range.last; ++i) {
    const u32 templ = TemplateAt(g, definition, i);
    if (templ == 0) continue;
    const u32 child = g.Call(guest::effects::routine::EffectGroupNodeCreateChild, node, i, templ, 0u);
    if (child == 0) continue;
    // Set for each child made, because the stop came first. If none is made, the state stays as
    // the stop left it.
    n.state = kNodeRunning;
    g.Call(guest::objects::routine::TimedNodeRandomizeTriple, node, definition);
    EnterScalarFloatMode(g.ctx);
    g.CallVirtual(child, kSlotNodeStart, TitleFloat(g, guest::core::title::kFloatZero));
  }
  if (n.state == kNodeRunning) g.Call(guest::objects::routine::TimedNodeUpdateTree, node, 0u);
}
GUEST_FUNCTION(0x82129C78, EffectGroupNodeSequenceStep);

// The counters move on as 32-bit values that wrap.
void EffectGroupNodeUpdate(Guest& g, u32 node, s32 steps) {
  EffectNode& n = g.At<EffectNode>(node);
  const u32 definition = core::ResolveHandle(g, g.At<EffectGroupNode>(node).definition);
  // Without its definition the group cannot go on: it clears the owner's finished words and stops.
  if (definition == 0) {
    EffectOwnerEntry& owner = g.At<EffectOwnerEntry>(n.owner_entry);
    for (auto& word : owner.finished) word = 0;
    g.CallVirtual(node, kSlotNodeStop, 1u);
    return;
  }
  // Adding as unsigned makes the wrap defined in C++. It happens before the dispatch, so the steps
  // below see the new counter, and it also happens in the idle state.
  n.counter = static_cast<s32>(static_cast<u32>(s32{n.counter}) + static_cast<u32>(steps));
  switch (s32{n.state}) {
    case kNodeWaiting:
      g.Call(guest::effects::routine::EffectGroupNodeStartStep, node, steps, definition);
      break;
    case kNodeRunning:
      g.Call(guest::effects::routine::EffectGroupNodeSequenceStep, node, steps, definition);
      break;
    case kNodeFinishing:
      // Both counters advance while finishing: counter keeps the running total, finishing the
      // steps spent in this state.
      n.finishing = static_cast<s32>(static_cast<u32>(s32{n.finishing}) + static_cast<u32>(steps));
      g.Call(guest::render::routine::EffectNodeFinishStep, node, steps);
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x82129EA0, EffectGroupNodeUpdate);

namespace {

// A packet whose children the group cannot follow: the rest of the packet is
// some child's state of unknown length, so nothing more of it is read.
void RejectPacket(u32 node, s32 id, const char* why) {
  GUEST_LOG_ONCE(kWarning, "corvale: effect group {:08X}: replicated state rejected at child {} ({})", node, id, why);
}

}  // namespace

// Children dropped from the packet's mask go first; then each listed child
// is matched, replaced when its kind changed, or created, and reads its own
// state. A listed id that names no child the group has or may create ends
// the packet.
void EffectGroupNodeUnpack(Guest& g, u32 node, u32 stream) {
  // Reads must follow the packet's order: base state, three parameters, child mask, definition
  // reference, then the list of children.
  g.Call(guest::render::routine::EffectNodeUnpackBase, node, stream);
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  const Ptr<core::BitStream> bits(stream);
  for (u32 k = 0; k < 3; ++k) {
    g.Call(guest::core::routine::BitStreamReadFloat, bits, node + u32{offsetof(EffectGroupNode, parameters)} + 4 * k, 1u);
  }
  u32 have = 0;
  core::RingWalk(g, ChildrenHead(node), ChildLinks{}, [&](u32 child) {
    // Returning true keeps the walk going, so every child's bit is collected before any child is
    // deleted.
    have |= IdBit(g.At<EffectNode>(child).id);
    return true;
  });
  g.Call(guest::core::routine::BitStreamReadU32, bits, word, 32, 1u);
  const u32 want = g.Read<u32>(word);
  g.Call(guest::core::routine::BitStreamReadObjectRef, node + u32{offsetof(EffectGroupNode, definition)}, bits);
  const u32 definition = core::ResolveHandle(g, g.At<EffectGroupNode>(node).definition);

  for (s32 id = 0; id < 32; ++id) {
    // With children 0 and 1 present and a mask of 0b0110, child 0 goes, child 1 stays and id 2 may
    // be created.
    if ((have & ~want & IdBit(id)) == 0) continue;
    // Each child is looked up by id instead of being deleted during a ring walk, which would pull
    // the links from under the walk.
    if (const u32 child = FindChild(g, node, id); child != 0) StopAndDelete(g, child);
  }
  // These ids are only allowed to be created; one that the list below does not name stays without
  // a child.
  u32 add = want & ~have;
  // A bit of 1 precedes every entry, and anything else ends the list.
  while (core::ReadRawBit(g, bits) == 1) {
    g.Call(guest::core::routine::BitStreamReadS32, bits, word, 32, 1u);
    const s32 id = g.Read<s32>(word);
    g.Call(guest::core::routine::BitStreamReadS32, bits, word, 32, 1u);
    const u32 kind = g.Read<u32>(word);
    // Must come before the id is used as a mask bit, where 64 would pass for 0.
    if (id < 0 || id >= 32) return RejectPacket(node, id, "id out of range");
    u32 child = FindChild(g, node, id);
    // The state that follows was written for the other kind of node, so the old child cannot read
    // it. Its id is opened for creation again.
    if (child != 0 && g.CallVirtual<u32>(child, kSlotNodeKind) != kind) {
      StopAndDelete(g, child);
      add |= IdBit(id);
      child = 0;
    }
    if (child == 0) {
      if ((add & IdBit(id)) == 0) return RejectPacket(node, id, "no such child");
      // An unresolved definition matters only here; children that already exist can still read
      // their state.
      const u32 templ = definition == 0 ? 0 : TemplateAt(g, definition, id);
      if (templ == 0) return RejectPacket(node, id, "no template");
      child = g.Call(guest::effects::routine::EffectGroupNodeCreateChild, node, id, templ, 0u);
      if (child == 0) return RejectPacket(node, id, "creation failed");
      // Made once: a second listing of the id names this child.
      add &= ~IdBit(id);
    }
    // The child reads from the same stream, so it must consume exactly its own state for the next
    // entry to line up.
    g.CallVirtual(child, kSlotNodeUnpack, stream);
  }
}
GUEST_FUNCTION(0x82129F50, EffectGroupNodeUnpack);

// ---------------------------------------------------------------------------
// Leaf nodes

namespace {

// Whether any listener lies strictly within the radius of the position.
bool ListenerWithin(Guest& g, u32 position, u32 listeners, s32 count, float radius) {
  for (s32 r = 0; r < count; ++r) {
    // Listener 2 has its position at 2 * 64 + 48 = 176 bytes into the array.
    const u32 at = listeners + static_cast<u32>(r) * kListenerStride + kListenerPosition;
    double sum = 0;
    for (u32 k = 0; k < 3; ++k) {
      const double d = SubtractSingle(g.Read<float>(position + 4 * k), g.Read<float>(at + 4 * k));
      // Each step rounds to single precision although the sum is held in a double. The first
      // square is assigned, not added to zero.
      sum = k == 0 ? MultiplySingle(d, d) : AddSingle(sum, MultiplySingle(d, d));
    }
    if (radius > SquareRootSingle(sum)) return true;
  }
  return false;
}

// Besides answering, this scales channel 0 of the copy by the leaf's factor. The returns before
// that line leave the channel alone; the later ones keep the scaling even when the answer is
// false.
bool LeafInRange(Guest& g, u32 node, u32 copy, u32 listeners, s32 count) {
  const EffectNode& n = g.At<EffectNode>(node);
  if (n.parent == 0u || (g.At<EffectNode>(n.parent).flags & kGroupNeedsRange) == 0) return false;
  EnterScalarFloatMode(g.ctx);
  const float radius = n.radius;
  // A zero, negative or NaN radius is out of range, even for effects flagged as always in range.
  if (!(radius > TitleFloat(g, guest::core::title::kFloatZero))) return false;
  if (g.Call(guest::render::routine::GetLeafTemplate, node) == 0) return false;
  const u32 leaf_definition = core::ResolveHandle(g, g.At<EffectLeafNode>(node).definition);
  if (leaf_definition == 0) return false;
  const LeafDefinition& d = g.At<LeafDefinition>(leaf_definition);
  EnterScalarFloatMode(g.ctx);
  be<float>& channel0 = g.At<be<float>>(copy);
  channel0 = static_cast<float>(MultiplySingle(channel0, d.factor));
  const u32 definition = core::ResolveHandle(g, g.At<EffectGroupNode>(n.parent).definition);
  if (definition == 0) return false;
  const EffectOwnerEntry& owner = g.At<EffectOwnerEntry>(n.owner_entry);
  // Either the group's definition or the owner entry can waive the distance test, but not the
  // requirement that the leaf's count be positive.
  const bool always = (g.At<GroupDefinition>(definition).flags & kGroupAlwaysInRange) != 0 || (owner.flags & kEntryAlwaysInRange) != 0;
  if (d.count <= 0) return false;
  if (always) return true;
  return ListenerWithin(g, n.owner_entry + u32{offsetof(EffectOwnerEntry, position)}, listeners, count, radius);
}

}  // namespace

// Works on a copy of the caller's block.
void EffectLeafNodeRangeStep(Guest& g, u32 node, u32 listeners, s32 count, u32 block) {
  GuestFrame frame(g, kLeafBlockSize);
  const u32 copy = frame.Locals();
  for (u32 k = 0; k < kLeafBlockSize; k += 4) g.Write<u32>(copy + k, g.Read<u32>(block + k));
  bool in_range = false;
  // An idle leaf skips modulators and range test; its block goes on as an unchanged copy, and its
  // in-range bit is cleared.
  if (g.At<EffectNode>(node).state != kNodeIdle) {
    g.Call(guest::effects::routine::ApplyTrackModulators, node, listeners, static_cast<u32>(count), copy);
    in_range = LeafInRange(g, node, copy, listeners, count);
  }
  EffectNode& n = g.At<EffectNode>(node);
  // Replaces this one bit and keeps the other flags. It is done before the output call, which
  // receives the node and so can see the new value.
  n.flags = (n.flags & ~kNodeInRange) | (in_range ? kNodeInRange : 0u);
  g.Call(guest::input::routine::ApplyLeafOutput, node, copy);
}
GUEST_FUNCTION(0x8212A1F8, EffectLeafNodeRangeStep);

}  // namespace corvale::guest::effects
