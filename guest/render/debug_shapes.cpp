// The two debug shapes the marker list builds: a box under a matrix and a
// segment under a matrix, the transformed shapes with two vectors and with
// a segment. Each is built under the base table first, then its own.
#include "guest/kit/least_forms.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/title_data.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

struct DebugShape {
  be<u32> table;
  u8 pad0[12];
  be<u32> word;
  u8 pad1[12];
  be<u32> matrix[16];
  be<u32> colour;
  be<s32> minus_one;
  be<u32> scale;  // the title's 0x820019A8 float
  be<u32> zero;   // the title's zero float
  be<u32> first[4];   // box: minimum; segment: origin
  be<u32> second[4];  // box: maximum; segment: direction
  be<u32> length;     // segment
  u8 pad2[12];
  be<u32> segment_colour;
};
GUEST_OFFSET(DebugShape, word, 16);
GUEST_OFFSET(DebugShape, matrix, 32);
GUEST_OFFSET(DebugShape, colour, 96);
GUEST_OFFSET(DebugShape, scale, 104);
GUEST_OFFSET(DebugShape, first, 112);
GUEST_OFFSET(DebugShape, second, 128);
GUEST_OFFSET(DebugShape, length, 144);
GUEST_OFFSET(DebugShape, segment_colour, 160);

namespace {
void Common(Guest& g, DebugShape& s, u32 matrix, u32 colour, u32 word) {
  s.table = guest::core::title::kRootVtable_820029B4;
  s.word = word;
  for (u32 i = 0; i < 16; ++i) s.matrix[i] = g.Read<u32>(matrix + 4 * i);
  s.colour = colour;
  s.minus_one = -1;
  s.scale = g.Read<u32>(guest::core::title::kSmoothStepC3);
  s.zero = g.Read<u32>(guest::core::title::kFloatZero);
}
}  // namespace

// (shape, {min, max}, matrix, colour, word)
void DebugBoxShapeConstruct(Guest& g, u32 shape, u32 box, u32 matrix, u32 colour, u32 word) {
  DebugShape& s = g.At(Ptr<DebugShape>(shape));
  Common(g, s, matrix, colour, word);
  s.table = title::kTwoVectorShapeVtable;
  for (u32 i = 0; i < 4; ++i) {
    s.first[i] = g.Read<u32>(box + 4 * i);
    s.second[i] = g.Read<u32>(box + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820BA408, DebugBoxShapeConstruct);

// (shape, {origin, direction, length}, colour, matrix, colour, word)
void DebugSegmentShapeConstruct(Guest& g, u32 shape, u32 ray, u32 segment_colour, u32 matrix, u32 colour, u32 word) {
  DebugShape& s = g.At(Ptr<DebugShape>(shape));
  Common(g, s, matrix, colour, word);
  s.table = title::kSegmentShapeVtable;
  for (u32 i = 0; i < 4; ++i) {
    s.first[i] = g.Read<u32>(ray + 4 * i);
    s.second[i] = g.Read<u32>(ray + 16 + 4 * i);
  }
  s.length = g.Read<u32>(ray + 32);
  s.segment_colour = segment_colour;
}
GUEST_FUNCTION(0x820BA528, DebugSegmentShapeConstruct);

namespace {
// The copy of a shape: the base part under the base table first, then the
// derived table and its vectors; the segment form also its length and
// colour.
void CopyShape(Guest& g, u32 shape, u32 source, u32 table, bool segment) {
  DebugShape& s = g.At(Ptr<DebugShape>(shape));
  const DebugShape& from = g.At(Ptr<DebugShape>(source));
  s.table = guest::core::title::kRootVtable_820029B4;
  s.word = from.word;
  for (u32 i = 0; i < 16; ++i) s.matrix[i] = from.matrix[i];
  s.colour = from.colour;
  s.minus_one = from.minus_one;
  s.scale = from.scale;
  s.zero = from.zero;
  s.table = table;
  for (u32 i = 0; i < 4; ++i) {
    s.first[i] = from.first[i];
    s.second[i] = from.second[i];
  }
  if (!segment) return;
  s.length = from.length;
  s.segment_colour = from.segment_colour;
}
}  // namespace

// (shape, source): copies under the shapes' own tables, which the copies
// name as the title lays them out.
void TwoVectorShapeCopyFrom(Guest& g, u32 shape, u32 source) { CopyShape(g, shape, source, title::kTwoVectorShapeVtable, false); }
GUEST_FUNCTION(0x820BA498, TwoVectorShapeCopyFrom);

void SegmentShapeCopyFrom(Guest& g, u32 shape, u32 source) { CopyShape(g, shape, source, title::kSegmentShapeVtable, true); }
GUEST_FUNCTION(0x820BA5D0, SegmentShapeCopyFrom);

// (creator record, argument): a 20-byte parameter object from the record's
// heap, or 0 when the allocation fails.
u32 Class196Create(Guest& g, u32 creator, u32 argument) {
  const u32 object = classes::AllocateInHeap(g, creator, 20, 4);
  if (object == 0) return 0;
  g.Write<u32>(object, guest::objects::title::kParamObjectVtable);
  g.Write<u32>(object + 4, argument);
  g.Write<u32>(object + 8, g.Read<u32>(guest::core::title::kFloatTwo));
  g.Write<u32>(object + 12, 2048);
  g.Write<u32>(object + 16, 4096);
  return object;
}
GUEST_FUNCTION(0x820BA2B0, Class196Create);

}  // namespace corvale::guest::render
