// The interpolation weight of a time inside a key segment, by the key's
// shape, and the step of a playing track cursor to its next key. Every step
// rounds to single precision; the cubic shapes fuse where the title does.
#include "guest/core/title_data.h"
#include "guest/objects/objects_internal.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects {

namespace {

struct ShapeConstants {
  double zero, one, half, a, b;
};

ShapeConstants ReadShapeConstants(const Guest& g) {
  return {g.Read<float>(guest::core::title::kFloatZero), g.Read<float>(guest::core::title::kFloatOne),
          g.Read<float>(guest::core::title::kFloatHalf), g.Read<float>(guest::core::title::kSmoothStepC3), g.Read<float>(guest::core::title::kFloatTwo)};
}

// A - B u, one fused step.
double CubicFactor(const ShapeConstants& k, double u) { return NegativeMultiplySubtractSingle(k.b, u, k.a); }

// w (A - B u) u u + add: products left to right, the last one fused with the
// addition.
double CubicStep(const ShapeConstants& k, double w, double u, double add) {
  const double product = MultiplySingle(MultiplySingle(w, CubicFactor(k, u)), u);
  return MultiplyAddSingle(product, u, add);
}

}  // namespace

// Shapes 1, 3, 4 and 5 are not clamped: times outside the segment
// extrapolate, as the title's callers expect.
float ShapeSegmentParameter(Guest& g, float x, float x0, float x1, s32 shape) {
  EnterScalarFloatMode(g.ctx);
  const ShapeConstants k = ReadShapeConstants(g);
  const double span = SubtractSingle(x1, x0);
  const double t = DivideSingle(SubtractSingle(x, x0), span);
  double v = 0;
  switch (shape) {
    case 1:
      return static_cast<float>(t);
    case 2:
      if (x0 == x1 || x <= x0) return static_cast<float>(k.zero);
      if (x >= x1) return static_cast<float>(k.one);
      return static_cast<float>(MultiplySingle(MultiplySingle(t, t), CubicFactor(k, t)));
    case 3:
      if (t < k.half) {
        const double u = AddSingle(t, k.half);
        const double p = MultiplySubtractSingle(x0, k.a, x1);
        const double hp = MultiplySingle(k.half, p);
        const double w = MultiplySubtractSingle(AddSingle(x0, x1), k.half, hp);
        v = CubicStep(k, w, u, hp);
      } else {
        const double d = SubtractSingle(t, k.half);
        const double p = MultiplySubtractSingle(x1, k.a, x0);
        const double s = MultiplySingle(AddSingle(x0, x1), k.half);
        const double w = MultiplySubtractSingle(p, k.half, s);
        v = CubicStep(k, w, d, s);
      }
      break;
    case 4: {
      const double u = MultiplySingle(t, k.half);
      const double m = MultiplySubtractSingle(x1, k.b, AddSingle(x0, x0));
      // (A - B u) m u u + x0: the cubic factor comes first here.
      const double product = MultiplySingle(MultiplySingle(CubicFactor(k, u), m), u);
      v = MultiplyAddSingle(product, u, x0);
      break;
    }
    case 5: {
      const double u = MultiplySingle(AddSingle(t, k.one), k.half);
      const double p = MultiplySubtractSingle(x0, k.b, x1);
      const double product = MultiplySingle(MultiplySingle(CubicFactor(k, u), SubtractSingle(x1, p)), u);
      v = MultiplyAddSingle(product, u, p);
      break;
    }
    default:
      return static_cast<float>(k.zero);
  }
  return static_cast<float>(DivideSingle(SubtractSingle(v, x0), span));
}
GUEST_FUNCTION(0x820A2258, ShapeSegmentParameter);

u32 TrackCursorAdvanceKey(Guest& g, u32 cursor) {
  EnterScalarFloatMode(g.ctx);
  const u32 key = g.Read<u32>(cursor + kTrackKeyIndex) + 1;
  g.Write<u32>(cursor + kTrackKeyIndex, key);
  g.Write<u32>(cursor + kTrackCopyTarget, g.Read<u32>(cursor + kTrackCopySource));
  const u32 key_record = cursor + kTrackKeys + 8 * key;
  const double key_value = g.Read<float>(key_record);
  const double key_start = g.Read<float>(key_record + 4);
  g.Write<float>(cursor + kTrackKeyTime,
                 static_cast<float>(SubtractSingle(g.Read<float>(cursor + kTrackKeyTime), key_start)));
  const double half = g.Read<float>(guest::core::title::kFloatHalf);
  const double length = g.Read<float>(g.Read<u32>(cursor + kTrackDefinition) + kTrackLengthOffset);
  const double left = length > key_start ? MultiplySingle(SubtractSingle(length, key_start), half)
                                         : static_cast<double>(g.Read<float>(guest::core::title::kFloatZero));
  g.Write<float>(cursor + kTrackTimeLeft, static_cast<float>(left));
  const double base_value = g.Read<float>(cursor + kTrackBaseValue);
  double current = base_value;
  if (g.Read<u8>(cursor + kTrackScaleRemainder) != 0) {
    current = MultiplyAddSingle(SubtractSingle(length, key_value), half, base_value);
  } else if (g.Read<u8>(cursor + kTrackAddRemainder) != 0) {
    current = AddSingle(SubtractSingle(length, key_value), base_value);
  }
  g.Write<float>(cursor + kTrackCurrentValue, static_cast<float>(current));
  g.Write<u32>(cursor + kTrackPending, 0);
  return 1;
}
GUEST_FUNCTION(0x820A2138, TrackCursorAdvanceKey);

}  // namespace corvale::guest::objects
