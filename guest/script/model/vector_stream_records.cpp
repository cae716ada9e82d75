// The bit-stream forms of the float vectors that state records embed: a
// pair of 3-float vectors and a transform (three 3-float rows and a 3-float
// vector), each float with compact coding.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script {

namespace {

using core::BitStream;

constexpr u32 kPairFloats[] = {0, 4, 8, 12, 16, 20};
constexpr u32 kTransformFloats[] = {0, 4, 8, 16, 20, 24, 32, 36, 40, 48, 52, 56};

template <size_t N>
void WriteFloats(Guest& g, u32 record, u32 stream, const u32 (&at)[N]) {
  for (const u32 offset : at) g.Call(core::routine::BitStreamWriteFloat, Ptr<BitStream>(stream), g.Read<float>(record + offset), 1u);
}
template <size_t N>
void ReadFloats(Guest& g, u32 record, u32 stream, const u32 (&at)[N]) {
  for (const u32 offset : at) g.Call(core::routine::BitStreamReadFloat, Ptr<BitStream>(stream), record + offset, 1u);
}

}  // namespace

void WriteVec3Pair(Guest& g, u32 record, u32 stream) { WriteFloats(g, record, stream, kPairFloats); }
void ReadVec3Pair(Guest& g, u32 record, u32 stream) { ReadFloats(g, record, stream, kPairFloats); }
void WriteTransform(Guest& g, u32 record, u32 stream) { WriteFloats(g, record, stream, kTransformFloats); }
void ReadTransform(Guest& g, u32 record, u32 stream) { ReadFloats(g, record, stream, kTransformFloats); }

}  // namespace corvale::guest::script
