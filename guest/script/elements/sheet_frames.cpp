// Sheet frames: the element that draws the frame of a sheet object that its
// index selects, and the fitting element that measures a sheet's frames in
// order of preference, keeps the first that fits its limits and scales the
// result down (and, when its definition asks, to one scale).
//
// Both fill a draw record, let the element adjust it through its slot 37 and
// submit it for the frame object; the submit writes the measured extents
// back into the record.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kDefinition = 12;
constexpr u32 kDefinitionModeWord = 192, kDefinitionKindByte = 194, kDefinitionModeByte = 211;
constexpr u32 kSheetFlags = 88, kSheetFrames = 92, kSheetFrameValues = 96, kSheetWord = 120;
constexpr u32 kSlotAdjustRecord = 37;

// The draw record: what the fills and the read-back use of it.
constexpr u32 kRecordBytes = 176;
constexpr u32 kFlags = 0, kTarget = 4, kKind = 8, kSource = 12, kWord16 = 16, kWidthLimit = 20;
constexpr u32 kWordAddresses = 24, kScaledExtents = 44, kExtentLimits = 52, kExtents = 60;
constexpr u32 kLayoutValues = 72, kMatrix = 80, kValue = 144, kScales = 148, kSheetValue = 156, kTag = 160;
constexpr u16 kRecordTag = 42;

constexpr u32 kFlagMode1 = 0x1, kFlagDrawBit1 = 0x2, kFlagSheet = 0x4, kFlagMode2 = 0x8, kFlagMeasure = 0x10,
              kFlagDrawBit0 = 0x20;

float F(Guest& g, u32 at) { return g.Read<float>(at); }

void CopyWords(Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// The live sheet object of `handle`, or 0.
u32 LiveSheet(Guest& g, u32 handle) { return guest::core::ResolveHandle(g, handle); }

u32 FrameCount(Guest& g, u32 sheet) { return CountedArrayCount(g, g.Read<u32>(sheet + kSheetFrames)); }

// The live object of frame handle i of the sheet, or 0.
u32 FrameObject(Guest& g, u32 sheet, u32 i) {
  return guest::core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(sheet + kSheetFrames) + 4 * i));
}

// The flags every record of an element takes from its definition's mode
// byte, its draw flags and its sheet.
u32 RecordFlags(Guest& g, u32 definition, u16 draw_flags, u32 sheet) {
  const u8 mode = g.Read<u8>(definition + kDefinitionModeByte);
  u32 flags = 0;
  if (mode == 1) flags |= kFlagMode1;
  if (draw_flags & 2) flags |= kFlagDrawBit1;
  if (g.Read<u32>(sheet + kSheetFlags) & 1) flags |= kFlagSheet;
  if (mode == 2) flags |= kFlagMode2;
  if (draw_flags & 1) flags |= kFlagDrawBit0;
  return flags;
}

// The adjust slot, then the submit for the frame object: the text element
// draw, which hands the frame object to the text block draw as its font and
// the record as its style (the style's measurement is what comes back).
void AdjustAndSubmit(Guest& g, u32 element, u32 frame_object, u32 a, u32 b, u32 record) {
  g.CallVirtual(element, kSlotAdjustRecord, record);
  g.Call(guest::script::routine::DrawWithLocalContext, frame_object, a, b, record);
}

}  // namespace

// (element, a, b, matrix, value): the frame the index +402 selects in the
// sheet of handle +404, drawn with the element's record fields. The smaller
// of each extent and its limit (the extent when they are unordered) goes in
// +52/+56, scaled by the title's depth factor in +44/+48.
void SheetFrameElementDrawFrame(Guest& g, u32 element, u32 a, u32 b, u32 matrix, float value) {
  constexpr u32 kDrawFlags = 400, kFrameIndex = 402, kSheetHandle = 404, kTextBlock = 400, kWordBlock = 420;
  constexpr u32 kSnapshotFlags = 192, kSources = 432, kWord = 448, kLimits = 452, kWidth = 460;
  constexpr u32 kScaleValues = 468, kMeasured = 476, kMeasuredValues = 488;
  const u32 sheet = LiveSheet(g, g.Read<u32>(element + kSheetHandle));
  if (sheet == 0) return;
  const u32 index = g.Read<u8>(element + kFrameIndex);
  if (index >= FrameCount(g, sheet)) return;
  const u32 frame_object = FrameObject(g, sheet, index);
  if (frame_object == 0) return;
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;

  const float width = F(g, element + kMeasured), height = F(g, element + kMeasured + 4);
  const float width_limit = F(g, element + kLimits), height_limit = F(g, element + kLimits + 4);
  const float e1 = width_limit < width ? width_limit : width;
  const float e2 = height_limit < height ? height_limit : height;
  const float k = F(g, title::kDepthBias1);
  const float scaled1 = e1 * k, scaled2 = e2 * k;

  const u32 target = g.Call(guest::script::model::routine::TextRefGetText, element + kTextBlock);
  GuestFrame frame(g, kRecordBytes);
  const u32 record = frame.Locals();
  g.Call(guest::script::routine::InitMatrixParamRecord, record);

  g.Write<u32>(record + kFlags,
               g.Read<u32>(record + kFlags) | RecordFlags(g, definition, g.Read<u16>(element + kDrawFlags), sheet));
  g.Write<u32>(record + kTarget, target);
  g.Write<u32>(record + kKind, g.Read<u8>(definition + kDefinitionKindByte));
  const u32 f = g.Read<u32>(element + kSnapshotFlags);
  const u32 source = (f & 0x4) == 0 ? 4 : (f & 0x20) != 0 ? 12 : (f & 0x80) != 0 ? 8 : 0;
  g.Write<u32>(record + kSource, g.Read<u32>(element + kSources + source));
  g.Write<u32>(record + kWord16, g.Read<u32>(element + kWord));
  g.Write<u32>(record + kWidthLimit, g.Read<u32>(element + kWidth));
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(record + kWordAddresses + 4 * i, element + kWordBlock + 4 * i);
  g.Write<float>(record + kScaledExtents, scaled1);
  g.Write<float>(record + kScaledExtents + 4, scaled2);
  g.Write<float>(record + kExtentLimits, e1);
  g.Write<float>(record + kExtentLimits + 4, e2);
  CopyWords(g, record + kExtents, element + kMeasured, 12);  // the extents and the word +484
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(record + kLayoutValues + 2 * i, g.Read<u16>(element + kMeasuredValues + 2 * i));
  CopyWords(g, record + kMatrix, matrix, 64);
  g.Write<float>(record + kValue, value);
  CopyWords(g, record + kScales, element + kScaleValues, 8);
  g.Write<u32>(record + kSheetValue, g.Read<u32>(sheet + kSheetWord));
  g.Write<u16>(record + kTag, kRecordTag);
  AdjustAndSubmit(g, element, frame_object, a, b, record);
}
GUEST_FUNCTION(0x821AA340, SheetFrameElementDrawFrame);

// (element): the sheet's frames measured in turn until one fits the limits
// +364/+368 (a limit equal to the title's zero is none); the last one
// measured stays. Each scaling step is rounded to single precision.
void FittingSheetElementFitFrames(Guest& g, u32 element) {
  constexpr u32 kDrawFlags = 304, kChosen = 306, kSheetHandle = 308, kWordBlock = 324;
  constexpr u32 kLimits = 364, kScaleBlock = 372, kMeasuredBlock = 380, kLayoutBlockWord = 388;
  constexpr u32 kLayoutBlockValues = 392;
  const float zero = F(g, title::kFloatZero), one = F(g, title::kFloatOne);
  g.Write<float>(element + kScaleBlock, one);
  g.Write<float>(element + kScaleBlock + 4, one);
  g.Write<float>(element + kMeasuredBlock, zero);
  g.Write<float>(element + kMeasuredBlock + 4, zero);
  g.Write<u32>(element + kLayoutBlockWord, 0);
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(element + kLayoutBlockValues + 2 * i, 0);

  const u32 sheet = LiveSheet(g, g.Read<u32>(element + kSheetHandle));
  if (sheet == 0) return;
  const u32 count = FrameCount(g, sheet);
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (count == 0 || definition == 0) return;
  const u32 flags = kFlagMeasure | RecordFlags(g, definition, g.Read<u16>(element + kDrawFlags), sheet);
  const u32 target = g.Call(guest::script::routine::GetTargetPointerOrDefault, element);
  const u32 values = g.Read<u32>(sheet + kSheetFrameValues);
  const bool per_frame_second = (g.Read<u16>(definition + kDefinitionModeWord) & 0x2) != 0;
  const float width_limit = F(g, element + kLimits), height_limit = F(g, element + kLimits + 4);

  GuestFrame frame(g, kRecordBytes);
  const u32 record = frame.Locals();
  for (u32 i = 0; i < count; ++i) {
    const u32 frame_object = FrameObject(g, sheet, i);
    if (frame_object == 0) continue;
    g.Call(guest::script::routine::InitMatrixParamRecord, record);
    g.Write<u32>(record + kFlags, flags);
    g.Write<u32>(record + kTarget, target);
    g.Write<u32>(record + kKind, g.Read<u8>(definition + kDefinitionKindByte));
    g.Write<float>(record + kWidthLimit, width_limit);
    for (u32 w = 0; w < 3; ++w) g.Write<u32>(record + kWordAddresses + 4 * w, element + kWordBlock + 4 * w);
    // The second value is frame i's when the definition asks for one per
    // frame, else the first frame's.
    g.Write<u32>(record + kScales, g.Read<u32>(values + 4 * i));
    g.Write<u32>(record + kScales + 4, g.Read<u32>(values + (per_frame_second ? 4 * i : 0)));
    g.Write<u32>(record + kSheetValue, g.Read<u32>(sheet + kSheetWord));
    g.Write<u16>(record + kTag, kRecordTag);
    AdjustAndSubmit(g, element, frame_object, 0, 0, record);

    CopyWords(g, element + kMeasuredBlock, record + kExtents, 12);
    for (u32 v = 0; v < 4; ++v) g.Write<u16>(element + kLayoutBlockValues + 2 * v, g.Read<u16>(record + kLayoutValues + 2 * v));
    CopyWords(g, element + kScaleBlock, record + kScales, 8);
    g.Write<u8>(element + kChosen, static_cast<u8>(i));
    const bool too_wide = width_limit != zero && F(g, record + kExtents) > width_limit;
    const bool too_high = height_limit != zero && F(g, record + kExtents + 4) > height_limit;
    if (!too_wide && !too_high) break;
  }

  // Shrinking: the extent becomes the limit and keeps its ratio to its scale.
  if (g.Read<u8>(definition + kDefinitionModeByte) == 0) {
    for (u32 axis = 0; axis < 2; ++axis) {
      const float limit = axis == 0 ? width_limit : height_limit;
      const u32 scale_at = element + kScaleBlock + 4 * axis, extent_at = element + kMeasuredBlock + 4 * axis;
      const float scale = F(g, scale_at), extent = F(g, extent_at);
      if (!(limit > zero) || !(extent > limit)) continue;
      const float factor = limit / extent;
      const float new_scale = scale * factor;
      const float ratio = extent / scale;
      g.Write<float>(scale_at, new_scale);
      g.Write<float>(extent_at, new_scale * ratio);
    }
  }

  // One scale: the smaller of the two, the other axis's extent following it.
  if ((g.Read<u16>(definition + kDefinitionModeWord) & 0x200) != 0) {
    const float sx = F(g, element + kScaleBlock), sy = F(g, element + kScaleBlock + 4);
    if (sx != sy) {
      const u32 larger = sy > sx ? 1 : 0;
      const float kept = larger == 1 ? sx : sy, old = larger == 1 ? sy : sx;
      const float factor = kept / old;
      const u32 extent_at = element + kMeasuredBlock + 4 * larger;
      g.Write<float>(element + kScaleBlock + 4 * larger, kept);
      g.Write<float>(extent_at, F(g, extent_at) * factor);
    }
  }
}
GUEST_FUNCTION(0x821A9F70, FittingSheetElementFitFrames);

}  // namespace corvale::guest::script::elements
