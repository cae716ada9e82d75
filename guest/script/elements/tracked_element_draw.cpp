// Drawing tracked elements: the draw overrides of four element classes, each
// drawing its children through the visibility pass: a linked target fitted
// to the committed box, a clip panel that restricts and offsets its children,
// a linked target with a parameter pair, and an element that draws an
// attached host's root tree after its own children; and the draw virtual of
// a sheet frame.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/platform/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kDefinition = 12, kSnapshot = 192;
constexpr u32 kMatrixBytes = 64, kRowBytes = 16;
constexpr u32 kTargetDrawSlot = 19;
// The clip block of the frame record (x, y, width, height as s32 words).
constexpr u32 kClipBlock = 18216, kClipBlockBytes = 16;
// The committed box copy (+272/+288) lies 224 bytes past the live box
// (+48/+64), so the live-box test reads it from element + 224.
constexpr u32 kCommittedBoxShift = 224;

float F(Guest& g, u32 at) { return g.Read<float>(at); }

void CopyBytes(Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

s32 TruncateToS32(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }

// The target's draw virtual: (frame record, view, matrix, first pointer,
// second pointer, byte, mode, opacity). The opacity, the one float, goes in
// f1 beside the eight register words.
void CallTargetDraw(Guest& g, u32 target, u32 frame_record, u32 view, u32 matrix, u32 first, u32 second, u8 byte,
                    u32 mode, float opacity) {
  g.ctx.f[1] = static_cast<double>(opacity);
  g.CallVirtual(target, kTargetDrawSlot, frame_record, view, matrix, first, second, byte, mode);
}

}  // namespace

// The centre of the fitted box is one fused multiply-add per lane (a single
// rounding of min + extent * KH).
void BoxTargetElementDraw(Guest& g, u32 element, u32 frame_record, u32 view, u32 matrix, float opacity) {
  constexpr u32 kBoxMin = 272, kTarget = 332, kModeWord = 208;
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition != 0 && !ElementBoxEmpty(g, element + kCommittedBoxShift)) {
    GuestFrame frame(g, 32);
    const u32 extent = frame.Locals(), size = extent + 16, centre = size + 8;
    g.Call(guest::script::routine::GetBoxExtent, extent, element + kSnapshot);
    const double half = F(g, title::kFloatHalf);
    const float ex = F(g, extent), ez = F(g, extent + 8);
    g.Write<float>(size, ex), g.Write<float>(size + 4, ez);
    g.Write<float>(centre, static_cast<float>(MultiplyAdd(ex, half, F(g, element + kBoxMin))));
    g.Write<float>(centre + 4, static_cast<float>(MultiplyAdd(ez, half, F(g, element + kBoxMin + 8))));
    if (const u32 target = guest::core::ResolveHandle(g, g.Read<u32>(element + kTarget))) {
      const u32 mode = 2 + (g.Read<u32>(definition + kModeWord) & 1);
      CallTargetDraw(g, target, frame_record, view, matrix, size, centre, 1, mode, opacity);
    }
  }
  g.Call(guest::script::routine::CullChildren, element, frame_record, view, matrix, opacity);
}

// The panel's centre is its position under the current matrix (row 3, lanes
// x and z), which is in the clip block's units; the clip block is put back as
// it was before the children drew.
void ClipPanelElementDraw(Guest& g, u32 element, u32 frame_record, u32 view, u32 matrix, float opacity) {
  constexpr u32 kWidth = 312, kHeight = 316, kOffsetX = 328, kOffsetZ = 332;
  constexpr u32 kTranslation = 3 * kRowBytes;
  GuestFrame frame(g, 2 * kClipBlockBytes + kMatrixBytes);
  const u32 kept = frame.Locals(), block = kept + kClipBlockBytes, children = block + kClipBlockBytes;
  CopyBytes(g, kept, frame_record + kClipBlock, kClipBlockBytes);
  const float half = F(g, title::kFloatHalf);
  const float w = F(g, element + kWidth), h = F(g, element + kHeight);
  const float cx = F(g, matrix + kTranslation), cy = F(g, matrix + kTranslation + 8);
  g.Write<s32>(block, TruncateToS32(cx - w * half));
  g.Write<s32>(block + 4, TruncateToS32(cy - h * half));
  g.Write<s32>(block + 8, TruncateToS32(w));
  g.Write<s32>(block + 12, TruncateToS32(h));
  g.Call(guest::platform::routine::ApplyB, frame_record, block, u8{0});

  CopyBytes(g, children, matrix, kTranslation);
  const float add[3] = {F(g, element + kOffsetX), F(g, title::kFloatZero), F(g, element + kOffsetZ)};
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<float>(children + kTranslation + 4 * lane, F(g, matrix + kTranslation + 4 * lane) + add[lane]);
  }
  g.Write<u32>(children + kTranslation + 12, g.Read<u32>(matrix + kTranslation + 12));
  g.Call(guest::script::routine::CullChildren, element, frame_record, view, children, opacity);
  g.Call(guest::platform::routine::ApplyB, frame_record, kept, u8{0});
}

void LinkedTargetElementDraw(Guest& g, u32 element, u32 frame_record, u32 view, u32 matrix, float opacity) {
  constexpr u32 kTarget = 308, kPair = 320, kModeWord = 192;
  const u32 target = guest::core::ResolveHandle(g, g.Read<u32>(element + kTarget));
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition != 0 && target != 0) {
    const u32 w = g.Read<u32>(definition + kModeWord);
    CallTargetDraw(g, target, frame_record, view, matrix, element + kPair, 0, static_cast<u8>(w >> 1), w & 3, opacity);
  }
  g.Call(guest::script::routine::CullChildren, element, frame_record, view, matrix, opacity);
}

void AttachedRootElementDraw(Guest& g, u32 element, u32 frame_record, u32 view, u32 matrix, float opacity) {
  constexpr u32 kAttachedHost = 304, kRootElement = 112;
  g.Call(guest::script::routine::CullChildren, element, frame_record, view, matrix, opacity);
  if (const u32 host = g.Read<u32>(element + kAttachedHost)) {
    g.Call(guest::script::routine::CullChild, host + kRootElement, frame_record, view, matrix, opacity);
  }
}

// The frame's draw record first, then the children with the same arguments.
void SheetFrameElementDraw(Guest& g, u32 element, u32 frame_record, u32 view, u32 matrix, float opacity) {
  g.Call(routine::SheetFrameElementDrawFrame, element, frame_record, view, matrix, opacity);
  g.Call(guest::script::routine::CullChildren, element, frame_record, view, matrix, opacity);
}

GUEST_FUNCTION(0x8217E8C0, BoxTargetElementDraw);
GUEST_FUNCTION(0x8217FAD8, ClipPanelElementDraw);
GUEST_FUNCTION(0x8217FCB8, LinkedTargetElementDraw);
GUEST_FUNCTION(0x82180CC0, AttachedRootElementDraw);
GUEST_FUNCTION(0x821AA628, SheetFrameElementDraw);

}  // namespace corvale::guest::script::elements
