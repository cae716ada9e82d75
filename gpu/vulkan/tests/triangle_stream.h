#pragma once

// The first triangle's PM4 stream, shared with the other back ends' tests.

#include "gpu/core/tests/triangle_stream.h"

namespace qel::gpu::vulkan::testing {

using gpu::testing::AppendTriangleDraw;
using gpu::testing::TriangleCovers;

}  // namespace qel::gpu::vulkan::testing
