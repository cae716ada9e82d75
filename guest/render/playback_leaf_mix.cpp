// The positional update of a playback leaf: every emission point of the
// leaf's source is placed against each listener and handed to the channel
// gains, which fill that point's row of the frame's mix matrix; then the
// frame's preset pair is chosen.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using objects::FlaggedEntry;

struct PlaybackLeaf {
  be<u32> vtable;
  be<u32> flags;
  be<u32> entry;
  be<u32> parent;
  u8 pad16[36];
  be<u32> source;  // handle (of the parent group too)
  be<s32> channel_slot;
  u8 pad60[8];
  be<float> near_distance;  // the channel gains' two distances
  be<float> far_distance;
  be<s32> preset_a;  // the preset pair of the last frame
  be<s32> preset_b;
};
GUEST_OFFSET(PlaybackLeaf, entry, 8);
GUEST_OFFSET(PlaybackLeaf, parent, 12);
GUEST_OFFSET(PlaybackLeaf, source, 52);
GUEST_OFFSET(PlaybackLeaf, near_distance, 68);
GUEST_OFFSET(PlaybackLeaf, far_distance, 72);
GUEST_OFFSET(PlaybackLeaf, preset_a, 76);
GUEST_OFFSET(PlaybackLeaf, preset_b, 80);

// What the pending pass hands every root: six mix rows of six levels, the
// category's value and the preset the leaves choose.
inline constexpr u32 kMixRows = 6, kMixLevels = 6;
struct FrameParams {
  be<float> gain;
  u8 pad4[4];
  be<float> category_value;
  be<float> rows[kMixRows][kMixLevels];
  be<s32> no_category_value;
  be<s32> preset_a;
  be<s32> preset_b;
  be<float> preset_value;
  be<u32> changes;
  be<s32> preset_index;
  u8 pad180[4];
};
GUEST_SIZE(FrameParams, 184);
GUEST_OFFSET(FrameParams, category_value, 8);
GUEST_OFFSET(FrameParams, rows, 12);
GUEST_OFFSET(FrameParams, no_category_value, 156);
GUEST_OFFSET(FrameParams, preset_a, 160);
GUEST_OFFSET(FrameParams, preset_value, 168);
GUEST_OFFSET(FrameParams, changes, 172);
GUEST_OFFSET(FrameParams, preset_index, 176);
inline constexpr u32 kPresetChanged = 0x1;

// The preset records the frame's index selects.
inline constexpr u32 kPresetRecords = guest::input::title::kRecordSlotTable, kPresetCount = 4, kPresetSize = 28;

// Of the parent group's source, of the leaf's own source and of the element.
inline constexpr u32 kSourceOptions = 88, kSourceShaping = 132, kSourcePoints = 96;
inline constexpr u32 kNonPositional = 0x2, kRotating = 0x4;
inline constexpr u32 kElementBits = 16, kElementLevels = 20, kElementShaping = 40;
inline constexpr u32 kElementOwnShaping = 0x8;
inline constexpr u16 kEntryNonPositional = 0x0004;
inline constexpr u32 kMatrixTranslation = 48, kListenerMatrixSize = 64;

// The six base levels (c, c, a, b, c, c) from the element's a, b, c.
void StoreBaseLevels(Guest& g, u32 element, u32 table) {
  const u32 a = g.Read<u32>(element + kElementLevels), b = g.Read<u32>(element + kElementLevels + 4);
  const u32 c = g.Read<u32>(element + kElementLevels + 8);
  const u32 levels[kMixLevels] = {c, c, a, b, c, c};
  for (u32 i = 0; i < kMixLevels; ++i) g.Write<u32>(table + 4 * i, levels[i]);
}

// The preset record at the frame's index becomes the frame's preset; a
// pair that differs from the leaf's last marks the frame changed.
void ChoosePreset(Guest& g, u32 leaf, u32 params, u32 snapshot) {
  const s32 index = g.At<FrameParams>(params).preset_index;
  if (index < 0 || static_cast<u32>(index) >= kPresetCount) {
    GUEST_LOG_ONCE(kWarning, "corvale: playback frame preset index {} is outside the {} presets", index, kPresetCount);
    return;
  }
  g.Call(guest::objects::routine::MakeRefSnapshot, kPresetRecords + kPresetSize * static_cast<u32>(index), snapshot);
  const s32 a = g.Read<s32>(snapshot), b = g.Read<s32>(snapshot + 4);
  PlaybackLeaf& l = g.At<PlaybackLeaf>(leaf);
  FrameParams& f = g.At<FrameParams>(params);
  if (a != l.preset_a || b != l.preset_b) {
    f.changes = f.changes | kPresetChanged;
    l.preset_a = a;
    l.preset_b = b;
  }
  f.preset_a = a;
  f.preset_b = b;
  f.preset_value = g.Read<float>(snapshot + 8);
}

}  // namespace

// (leaf, listener count, listener matrices, frame parameters): row k of the
// mix matrix takes the gains of emission point k for every listener. A
// non-positional leaf (its group's source says so, or its entry) passes the
// point as it is, once; a positional one places it by the entry's matrix, or,
// rotating, on a circle round the entry's position turned toward each
// listener, and sees it from each listener's axes.
void PlaybackLeafApplyFrameParams(Guest& g, u32 leaf, s32 listeners, u32 matrices, u32 params) {
  const u32 parent = g.At<PlaybackLeaf>(leaf).parent;
  const u32 group_source = parent == 0 ? 0 : core::ResolveHandle(g, g.At<PlaybackLeaf>(parent).source);
  const u32 own_source = core::ResolveHandle(g, g.At<PlaybackLeaf>(leaf).source);
  const u32 element = g.Call(routine::GetLeafTemplate, leaf);
  if (group_source == 0 || own_source == 0 || element == 0) return;
  const u32 entry = g.At<PlaybackLeaf>(leaf).entry;
  const u32 options = g.Read<u32>(group_source + kSourceOptions);
  const bool positional = (options & kNonPositional) == 0 && (g.At<FlaggedEntry>(entry).flags & kEntryNonPositional) == 0;
  const bool rotating = positional && (options & kRotating) != 0;
  const s32 passes = positional ? listeners : 1;
  const s32 shaping = (g.Read<u32>(element + kElementBits) & kElementOwnShaping) != 0
                          ? g.Read<s32>(element + kElementShaping)
                          : g.Read<s32>(group_source + kSourceShaping);
  const float zero = math::Constant(g, guest::core::title::kFloatZero);

  GuestFrame frame(g, 112);
  const u32 point = frame.Locals(), local = point + 16, toward = point + 32, sine = point + 48, cosine = point + 52;
  const u32 levels = point + 64, snapshot = point + 96;
  StoreBaseLevels(g, element, levels);

  const u32 matrix = entry + u32{offsetof(FlaggedEntry, matrix)};
  const Vec128 centre = rotating ? math::Load(g, matrix + kMatrixTranslation) : Vec128{};
  // The mix matrix holds six rows on the caller's stack: points past the
  // sixth are left out.
  s32 points = g.Read<s32>(own_source + kSourcePoints);
  if (points > static_cast<s32>(kMixRows)) {
    GUEST_LOG_ONCE(kWarning, "corvale: playback source {:08X} has {} emission points; the mix matrix takes {}",
                   own_source, points, kMixRows);
    points = kMixRows;
  }
  for (s32 k = 0; k < points; ++k) {
    const u32 row = params + u32{offsetof(FrameParams, rows)} + 4 * kMixLevels * static_cast<u32>(k);
    g.Call(routine::EntryControllerGetVectorParam, leaf, k, point);
    Vec128 p = math::Load(g, point);
    float radius = zero, offset = zero;
    if (positional && !rotating) {
      Vec128 placed = math::MulAdd(g, math::Permute(g, p, guest::math::SplatControlB[0]), math::Load(g, matrix),
                                   math::Load(g, matrix + kMatrixTranslation));
      placed = math::MulAdd(g, math::Permute(g, p, guest::math::SplatControlB[1]), math::Load(g, matrix + 16), placed);
      p = math::MulAdd(g, math::Permute(g, p, guest::math::SplatControlB[2]), math::Load(g, matrix + 32), placed);
    } else if (rotating) {
      radius = std::sqrt(math::Dot3(g, p, p));
      if (radius != zero) offset = g.Call(guest::math::routine::HeadingFromDirection, point);
    }
    math::Scalar(g);
    for (u32 i = 0; i < kMixLevels; ++i) g.Write<float>(row + 4 * i, zero);
    for (s32 i = 0; i < passes; ++i) {
      Vec128 seen = p;
      if (positional) {
        const u32 listener = matrices + kListenerMatrixSize * static_cast<u32>(i);
        const Vec128 at = math::Load(g, listener + kMatrixTranslation);
        Vec128 q = p;
        if (rotating) {
          // The rotated point is a position in the world like a placed one:
          // it is seen from the listener's axes below.
          math::Store(g, toward, math::Sub(g, centre, at));
          math::Scalar(g);
          const float theta = g.Call(guest::math::routine::HeadingFromDirection, toward) + offset;
          math::Scalar(g);
          g.Call(guest::math::routine::SinCos, theta, sine, cosine);
          math::Scalar(g);
          // The w lanes, which nothing reads, are given zero here and below.
          const Vec128 turn = math::Floats(-g.Read<float>(sine), g.Read<float>(cosine), zero, zero);
          q = math::MulAdd(g, math::Splat(radius), turn, centre);
        }
        const Vec128 d = math::Sub(g, q, at);
        const float x = math::Dot3(g, d, math::Load(g, listener));
        const float y = math::Dot3(g, d, math::Load(g, listener + 16));
        const float z = math::Dot3(g, d, math::Load(g, listener + 32));
        seen = math::Floats(x, y, z, zero);
      }
      math::Store(g, local, seen);
      math::Scalar(g);
      const PlaybackLeaf& l = g.At<PlaybackLeaf>(leaf);
      // The gain routine reads the registers its own contract names (r4
      // position, r7 row, r8 base levels, r9 curve, f1 and f2 the
      // distances), not the argument order of its other description; r9
      // is set by hand, past the eight arguments a call passes.
      g.ctx.r9.s64 = shaping;
      g.CallAt(AddressOf(routine::PanSixLevels), leaf, local, 0u, 0u, row, levels, l.near_distance.value(),
               l.far_distance.value());
    }
  }
  math::Scalar(g);
  if (g.At<FrameParams>(params).category_value > zero) ChoosePreset(g, leaf, params, snapshot);
}
GUEST_FUNCTION(0x820BDED0, PlaybackLeafApplyFrameParams);

}  // namespace corvale::guest::render
