// The two debug shapes the marker list builds: a box under a matrix and a
// segment under a matrix. Their class table is not known yet: the table
// word is left 0, which the queue's users take as a shape not to queue.
#include "guest/kit/least_forms.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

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
  GUEST_LOG_ONCE(kWarning, "corvale: the debug shapes' class table is not known; shapes are built without it");
  s.table = 0;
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
  for (u32 i = 0; i < 4; ++i) {
    s.first[i] = g.Read<u32>(ray + 4 * i);
    s.second[i] = g.Read<u32>(ray + 16 + 4 * i);
  }
  s.length = g.Read<u32>(ray + 32);
  s.segment_colour = segment_colour;
}
GUEST_FUNCTION(0x820BA528, DebugSegmentShapeConstruct);

}  // namespace corvale::guest::render
