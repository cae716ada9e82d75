#pragma once

#include "guest/kit/kit.h"

// The sample accumulator's add, declared for callers that build the bound
// body in (g.CallBodyInEitherMode); bound at its address in
// vector_records.cpp.
namespace corvale::guest::objects::physics {

// void VectorAccumulatorAdd(Accumulator*, const Vector4* a, const Vector4* b,
// const Vector4* c, float scalar, u32 id): the three vectors and the scalar
// added in, the id noted, while the accumulator holds fewer than its most.
// It takes its float argument in either mode.
void VectorAccumulatorAdd(Guest& g, u32 accumulator, u32 a, u32 b, u32 c, float scalar, u32 id);

}  // namespace corvale::guest::objects::physics
