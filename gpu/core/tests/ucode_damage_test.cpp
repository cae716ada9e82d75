// Damaged microcode: analysis, disassembly and the translator walk stay
// inside the words. This test is built with the address sanitizer, with the
// analysis and translator sources compiled into it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/core/shader_translator.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using xenos::ShaderType;

class CountingTranslator : public ShaderTranslator {
 public:
  int fetches = 0;
  int alus = 0;

 protected:
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction&) override { ++fetches; }
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction&) override { ++fetches; }
  void ProcessALUInstruction(const ParsedALUInstruction&, uint8_t) override { ++alus; }
};

std::vector<uint32_t> Assemble(const std::string& text) {
  auto words = testing::AssembleUcode(text, ShaderType::kVertex);
  EXPECT_TRUE(words.has_value());
  return words ? *words : std::vector<uint32_t>();
}

struct Damage {
  const char* name;
  std::vector<uint32_t> words;
  bool valid;            // whether the translation stays valid
  int alus;              // ALU instructions the translator is given
  const char* logged;    // a part of the message logged at analysis, or null
};

std::vector<Damage> Cases() {
  std::vector<Damage> cases;
  // exec at instruction 1 with 5 instructions; the microcode holds one.
  std::vector<uint32_t> past_end = Assemble(UcodeText().Cf("      exece", {UcodeText::Line("add r1, r0, r0")}).Cf("      cnop").Build());
  past_end[0] = (past_end[0] & ~0x7000u) | (5u << 12);
  cases.push_back({"clause past the end", past_end, false, 1, "runs past the end of the microcode"});
  // exec whose first instruction lies far beyond the words.
  std::vector<uint32_t> far = past_end;
  far[0] = (far[0] & ~0xFFFu) | 0xFFFu;
  cases.push_back({"clause beyond the end", far, false, 0, "runs past the end of the microcode"});
  // Loop, call and jump targets past the program, with eM writes to carry.
  cases.push_back({"targets past the end",
                   Assemble(UcodeText()
                                .Cf("      exec", {UcodeText::Line("max eM0, r1, r1")})
                                .Cf("      loop i0, L8191")
                                .Cf("      endloop i0, L6000")
                                .Cf("      ccall b1, L5000")
                                .Cf("      cjmp b2, L4000")
                                .Cf("      jmp L8000")
                                .Build()),
                   true, 1, nullptr});
  // A vertex fetch naming fetch constant select 3 of triple 31 (96).
  std::vector<uint32_t> select3 =
      Assemble(UcodeText().Cf("      exece", {UcodeText::Line("vfetch_full r1, r0.x, vf1, Stride=4")}).Cf("      cnop").Build());
  select3[3] |= 3u << 25;
  cases.push_back({"fetch constant select 3", select3, false, 0, "names no fetch constant"});
  cases.push_back({"two words only", {0x00001001, 0x00002000}, true, 0, nullptr});
  // An exec of one instruction whose last word is missing.
  cases.push_back({"five words", {0x00001001, 0x00002000, 0, 0, 0}, false, 0, "runs past the end of the microcode"});
  return cases;
}

TEST(DamagedUcode, AnalysisTranslationAndDisassemblyStayInsideTheWords) {
  for (const Damage& damage : Cases()) {
    SCOPED_TRACE(damage.name);
    qel::testing::LogCapture log;
    // The words are copied into a buffer of exactly their size.
    Shader shader(ShaderType::kVertex, 1, damage.words.data(), damage.words.size(), std::endian::native);
    string::StringBuffer buffer;
    shader.AnalyzeUcode(buffer);
    if (damage.logged) {
      EXPECT_EQ(log.Count(log::kError, {damage.logged}), 1);
    }
    EXPECT_LE(shader.GetCFPairIndexBound() * 3, shader.GetUcodeDwordCount());
    for (const auto& binding : shader.GetVertexBufferBindings()) EXPECT_LT(binding.fetch_constant, 96u);
    EXPECT_EQ(shader.GetConstantRegisterMap().vertex_fetch_constants_used[0] & 0xFFFFFFFEu, 0u);

    CountingTranslator translator;
    EXPECT_EQ(translator.TranslateAnalyzedShader(*shader.GetOrCreateTranslation(0)), damage.valid);
    EXPECT_EQ(translator.alus, damage.alus);
    EXPECT_EQ(translator.fetches, 0);
  }
}

}  // namespace
}  // namespace qel::gpu
