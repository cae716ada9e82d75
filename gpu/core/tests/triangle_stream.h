#pragma once

// The first triangle's packets (triangle_packets.h) for tests: a shader
// that does not assemble fails the test.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/triangle_packets.h"

namespace qel::gpu::testing {

// The host-order words of `text`, or none (with a test failure).
inline std::vector<uint32_t> AssembleOrFail(const std::string& text, xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(text, type);
  EXPECT_TRUE(words.has_value()) << text;
  return words ? *words : std::vector<uint32_t>{};
}

// Appends the packets; `color` is the pixel shader's RGBA output. False
// (with a test failure) when a shader does not assemble.
inline bool AppendTriangleDraw(gpu::testing::Pm4Builder& pm4, const std::array<float, 4>& color) {
  const bool appended = AppendTrianglePackets(pm4, color);
  EXPECT_TRUE(appended) << "the triangle's shaders do not assemble";
  return appended;
}

}  // namespace qel::gpu::testing
