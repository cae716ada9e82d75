// Bounding boxes of BaseClassA objects: the box +48/+64 rebuilt from the
// object's own extents and its children's boxes placed by their transforms,
// children rebuilt first when the object asks for it; and the two own-bounds
// extensions that add a box of half extents around the origin.
#include <bit>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kFlags = 24, kBoxMin = 48, kBoxMax = 64;
constexpr u32 kCanRebuild = 0x2, kRebuildChildren = 0x1000, kClearedAfterRebuild = 0x800, kClearedAlways = 0x200;
constexpr u32 kSlotBeforeBounds = 30, kSlotAfterBounds = 31;

// Children deeper than this are not rebuilt (logged).
constexpr u32 kMaxDepth = 256;

void ClearFlags(Guest& g, u32 object, u32 bits) { g.Write<u32>(object + kFlags, g.Read<u32>(object + kFlags) & ~bits); }

void ResetToEmpty(Guest& g, u32 object) {
  const u32 low = g.Read<u32>(title::kBoxEmptyMin), high = g.Read<u32>(title::kBoxHigh);
  for (u32 i = 0; i < 12; i += 4) {
    g.Write<u32>(object + kBoxMin + i, low);
    g.Write<u32>(object + kBoxMax + i, high);
  }
}

void UpdateBoundsAt(Guest& g, u32 object, bool rebuild, u32 depth) {
  ResetToEmpty(g, object);
  if ((g.Read<u32>(object + kFlags) & kCanRebuild) != 0 && rebuild) {
    g.CallVirtual(object, kSlotBeforeBounds);
    if ((g.Read<u32>(object + kFlags) & kRebuildChildren) != 0) {
      if (depth + 1 >= kMaxDepth) {
        GUEST_LOG_ONCE(kWarning, "corvale: an element tree deeper than {} has its bounds rebuilt only down to that depth",
                       kMaxDepth);
      } else {
        ForEachBaseClassAChild(g, object, [&](u32 child) { UpdateBoundsAt(g, child, true, depth + 1); });
      }
      ClearFlags(g, object, kRebuildChildren);
    }
    BaseClassAComputeOwnBounds(g, object);
    GuestFrame frame(g, 96);
    const u32 transform = frame.Locals(), placed = frame.Locals() + 64;
    ForEachBaseClassAChild(g, object, [&](u32 child) {
      // The child's local matrix without its extra translation.
      g.Call(routine::TrackedElementComputeLocalMatrix, transform, child, u8{0});
      g.Call(guest::math::routine::TransformBox, placed, child + kBoxMin, transform);
      g.Call(guest::math::routine::BoxUnion, object + kBoxMin, placed);
    });
    ClearFlags(g, object, kClearedAfterRebuild);
    g.CallVirtual(object, kSlotAfterBounds);
    BaseClassABoundsChanged(g, object);
  }
  ClearFlags(g, object, kClearedAlways);
}

// Unites the box (-h, +h), h = (x, the neutral float, z) times the title's
// extent scale, into the object's box. The w lanes are 0.
void UniteHalfExtents(Guest& g, u32 object, float x, float z) {
  const float scale = g.Read<float>(title::kFloatHalf);
  const float h[4] = {x * scale, g.Read<float>(title::kFloatZero) * scale, z * scale, 0.0f};
  GuestFrame frame(g, 32);
  const u32 box = frame.Locals();
  for (u32 i = 0; i < 4; ++i) {
    // Negation flips the sign bit, as the title's sign mask does (a NaN
    // keeps its payload).
    g.Write<u32>(box + 4 * i, std::bit_cast<u32>(h[i]) ^ 0x80000000u);
    g.Write<float>(box + 16 + 4 * i, h[i]);
  }
  g.Call(guest::math::routine::BoxUnion, object + kBoxMin, box);
}

// max as the guest's compare-and-select gives it: b when a < b, else a.
float Larger(float a, float b) { return a < b ? b : a; }

}  // namespace

// The bound records' refresh rebuilds a root element's box through it,
// always with the flag set (the flag is the argument's low byte).
void BaseClassAUpdateBounds(Guest& g, u32 object, u32 rebuild) { UpdateBoundsAt(g, object, (rebuild & 0xFF) != 0, 0); }
GUEST_FUNCTION(0x821D5F78, BaseClassAUpdateBounds);

// The parent's step is the sized element's: its size read from its
// definition and that box merged in.
void AddHalfExtentBounds(Guest& g, u32 object) {
  g.Call(routine::UpdateElementSize, object);
  if (g.Read<u32>(object + 12) == 0) return;
  UniteHalfExtents(g, object, g.Read<float>(object + 320), g.Read<float>(object + 324));
}
// The element bounds' update runs it first, as its base part's box from the
// half extents (its own box from -v to v then follows).
GUEST_FUNCTION(0x821D56A0, AddHalfExtentBounds);

// The text's parent step is the sheet frame fit: it measures the text that
// the holder's reference gives into the layout block (+372..+398), whose
// measured size +380/+384 the box then takes where it is the larger.
void TextRefHolderAddTextBounds(Guest& g, u32 object) {
  g.Call(routine::FittingSheetElementFitFrames, object);
  UniteHalfExtents(g, object, Larger(g.Read<float>(object + 356), g.Read<float>(object + 380)),
                   Larger(g.Read<float>(object + 360), g.Read<float>(object + 384)));
}

// Least forms of the element classes' own bounds steps: their extents and
// change notices are not translated yet.
void BaseClassAComputeOwnBounds(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: an element's own bounds step is a least form; it adds nothing");
}
void BaseClassABoundsChanged(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: an element's bounds change step is a least form; nothing is told");
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(BaseClassAComputeOwnBounds, "asked for by the element record helpers' bounds update, which calls it by name between the children's rebuild and their union (slots 30 and 31 around it by number); the unary element classes name BaseClassA::ComputeOwnBounds (object), adding the object's own extents to its box, and BaseClassA::ComputeOwnBoundsBase, the form the half-extent bounds run first, but give neither an address nor a body for either; searched by name, by the box +48/+64 and by the classes' own forms, each bound and reached only through its class table: UpdateElementSize 0x821A7DF0, ElementBoundsBase::Update 0x821D56A0 (the half-extent bounds), ElementBounds::Update 0x8220BE18, FitElementBoxToContent 0x821A7560, ClipPanelElement::ExtendBox 0x8217FC38 and the text bounds (no address); the step would reach them through the object's class table, but no description numbers that slot: the tracked element's slots named are 0, 9, 17, 19, 25, 26, 32 and 34, ElementBounds::Update's row says a virtual without the slot its neighbours' rows give, the bounds update leaves what slots 30 and 31 do to the title image, and none of the own-bounds forms is said to sit at either; a guessed slot would run another virtual of every element, so the step adds nothing and no element's own extents reach its box");
GUEST_HOST_LEAST_FORM(BaseClassABoundsChanged, "asked for by the element record helpers' bounds update, after slot 31 of a rebuilt object; the unary element classes name BaseClassA::BoundsChanged (object), the step after a rebuild, but give neither its address nor its body; searched by name, by the update's flag bits 0x200/0x800/0x1000 (whose reader, Class8CCAB06D's bounds update, starts the rebuild rather than follows it), and by the tracked element's routines over the rebuilt box that are bound and called by nothing: the pivot update 0x82181AA8 (the pivot from the box by the pivot mode +40) and the children's layout 0x821AAC98 (both axes of the anchored layout, then the marks cleared): their own parts name no caller (the layout's names only a driver of its axis step, which the children's layout is), and no line says that either, or both in some order, follows a rebuild, while each moves placements that the box just built was made from; also compared the snapshot commit 0x82181FD0 (run by its own callers), the subtree marker 0x8216BEA8 (sets 0x500 or 0x2D00, which the layout reads) and the render objects' bounds changes: none is said to follow a rebuild");

}  // namespace corvale::guest::script::elements
