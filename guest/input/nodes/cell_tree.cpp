// The cell-tree model draw: a walk over a binary tree of cells with an
// explicit stack, plane and rejection tests per cell, and the entry pass
// that submits each surviving entry's models.
#include <smmintrin.h>

#include <bitset>
#include <cstring>
#include <optional>

#include "guest/input/nodes/model_common.h"
#include "guest/kit/varargs.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/world/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::nodes {

namespace {

using detail::Resolve;
using detail::ResolveAt;

constexpr u32 kBounds = 16, kPosition = 64, kScale = 100, kFlags = 104, kDefinition = 240, kOwnStamps = 264,
              kRangeStamps = 268, kEntryStamps = 272;
constexpr u32 kInside = 0x7F, kRejected = 0x80000;
constexpr u32 kStackSize = 256;
constexpr u32 kCellHasFirst = 0x80000000u, kCellHasSecond = 0x40000000u, kCellWhole = 0x20000000u;

struct StackEntry {
  u32 cell, parent, mask, word;
};

float FloatArgument(const PPCContext& c, u32 fpr) { return static_cast<float>(c.f[fpr]); }

void LogStackFull() {
  GUEST_LOG_ONCE(kWarning, "corvale: a cell tree is deeper than the walk's 256 entries; the deeper cells are not drawn");
}

// Four big-endian floats of guest memory as host lanes and back.
__m128 LoadLanes(const Guest& g, u32 at) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_castsi128_ps(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g.Host(at))), swap));
}
void StoreLanes(const Guest& g, u32 at, __m128 v) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g.Host(at)), _mm_shuffle_epi8(_mm_castps_si128(v), swap));
}

// Scales the 32-byte box at `from` by the scale lanes into `to` (one
// single-precision product per component).
void ScaleBox(const Guest& g, u32 to, u32 from, __m128 scale) {
  StoreLanes(g, to, _mm_mul_ps(LoadLanes(g, from), scale));
  StoreLanes(g, to + 16, _mm_mul_ps(LoadLanes(g, from + 16), scale));
}

// Copies the 32-byte box at `from` to `to` word by word in ascending order
// (a block copy where the two do not overlap, which moves the same bytes).
void CopyBox(const Guest& g, u32 to, u32 from) {
  if (to - from >= 32 && from - to >= 32) {
    std::memcpy(g.Host(to), g.Host(from), 32);
    return;
  }
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(to + 4 * i, g.Read<u32>(from + 4 * i));
}

// The entry pass through its guest address: eight words, three stacked
// words (model-list owner, whole-range byte, scale vector address) in the
// outgoing area of the caller's frame, then the distance and the
// submissions' scale. The stacked words are written before every call, as a
// callee may reuse its caller's argument area.
inline void CallEntryPass(Guest& g, const u32 (&words)[8], u32 owner, u32 whole, u32 scale_vector, float distance,
                          float scale) {
  const u32 args = g.ctx.r1.u32 + kParameterSaveOffset + 8 * 8 + 4;
  g.Write<u32>(args, owner);
  g.Write<u32>(args + 8, whole);
  g.Write<u32>(args + 16, scale_vector);
  detail::CallWithWordsAndFloats(g, AddressOf(guest::input::routine::CellTreeDrawCellEntries), words, distance, scale);
}

}  // namespace

// (node, context, viewer, stamp, unused word, plane set, mask, rejection
// word; f1 the scale).
void CellTreeNodeDraw(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 node = ctx.r3.u32, context = ctx.r4.u32, viewer = ctx.r5.u32, stamp = ctx.r6.u32;
  const u32 planes_in = ctx.r8.u32, mask_in = ctx.r9.u32, word_in = ctx.r10.u32;
  const float scale = FloatArgument(ctx, 1);
  const u32 def = g.Read<u32>(node + kDefinition);
  if (def == 0) return;
  const u32 tree = ResolveAt(g, def + 88);
  if (tree == 0 || g.Read<u32>(tree + 88) == 0) return;
  g.Write<u32>(guest::input::title::kCellDrawCounter, g.Read<u32>(guest::input::title::kCellDrawCounter) + 1);
  const float distance = g.Call(guest::render::routine::EvaluateMatrixCase, viewer, node + kPosition);
  GuestFrame frame(g, 512);
  const u32 planes = frame.Locals();
  u32 mask = mask_in, word = word_in;
  if ((g.Read<u16>(node + kFlags) & 0x8) == 0) {
    g.Call(guest::render::routine::TransformSixVec3, planes, planes_in, node + kBounds);
  } else {
    g.Call(guest::render::routine::TransformSixVec3, planes, node + 16, viewer + 288);
    mask = kInside;
    word = 0xFFFF;
  }
  detail::CallWithWordsAndFloats(g, AddressOf(guest::input::routine::CellTreeWalkCells), {node, context, viewer, stamp, planes, mask, word, 0}, distance,
                                 scale);
}
GUEST_FUNCTION(0x8211C428, CellTreeNodeDraw);

// (node, context, viewer, stamp, plane set, mask, rejection word; f1 the
// distance, f2 the scale).
void CellTreeWalkCells(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 node = ctx.r3.u32, context = ctx.r4.u32, viewer = ctx.r5.u32, stamp = ctx.r6.u32;
  const u32 planes = ctx.r7.u32, mask_in = ctx.r8.u32, word_in = ctx.r9.u32;
  const float distance = FloatArgument(ctx, 1), scale = FloatArgument(ctx, 2);
  const u32 def = g.Read<u32>(node + kDefinition);
  const float hide = g.Read<float>(def + 104);
  if (hide != detail::TitleFloat(g, guest::core::title::kFloatZero) && (g.Read<u32>(viewer) & 0x10) == 0 &&
      hide > distance) {
    return;
  }
  const u32 owner = ResolveAt(g, def + 92);
  const u32 tree = ResolveAt(g, def + 88);
  if (tree == 0) return;
  const u32 cells = g.Read<u32>(tree + 400), cell_bounds = g.Read<u32>(tree + 404);
  const u32 own_stamps = g.Read<u32>(g.Read<u32>(node + kOwnStamps));
  const u32 range_stamps = g.Read<u32>(g.Read<u32>(node + kRangeStamps));
  const bool unscaled = g.Read<float>(node + kScale) == detail::TitleFloat(g, guest::core::title::kFloatOne);

  GuestFrame frame(g, 64);
  const u32 scale_vector = frame.Locals(), box = scale_vector + 16, block = tree + 400;

  // Each cell is entered at most once per walk, so child links that lead
  // back into the tree end; the stack keeps its 256 entries.
  std::bitset<0x10001> entered;
  StackEntry stack[kStackSize];
  u32 top = 0;
  stack[top++] = {0, 0xFFFFFFFFu, mask_in, word_in};
  entered[0] = true;
  const auto push = [&](u32 cell, u32 parent, u32 mask, u32 word) {
    if (entered[cell]) return;
    if (top == kStackSize) {
      LogStackFull();
      return;
    }
    entered[cell] = true;
    stack[top++] = {cell, parent, mask, word};
  };
  while (top != 0) {
    const StackEntry e = stack[--top];
    const u32 c = e.cell;
    u32 mask = e.mask;
    g.Call(guest::render::routine::AxisMaskScaleVector, node + kBounds, scale_vector);
    if (unscaled) {
      CopyBox(g, box, cell_bounds + 32 * c);
    } else {
      ScaleBox(g, box, cell_bounds + 32 * c, LoadLanes(g, scale_vector));
    }
    if (mask != kInside) {
      mask = g.Call(guest::math::routine::BoxVsPlanes, planes, box, mask);
      if (mask == 0) continue;
    }
    const u32 word = g.Call(guest::world::routine::TestBoxVisibility, context, box, node + kBounds, e.word);
    if (word == kRejected) continue;
    const u32 record = cells + 8 * c;
    const u32 count = g.Read<u16>(record + 2);
    const u32 flags = g.Read<u32>(record + 4);
    const u32 range_at = range_stamps + 4 * c, own_at = own_stamps + 4 * c;
    // The pass to run and the cell stamp it leaves, written after it.
    enum class Pass { kNone, kOwnEntries, kWholeRange } pass = Pass::kNone;
    u32 pass_mask = mask;
    std::optional<u32> leave_stamp_at;
    if (g.Read<u32>(range_at) == stamp) {
      if ((flags & kCellWhole) != 0) {
        pass = Pass::kWholeRange;
      } else if (g.Read<u32>(own_at) == stamp && count != 0) {
        pass = Pass::kOwnEntries;
      }
    } else if (g.Read<u32>(own_at) == stamp) {
      if (count != 0) pass = Pass::kOwnEntries;
    } else if ((flags & kCellWhole) != 0 && mask == kInside) {
      pass = Pass::kWholeRange;
      pass_mask = kInside;
      leave_stamp_at = range_at;
    } else if (count != 0) {
      pass = Pass::kOwnEntries;
      leave_stamp_at = own_at;
    }
    if (pass != Pass::kNone) {
      CallEntryPass(g, {node, context, stamp, planes, pass_mask, word, c, block}, owner,
                    pass == Pass::kWholeRange ? 1 : 0, scale_vector, distance, scale);
      if (leave_stamp_at) g.Write<u32>(*leave_stamp_at, stamp);
    }
    // A whole range stands for the cell's subtree.
    if (pass == Pass::kWholeRange) continue;
    const u32 first = flags & 0xFFFF;
    if ((flags & kCellHasFirst) != 0) push(first, c, mask, word);
    if ((flags & kCellHasSecond) != 0) push((flags & kCellHasFirst) != 0 ? first + 1 : first, c, mask, word);
  }
}
GUEST_FUNCTION(0x8211BF88, CellTreeWalkCells);

// (node, context, stamp, plane set, mask, rejection word, cell, the tree's
// pointer block; stacked: model-list owner, whole-range byte, scale vector;
// f1 the distance, f2 the submissions' scale).
void CellTreeDrawCellEntries(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 node = ctx.r3.u32, context = ctx.r4.u32, stamp = ctx.r5.u32, planes = ctx.r6.u32, mask = ctx.r7.u32,
            word = ctx.r8.u32, cell = ctx.r9.u32, block = ctx.r10.u32;
  const u32 args = ctx.r1.u32 + kParameterSaveOffset + 8 * 8 + 4;
  const u32 owner = g.Read<u32>(args), whole = g.Read<u32>(args + 8) & 0xFF, scale_vector = g.Read<u32>(args + 16);
  const float distance = FloatArgument(ctx, 1), scale = FloatArgument(ctx, 2);
  const u32 cells = g.Read<u32>(block), entry_flags = g.Read<u32>(block + 8), entry_bounds = g.Read<u32>(block + 12);
  const u32 first = g.Read<u16>(cells + 8 * cell), count = g.Read<u16>(cells + 8 * cell + 2);
  const u32 entry_stamps = g.Read<u32>(node + kEntryStamps);
  const u32 models = owner != 0 ? g.Read<u32>(owner + 88) : 0;
  GuestFrame frame(g, detail::kStackedArgumentRoom + 32);
  const u32 box = frame.Locals() + detail::kStackedArgumentRoom;
  const __m128 scale_lanes = LoadLanes(g, scale_vector);
  const u32 key_base = (whole != 0 ? 0x80000000u : 0) | (cell << 16);
  for (u32 position = 0; position < count; ++position) {
    const u32 e = first + position;
    if (g.Read<u32>(entry_stamps + 4 * e) == stamp) continue;
    const u16 flags = g.Read<u16>(entry_flags + 2 * e);
    if (whole == 0 && (flags & 0x8000) == 0) continue;
    ScaleBox(g, box, entry_bounds + 32 * e, scale_lanes);
    if (mask != kInside && g.Call(guest::math::routine::BoxVsPlanes, planes, box, mask) == 0) continue;
    if (g.Call(guest::world::routine::TestBoxVisibility, context, box, node + kBounds, word) == kRejected) continue;
    g.Write<u32>(entry_stamps + 4 * e, stamp);
    const u32 index = flags & 0x7FFF;
    if (index >= core::CountedArrayCount(g, models)) continue;
    const u32 model_object = Resolve(g, g.Read<u32>(models + 4 * index));
    if (model_object == 0) continue;
    const u32 key = key_base | position;
    const auto submit = [&](u32 object) {
      const u32 draw_flags = g.Read<u8>(object + 108) != 0 ? 0x1000 : 0;
      detail::SubmitInCurrentFrame(g, context, object, 0, 1, g.Read<u16>(object + offsetof(ModelDefinition, pass_mask)), draw_flags,
                                   node, key, 0, distance, scale);
    };
    submit(model_object);
    const u32 own = g.Read<u32>(model_object + 88);
    for (u32 i = 0; i < core::CountedArrayCount(g, own); ++i) {
      if (const u32 extra = Resolve(g, g.Read<u32>(own + 4 * i)); extra != 0) submit(extra);
    }
  }
}
GUEST_FUNCTION(0x8211BC88, CellTreeDrawCellEntries);

}  // namespace corvale::guest::input::nodes
