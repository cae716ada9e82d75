// Sized tracked elements: the size read from the definition's float sources
// and merged into the box, the box widened around measured content with the
// definition's margins, the size kept at the snapshot, the two events
// forwarded to a linked element, the sized loads of the two definition
// levels, and the clip panel's box around its width and height. Sums and products are single precision, rounded at every step.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

// Byte offsets into an element's guest memory. The box is two four-float vectors, minimum at +48
// and maximum at +64, lanes in x, y, z, w order; width runs along x and height along z.
constexpr u32 kDefinition = 12, kFlags = 24, kBoxMin = 48, kBoxMax = 64;
constexpr u32 kWidth = 304, kHeight = 308, kCommittedWidth = 312, kCommittedHeight = 316;
constexpr u32 kContent = 320, kValueLink = 324, kMeasurer = 328, kLinked = 332;
// Definition levels: the size selectors, the measuring flag, the owned
// member and the four margins.
constexpr u32 kWidthSelector = 192, kHeightSelector = 196, kMeasureFlags = 208, kMember = 212;
constexpr u32 kMarginMinX = 220, kMarginMinZ = 224, kMarginMaxX = 228, kMarginMaxZ = 232;
constexpr u32 kMeasureSlot = 20, kEventSlotA = 25, kEventSlotB = 26, kForwardingAllowed = 0x20;

float F(Guest& g, u32 at) { return g.Read<float>(at); }

void Store(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x), g.Write<float>(at + 4, y), g.Write<float>(at + 8, z), g.Write<float>(at + 12, w);
}

// The box [V XOR mask, V] (the mask flips the signs of the minimum).
void SymmetricBox(Guest& g, u32 box, u32 v) {
  for (u32 i = 0; i < 16; i += 4) {
    g.Write<u32>(box + i, g.Read<u32>(v + i) ^ g.Read<u32>(guest::script::title::kSizedBoxSignMask + i));
    g.Write<u32>(box + 16 + i, g.Read<u32>(v + i));
  }
}

// Both helpers keep `a` on a tie or a NaN, since the comparison is then false; the callers pass
// the stored bound as `a`.
float Smaller(float a, float b) { return b < a ? b : a; }
float Larger(float a, float b) { return b > a ? b : a; }

}  // namespace

// Without a definition there are no selectors, so size and box are left alone. A width or height
// marked fixed is not read again but still counts in the box below.
void UpdateElementSize(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const u32 flags = g.Read<u32>(element + kFlags);
  // The kind is also passed where the value array goes: a kind 0 selector
  // then has no array to read and takes F0.
  if ((flags & kElementWidthFixed) == 0) {
    const u32 c = static_cast<u32>(g.Call(guest::script::routine::FloatLevelIndex, F(g, definition + kWidthSelector)));
    g.Write<float>(element + kWidth, g.Call(routine::TrackedElementReadFloatSource, element, c, 0u, c, 0u));
  }
  if ((flags & kElementHeightFixed) == 0) {
    const u32 c = static_cast<u32>(g.Call(guest::script::routine::FloatLevelIndex, F(g, definition + kHeightSelector)));
    g.Write<float>(element + kHeight, g.Call(routine::TrackedElementReadFloatSource, element, c, 1u, c, 0u));
  }
  const float k = F(g, title::kFloatHalf), zero = F(g, title::kFloatZero);
  GuestFrame frame(g, 48);
  const u32 v = frame.Locals(), box = v + 16;
  // Half the size goes on x and z: width 100 and height 40 give (50, 0, 20, 0), a flat box centred
  // on the element's origin.
  Store(g, v, F(g, element + kWidth) * k, zero * k, F(g, element + kHeight) * k, zero * k);
  SymmetricBox(g, box, v);
  // A union never shrinks the box: a width that drops from 100 to 60 leaves x at -50 to 50 unless
  // the box was emptied beforehand.
  g.Call(guest::math::routine::BoxUnion, element + kBoxMin, box);
}

// The base snapshot comes first; the size is then copied as raw words, so the committed pair has
// exactly the live bits.
void CommitSizedSnapshot(Guest& g, u32 element) {
  g.Call(routine::TrackedElementCommitSnapshot, element);
  g.Write<u32>(element + kCommittedWidth, g.Read<u32>(element + kWidth));
  g.Write<u32>(element + kCommittedHeight, g.Read<u32>(element + kHeight));
}

// The block is opened before the element level loads, so that level is read inside it. The
// selectors traced afterwards are the ones UpdateElementSize turns into kinds.
void SizeDefinitionLoadSized(Guest& g, u32 definition, u32 stream) {
  SizedBlock block(g, stream, 10);
  g.Call(routine::ElementDefinitionLoadSized, definition, stream);
  block.Trace(g.Read<u32>(definition + kWidthSelector));
  block.Trace(g.Read<u32>(definition + kHeightSelector));
}

void PaddedDefinitionLoadSized(Guest& g, u32 definition, u32 stream) {
  SizedBlock block(g, stream, 3);
  g.Call(routine::SizeDefinitionLoadSized, definition, stream);
  block.Trace(g.Read<u32>(definition + kMeasureFlags));
  const u32 member = g.Read<u32>(definition + kMember);
  // A member word with its low bit set is not handed on as an address; 0 goes in its place.
  g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), (member & 1) == 0 ? member : 0u);
}

// Takes the box extent, asks the measurer for the wanted size, moves each side by half the
// difference, then adds the margins and merges. With x from -50 to 50 and a measured 120, h is 10
// and the candidate runs from -60 to 60; margins of 5 make it -65 to 65.
void FitElementBoxToContent(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const float zero = F(g, title::kFloatZero), k = F(g, title::kFloatHalf);
  const bool empty = ElementBoxEmpty(g, element);
  // The extent, maximum - minimum (zero for an empty box).
  float e[3] = {zero, zero, zero};
  if (!empty) {
    for (u32 i = 0; i < 3; ++i) e[i] = F(g, element + kBoxMax + 4 * i) - F(g, element + kBoxMin + 4 * i);
  }
  GuestFrame frame(g, 64);
  const u32 pair = frame.Locals(), result = pair + 8, h_vector = pair + 16, candidate = pair + 32;
  const u32 measurer = guest::core::ResolveHandle(g, g.Read<u32>(element + kMeasurer));
  float ax = zero, ay = zero;
  if (measurer != 0) {
    g.Write<float>(pair, e[0]);
    g.Write<float>(pair + 4, e[2]);
    // The result starts at zero, so a measurer that writes nothing counts as zero size, not as
    // leftover frame bytes.
    g.Write<float>(result, zero);
    g.Write<float>(result + 4, zero);
    g.CallVirtual(measurer, kMeasureSlot, pair, element + kContent, g.Read<u32>(definition + kMeasureFlags) & 1, result);
    ax = F(g, result), ay = F(g, result + 4);
  }
  // Without a measurer ax and ay stay zero, so a box with content folds to its centre: x from 0 to
  // 100 gives h = -50 and lo = hi = 50. The merge at the end then widens it only where a margin
  // exceeds half the extent.
  const float h[3] = {k * (ax - e[0]), k * (zero - e[1]), k * (ay - e[2])};
  float lo[3], hi[3];
  if (empty && measurer != 0) {
    // An empty box has no centre to grow from, so the measured size is centred on the origin: 80
    // by 30 gives x from -40 to 40 and z from -15 to 15.
    Store(g, h_vector, h[0], h[1], h[2], zero);
    SymmetricBox(g, candidate, h_vector);
    for (u32 i = 0; i < 3; ++i) lo[i] = F(g, candidate + 4 * i), hi[i] = F(g, candidate + 16 + 4 * i);
  } else if (empty) {
    for (u32 i = 0; i < 3; ++i) lo[i] = F(g, title::kBoxEmptyMin), hi[i] = F(g, title::kBoxHigh);
  } else {
    for (u32 i = 0; i < 3; ++i) {
      lo[i] = F(g, element + kBoxMin + 4 * i) - h[i];
      hi[i] = F(g, element + kBoxMax + 4 * i) + h[i];
    }
  }
  const float min_x = lo[0] - F(g, definition + kMarginMinX), min_z = lo[2] - F(g, definition + kMarginMinZ);
  const float max_x = hi[0] + F(g, definition + kMarginMaxX), max_z = hi[2] + F(g, definition + kMarginMaxZ);
  const u32 box_min = element + kBoxMin, box_max = element + kBoxMax;
  // An empty box is overwritten on x, y and z. Otherwise only x and z are merged, and y keeps its
  // old bounds.
  if (empty) {
    g.Write<float>(box_min, min_x), g.Write<float>(box_min + 4, lo[1]), g.Write<float>(box_min + 8, min_z);
    g.Write<float>(box_max, max_x), g.Write<float>(box_max + 4, hi[1]), g.Write<float>(box_max + 8, max_z);
    return;
  }
  g.Write<float>(box_min, Smaller(F(g, box_min), min_x));
  g.Write<float>(box_min + 8, Smaller(F(g, box_min + 8), min_z));
  g.Write<float>(box_max, Larger(F(g, box_max), max_x));
  g.Write<float>(box_max + 8, Larger(F(g, box_max + 8), max_z));
}

// The element's own handler goes first, and a nonzero answer ends the event there. What is
// forwarded is not `argument` but a float parameter built from the linked value.
u32 ForwardEventA(Guest& g, u32 element, u32 argument) {
  if (g.Call(routine::TrackedElementRaiseEventA, element, argument) != 0) return 1;
  const u32 link = g.Read<u32>(element + kValueLink);
  // A link word that is zero or odd is not followed, and the value is then 0.
  const u32 value = link != 0 && (link & 1) == 0 ? g.Read<u32>(link + 20) : 0;
  const u32 linked = g.Read<u32>(element + kLinked);
  if (linked == 0 || (g.Read<u32>(linked + kFlags) & kForwardingAllowed) == 0) return 0;
  GuestFrame frame(g, sizeof(FloatParamRecord) + 32);
  const u32 params = frame.Locals(), vectors = params + sizeof(FloatParamRecord);
  // The word is taken as signed before it becomes a float, so 0xFFFFFFFF is sent as -1.
  InitElementFloatParams(g, params, vectors, static_cast<float>(static_cast<s32>(value)));
  return g.CallVirtual<u32>(linked, kEventSlotA, params) != 0 ? 1 : 0;
}

u32 ForwardEventB(Guest& g, u32 element, u32 argument) {
  if (g.Call(routine::TrackedElementRaiseEventB, element, argument) != 0) return 1;
  const u32 linked = g.Read<u32>(element + kLinked);
  if (linked == 0 || (g.Read<u32>(linked + kFlags) & kForwardingAllowed) == 0) return 0;
  // Here the original argument goes on, and the linked element's answer is returned as it is,
  // where ForwardEventA reduces it to 0 or 1.
  return g.CallVirtual<u32>(linked, kEventSlotB, argument);
}

void ClipPanelElementExtendBox(Guest& g, u32 element) {
  // On this element +312 and +316 are the size the box is built from, not the committed copies
  // that CommitSizedSnapshot writes at those offsets.
  constexpr u32 kPanelWidth = 312, kPanelHeight = 316;
  const float k = F(g, title::kFloatHalf);
  GuestFrame frame(g, 48);
  const u32 half = frame.Locals(), box = half + 16;
  Store(g, half, F(g, element + kPanelWidth) * k, F(g, title::kFloatZero) * k, F(g, element + kPanelHeight) * k,
        F(g, title::kFloatZero) * k);
  SymmetricBox(g, box, half);
  g.Call(guest::math::routine::BoxUnion, element + kBoxMin, box);
}

GUEST_FUNCTION(0x8217FC38, ClipPanelElementExtendBox);
GUEST_FUNCTION(0x821A7DF0, UpdateElementSize);
GUEST_FUNCTION(0x821A7EF0, CommitSizedSnapshot);
GUEST_FUNCTION(0x821A7D88, SizeDefinitionLoadSized);
GUEST_FUNCTION(0x821A7F30, PaddedDefinitionLoadSized);
GUEST_FUNCTION(0x821A7560, FitElementBoxToContent);
GUEST_FUNCTION(0x821A7FB0, ForwardEventA);
GUEST_FUNCTION(0x821A80A8, ForwardEventB);

}  // namespace corvale::guest::script::elements
