#pragma once

// A shader for tests of what the core decides from analysed shaders: one
// ending exec of the clause lines given, assembled and analysed.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::testing {

inline std::unique_ptr<Shader> Analysed(xenos::ShaderType type, std::vector<std::string> lines) {
  auto words = AssembleUcode(UcodeText().Cf("      exece", std::move(lines)).Build(), type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
  if (!words) return nullptr;
  auto shader = std::make_unique<Shader>(type, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  shader->AnalyzeUcode(buffer);
  return shader;
}

}  // namespace qel::gpu::testing
