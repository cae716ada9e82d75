#pragma once

// The records of keyframed tracks, their players, the fade node and the
// effect node tree, as the title lays them out.

#include "guest/core/ring.h"
#include "guest/kit/kit.h"

namespace corvale::guest::effects {

// ---------------------------------------------------------------------------
// Keyframed tracks

// The key timeline that float and colour tracks share; the key search reads
// it (guest/input's FindKeySpan).
struct KeyTimeline {
  be<u32> vtable;
  u8 pad4[4];
  be<u32> times;         // counted array of f32 key times, ascending
  be<u32> modes;         // counted array of u8: the mode of the segment that starts at each key
  be<u32> loop_regions;  // counted array of 12-byte loop regions
  u8 looping;
  u8 pad21[3];
};
GUEST_SIZE(KeyTimeline, 24);
GUEST_OFFSET(KeyTimeline, times, 8);
GUEST_OFFSET(KeyTimeline, modes, 12);
GUEST_OFFSET(KeyTimeline, loop_regions, 16);
GUEST_OFFSET(KeyTimeline, looping, 20);

// A float track (f32 per key) or a colour track (packed u32 per key).
struct KeyedTrack {
  KeyTimeline timeline;
  be<u32> values;  // counted array, one element per key
};
GUEST_SIZE(KeyedTrack, 28);
GUEST_OFFSET(KeyedTrack, values, 24);

// A track object holds its track at +88.
inline constexpr u32 kTrackInObject = 88;

// Plays a float track over time.
struct FloatTrackPlayer {
  be<s32> time;  // time-step units
  be<float> speed;
  be<float> scale;
  u8 looping;
  u8 pad13[3];
  be<float> fallback;  // without a track object, unscaled
  be<u32> track_object;
};
GUEST_SIZE(FloatTrackPlayer, 24);
GUEST_OFFSET(FloatTrackPlayer, looping, 12);
GUEST_OFFSET(FloatTrackPlayer, fallback, 16);
GUEST_OFFSET(FloatTrackPlayer, track_object, 20);

// Plays a colour track over time.
struct ColorTrackPlayer {
  be<s32> time;
  be<float> speed;
  u8 looping;
  u8 pad9[3];
  be<u32> fallback;
  be<u32> track_object;
};
GUEST_SIZE(ColorTrackPlayer, 20);
GUEST_OFFSET(ColorTrackPlayer, looping, 8);
GUEST_OFFSET(ColorTrackPlayer, fallback, 12);
GUEST_OFFSET(ColorTrackPlayer, track_object, 16);

// A spatial node that blends two value players, two colour players and ramps
// a level.
struct FadeNode {
  u8 pad0[224];
  be<u32> ring_previous;
  be<u32> ring_next;
  u8 pad232[12];
  be<u32> owner;
  u8 pad248[172];
  ColorTrackPlayer colour_p;
  ColorTrackPlayer colour_q;
  FloatTrackPlayer value_a;
  FloatTrackPlayer value_b;
  be<s32> colour_fade;  // duration; 0 = no fade running
  be<s32> value_fade;
  be<float> colour_blend;
  be<float> value_blend;
  be<float> value;
  be<u32> colour;
  be<float> level;
  be<float> level_rate;
  be<s32> level_ramp;  // duration; 0 = no ramp running
};
GUEST_SIZE(FadeNode, 544);
GUEST_OFFSET(FadeNode, ring_previous, 224);
GUEST_OFFSET(FadeNode, owner, 244);
GUEST_OFFSET(FadeNode, colour_p, 420);
GUEST_OFFSET(FadeNode, colour_q, 440);
GUEST_OFFSET(FadeNode, value_a, 460);
GUEST_OFFSET(FadeNode, value_b, 484);
GUEST_OFFSET(FadeNode, colour_fade, 508);
GUEST_OFFSET(FadeNode, colour_blend, 516);
GUEST_OFFSET(FadeNode, value, 524);
GUEST_OFFSET(FadeNode, colour, 528);
GUEST_OFFSET(FadeNode, level, 532);
GUEST_OFFSET(FadeNode, level_ramp, 540);

// ---------------------------------------------------------------------------
// The effect node tree

inline constexpr s32 kNodeIdle = 0;
inline constexpr s32 kNodeWaiting = 1;
inline constexpr s32 kNodeRunning = 2;
inline constexpr s32 kNodeFinishing = 3;

// Virtual slots of effect nodes.
inline constexpr u32 kSlotNodeDelete = 0;  // (1 = free)
inline constexpr u32 kSlotNodeKind = 1;    // () -> u32
inline constexpr u32 kSlotNodeStart = 3;   // (f1 start time in seconds)
inline constexpr u32 kSlotNodeStop = 4;    // (1)
inline constexpr u32 kSlotNodeUnpack = 9;  // (bit stream)
inline constexpr u32 kSlotNodeApply = 10;  // (two caller words, channels)

inline constexpr u32 kNodeInRange = 0x1;  // flags bit of a leaf node

struct EffectNode {
  be<u32> vtable;
  be<u32> flags;
  be<u32> owner_entry;
  be<u32> parent;  // the group node, or 0
  be<s32> state;
  be<s32> delay;  // steps
  be<s32> counter;
  be<s32> start_step;
  be<s32> finishing;
  be<s32> id;  // the index of the node's template in its parent's list
  be<float> radius;
  be<u32> previous;  // in the parent's ring of children
  be<u32> next;
};
GUEST_SIZE(EffectNode, 52);
GUEST_OFFSET(EffectNode, owner_entry, 8);
GUEST_OFFSET(EffectNode, state, 16);
GUEST_OFFSET(EffectNode, counter, 24);
GUEST_OFFSET(EffectNode, finishing, 32);
GUEST_OFFSET(EffectNode, id, 36);
GUEST_OFFSET(EffectNode, radius, 40);
GUEST_OFFSET(EffectNode, previous, 44);
GUEST_OFFSET(EffectNode, next, 48);

// The links of a group's ring of children.
using EffectChildLinks = core::FieldLinks<&EffectNode::next, &EffectNode::previous>;

struct EffectGroupNode {
  EffectNode base;
  be<u32> definition;   // handle of the group definition
  be<u32> first_child;  // ring head, 0 when empty
  be<float> parameters[3];
};
GUEST_SIZE(EffectGroupNode, 72);
GUEST_OFFSET(EffectGroupNode, definition, 52);
GUEST_OFFSET(EffectGroupNode, first_child, 56);
GUEST_OFFSET(EffectGroupNode, parameters, 60);

inline constexpr u32 kGroupNeedsRange = 0x1;  // flags of a group node: its leaves test the listeners

struct EffectLeafNode {
  EffectNode base;
  be<u32> definition;  // handle of the leaf's definition
  be<s32> voice_slot;  // -1 = none
  u8 pad60[24];
};
GUEST_SIZE(EffectLeafNode, 84);
GUEST_OFFSET(EffectLeafNode, definition, 52);

// Group definition flags and play modes.
inline constexpr u32 kGroupRandomizeParameters = 0x80000000;
inline constexpr u32 kGroupAlwaysInRange = 0x2;
inline constexpr u32 kGroupAvoidRepeat = 0x10;
inline constexpr u32 kGroupRepeat = 0x1;
inline constexpr u32 kPlayOneRandom = 1;
inline constexpr u32 kPlayAll = 2;

struct GroupDefinition {
  u8 pad0[88];
  be<u32> flags;
  u8 pad92[4];
  be<u32> templates;  // counted array of template pointers (null entries skipped)
  u8 pad100[4];
  be<u32> play_mode;
  u8 pad108[8];
  be<u32> links;  // counted array of modulator link pointers
  u8 pad120[16];
  be<s32> last_pick;
};
GUEST_OFFSET(GroupDefinition, flags, 88);
GUEST_OFFSET(GroupDefinition, templates, 96);
GUEST_OFFSET(GroupDefinition, play_mode, 104);
GUEST_OFFSET(GroupDefinition, links, 116);
GUEST_OFFSET(GroupDefinition, last_pick, 136);

// The raw count word before a counted array's data (as the group code reads
// its template and link arrays); a null array counts 0.
inline s32 RawArrayCount(const Guest& g, u32 array) { return array == 0 ? 0 : g.Read<s32>(array - 4); }

// Template `index` of a group definition; 0 for a null entry and for an
// index the (loaded) template array does not hold.
inline u32 TemplateAt(const Guest& g, u32 definition, s32 index) {
  const u32 templates = g.At<GroupDefinition>(definition).templates;
  if (index < 0 || index >= RawArrayCount(g, templates)) return 0;
  return g.Read<u32>(templates + 4 * static_cast<u32>(index));
}

// A group template (Class774) or a leaf template (Class773).
struct EffectTemplate {
  u8 pad0[8];
  be<s32> delay;
  be<u32> target;  // handle of what it instantiates
};
GUEST_OFFSET(EffectTemplate, delay, 8);
GUEST_OFFSET(EffectTemplate, target, 12);

// The leaf's definition object.
struct LeafDefinition {
  u8 pad0[96];
  be<s32> count;
  be<float> factor;  // for channel 0
};
GUEST_OFFSET(LeafDefinition, count, 96);
GUEST_OFFSET(LeafDefinition, factor, 100);

struct ModulatorLink {
  u8 pad0[8];
  be<u32> modulator;  // handle
  be<u32> mask;       // bit n enables the link for node id n
};
GUEST_OFFSET(ModulatorLink, modulator, 8);
GUEST_OFFSET(ModulatorLink, mask, 12);

// Modulator flags, inputs and channels.
inline constexpr u32 kModulatorFirstBank = 0x1;
inline constexpr u32 kModulatorFinishing = 0x2;
inline constexpr u32 kModulatorUnbounded = 0x4;
inline constexpr u32 kInputVariable = 0;
inline constexpr u32 kInputCounter = 1;
inline constexpr u32 kInputParentParameter = 2;

struct Modulator {
  u8 pad0[88];
  be<u32> flags;
  be<u32> input;
  be<u32> output;  // channel 0..2; also the parent parameter index of input 2
  be<u32> variable;
  be<u32> curve;  // handle of the curve object (its float track at +88)
};
GUEST_OFFSET(Modulator, flags, 88);
GUEST_OFFSET(Modulator, input, 92);
GUEST_OFFSET(Modulator, output, 96);
GUEST_OFFSET(Modulator, variable, 100);
GUEST_OFFSET(Modulator, curve, 104);

// The owner entry of an effect node (a flagged entry).
struct EffectOwnerEntry {
  u8 pad0[8];
  be<u16> flags;
  u8 pad10[54];
  be<float> position[4];
  be<float> first_bank[20];   // variable k at +80 + 4k
  be<float> second_bank[31];  // variable k at +160 + 4k
  be<u32> finished[3];        // cleared when a group's definition is gone
};
GUEST_OFFSET(EffectOwnerEntry, flags, 8);
GUEST_OFFSET(EffectOwnerEntry, position, 64);
GUEST_OFFSET(EffectOwnerEntry, first_bank, 80);
GUEST_OFFSET(EffectOwnerEntry, second_bank, 160);
GUEST_OFFSET(EffectOwnerEntry, finished, 284);

inline constexpr u16 kEntryAlwaysInRange = 0x4;
inline constexpr u32 kEntryEffectStarted = 0x200;

// A listener record of the leaf range step: 64 bytes, position at +48.
inline constexpr u32 kListenerStride = 64;
inline constexpr u32 kListenerPosition = 48;
inline constexpr u32 kLeafBlockSize = 184;

}  // namespace corvale::guest::effects
