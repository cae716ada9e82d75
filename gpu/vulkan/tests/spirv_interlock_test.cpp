// Pixel shaders translated for the render back end in the shader (fragment
// shader interlock): the modules are valid for a Vulkan 1.3 device with the
// interlock, and every path through main begins and ends the critical
// section once, with every EDRAM access between the two.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/spirv_validation.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;

// Assembles small microcode programs, translates each one under several device feature sets, and
// inspects the resulting SPIR-V in three ways: with the validator, by searching the disassembly,
// and with a walker that follows the control flow graph of the binary. The walker reports a
// problem as text, so an empty string means success. The second test also checks the walker
// itself, by feeding it modules whose end instructions were replaced. Shaders are analyzed before
// translation, and the tests read analysis results only after that step.
struct Program {
  const char* name;
  std::string text;
};

// The programs differ in what reaches the end of the pixel: one or more colors, a gap in the
// targets (oC1 without oC0), no color at all, kills, depth and memory export. Adding one here
// extends both tests.
std::vector<Program> Programs() {
  auto line = [](const char* text) { return UcodeText::Line(text); };
  std::vector<Program> programs;
  programs.push_back({"color", UcodeText().Cf("      exece", {line("max oC0, r0, r0")}).Build()});
  programs.push_back({"four targets", UcodeText()
                                          .Cf("      exece", {line("max oC0, r0, r0"), line("max oC1, r1, r1"),
                                                              line("max oC2, r0, r1"), line("max oC3, r1, r0")})
                                          .Build()});
  programs.push_back({"second target only", UcodeText().Cf("      exece", {line("max oC1, r0, r0")}).Build()});
  programs.push_back({"no color", UcodeText().Cf("      exece", {line("max r1, r0, r0")}).Build()});
  programs.push_back(
      {"kill", UcodeText().Cf("      exece", {line("kill_gt r2, r0, r1"), line("max oC0, r0, r0")}).Build()});
  programs.push_back({"kill without color", UcodeText().Cf("      exece", {line("kill_gt r2, r0, r1")}).Build()});
  programs.push_back({"depth", UcodeText()
                                   .Cf("      exece", {line("max oC0, r0, r0"), line("max oDepth.x___, r1.x, r1.x")})
                                   .Build()});
  programs.push_back({"depth and kill", UcodeText()
                                            .Cf("      exece", {line("kill_gt r2, r0, r1"),
                                                                line("max oDepth.x___, r1.x, r1.x")})
                                            .Build()});
  programs.push_back({"memory export", UcodeText()
                                           .Cf("      alloc export = 1")
                                           .Cf("      exec", {line("mad eA, r0, c0, c12"), line("max eM0, r1, r1")})
                                           .Cf("      exece", {line("max oC0, r1, r1"), line("max oC1, r0, r0")})
                                           .Build()});
  // The jump skips the oC0 export when the predicate is false, while oC1 is written on both paths,
  // so the translation has to deal with a target written only conditionally.
  programs.push_back({"labels", UcodeText()
                                    .Cf("      exec", {line("setp_eq r0.x___, r5.x")})
                                    .Cf("(!p0) jmp L3")
                                    .Cf("      exec", {line("max oC0, r2, r2")})
                                    .Label(3)
                                    .Cf("      exece", {line("max oC1, r3, r3")})
                                    .Build()});
  return programs;
}

// What a walk over main found wrong, or empty.
std::string WalkCriticalSection(const std::vector<uint8_t>& module) {
  // The binary arrives as bytes; copying it into words gives aligned access to the 32-bit stream
  // SPIR-V is made of.
  std::vector<uint32_t> words(module.size() / 4);
  std::memcpy(words.data(), module.data(), words.size() * 4);
  uint32_t edram = 0;
  std::set<uint32_t> edram_pointers;
  // The walker's view of one basic block: its interlock instructions and EDRAM accesses in program
  // order, where control goes next, and whether the invocation leaves here.
  struct Block {
    std::vector<std::pair<uint32_t, uint32_t>> events;  // (opcode, operand)
    std::vector<uint32_t> successors;
    bool returns = false;
  };
  std::map<uint32_t, Block> blocks;
  uint32_t entry = 0, current = 0;
  // Instructions start after the five-word module header. One pass is enough: SPIR-V puts names
  // before function bodies, and a pointer's access chain comes before the loads and stores that
  // use it.
  for (size_t at = 5; at < words.size();) {
    uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    // A zero word count would leave the position unchanged and loop forever.
    if (!count) return "bad instruction";
    const uint32_t* w = &words[at];
    switch (op) {
      case spv::OpName:
        if (std::strcmp(reinterpret_cast<const char*>(w + 2), "xe_edram") == 0) edram = w[1];
        break;
      case spv::OpLabel:
        current = w[1];
        // Zero is never a valid SPIR-V id, so it can mean "not set yet". The first label in the
        // module is taken as the start of the walk, which relies on main being the first function
        // with a body.
        if (!entry) entry = current;
        blocks[current];
        break;
      case spv::OpAccessChain:
        // Only access chains based directly on the buffer variable are tracked; word 2 is the
        // resulting pointer and word 3 the base.
        if (w[3] == edram) edram_pointers.insert(w[2]);
        break;
      case spv::OpLoad:
        if (edram_pointers.count(w[3])) blocks[current].events.push_back({op, 0});
        break;
      case spv::OpStore:
        if (edram_pointers.count(w[1])) blocks[current].events.push_back({op, 0});
        break;
      case spv::OpBeginInvocationInterlockEXT:
      case spv::OpEndInvocationInterlockEXT:
        blocks[current].events.push_back({op, 0});
        break;
      case spv::OpBranch:
        blocks[current].successors = {w[1]};
        break;
      case spv::OpBranchConditional:
        blocks[current].successors = {w[2], w[3]};
        break;
      case spv::OpSwitch:
        blocks[current].successors.push_back(w[2]);
        // Literal and label pairs follow the default label. With two cases the count is 7 and the
        // labels are words 4 and 6. The stride of two assumes 32-bit selectors.
        for (uint32_t k = 4; k < count; k += 2) blocks[current].successors.push_back(w[k]);
        break;
      case spv::OpReturn:
      // A kill leaves the shader just as a return does, so it too must come after the end of the
      // critical section.
      case spv::OpKill:
        blocks[current].returns = true;
        break;
      default:
        break;
    }
    at += count;
  }
  if (!edram) return "no EDRAM buffer";
  size_t accesses = 0;
  // The sum includes the begin and end instructions, so a module with one of each needs at least
  // two loads or stores to pass.
  for (const auto& [id, block] : blocks) accesses += block.events.size();
  if (accesses < 4) return "no EDRAM access";
  // States: 0 before the begin, 1 inside, 2 after the end.
  std::map<uint32_t, int> state_at{{entry, 0}};
  // Each reachable block is walked once, with the state recorded when it was first reached, so
  // loops terminate.
  std::vector<uint32_t> work{entry};
  while (!work.empty()) {
    uint32_t id = work.back();
    work.pop_back();
    const Block& block = blocks[id];
    int state = state_at[id];
    for (const auto& [op, operand] : block.events) {
      if (op == spv::OpBeginInvocationInterlockEXT) {
        if (state != 0) return fmt::format("block {}: begin in state {}", id, state);
        state = 1;
      } else if (op == spv::OpEndInvocationInterlockEXT) {
        if (state != 1) return fmt::format("block {}: end in state {}", id, state);
        state = 2;
      } else if (state != 1) {
        return fmt::format("block {}: EDRAM access outside the critical section", id);
      }
    }
    if (block.returns && state != 2) return fmt::format("block {}: return in state {}", id, state);
    for (uint32_t next : block.successors) {
      // Later arrivals only compare states. If one arm of a branch ends the section and the other
      // does not, their merge block is reached in states 2 and 1 and the walk fails, even if a
      // later block would have hidden the difference.
      auto [it, inserted] = state_at.emplace(next, state);
      if (inserted) {
        work.push_back(next);
      } else if (it->second != state) {
        return fmt::format("block {} is reached in states {} and {}", next, it->second, state);
      }
    }
  }
  return "";
}

// One set of constructor arguments for the translator; the name appears in failure traces.
struct Variant {
  const char* name;
  SPIRVShaderTranslator::Features features;
  bool msaa_2x_attachments_native, msaa_2x_no_attachments_native;
  uint32_t scale_x, scale_y;
};

// The last two numbers are the horizontal and vertical scale. The pixel interlock variant starts
// from every feature and clears only the sample interlock, so that choice is tested apart from the
// others.
std::vector<Variant> Variants() {
  SPIRVShaderTranslator::Features all(true), none(false);
  SPIRVShaderTranslator::Features pixel_interlock(true);
  pixel_interlock.fragment_shader_sample_interlock = false;
  SPIRVShaderTranslator::Features old_version(false);
  old_version.spirv_version = 0x00010000;
  return {
      {"every feature (demote, sample interlock), native 2x", all, true, true, 1, 1},
      {"no demote, pixel interlock, 2x on four host samples", none, false, false, 1, 1},
      {"pixel interlock, scale 2 x 2", pixel_interlock, true, true, 2, 2},
      {"SPIR-V 1.0, scale 3 x 1", old_version, true, false, 3, 1},
  };
}

// Each program and the depth-only shader, across the translation-time
// choices; formats, blending and the sample count are run-time switches
// inside every module.
TEST(SPIRVInterlockTest, TranslationsAreValidAndEnterTheCriticalSectionOnce) {
  for (const Variant& v : Variants()) {
    SPIRVShaderTranslator translator(v.features, v.msaa_2x_attachments_native, v.msaa_2x_no_attachments_native, true,
                                     v.scale_x, v.scale_y);
    // Each variant gathers 21 modules: ten programs with two modifications each, plus the
    // depth-only shader.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> modules;
    std::vector<std::unique_ptr<Shader>> shaders;
    for (const Program& program : Programs()) {
      auto words = gpu::testing::AssembleUcode(program.text, xenos::ShaderType::kPixel);
      ASSERT_TRUE(words.has_value()) << program.name;
      // The reference points into the vector, so it is good only until the next emplace_back; each
      // iteration finishes with it before then.
      auto& shader = shaders.emplace_back(
          std::make_unique<Shader>(xenos::ShaderType::kPixel, 1, words->data(), words->size(), std::endian::native));
      string::StringBuffer scratch;
      shader->AnalyzeUcode(scratch);
      // The extra bits are added to the default modification and printed in hex, giving module
      // names such as "color 0" and "color 10000000003".
      for (uint64_t extra : {uint64_t(0), uint64_t(0x3) | (uint64_t(1) << 40)}) {
        Shader::Translation* t = shader->GetOrCreateTranslation(translator.GetDefaultPixelShaderModification(8) | extra);
        translator.TranslateAnalyzedShader(*t);
        ASSERT_TRUE(t->IsValid()) << program.name;
        modules.emplace_back(fmt::format("{} {:X}", program.name, extra), t->GetTranslatedBinary());
      }
    }
    modules.emplace_back("depth only", translator.TranslateDepthOnlyPixelShader(0));
    for (const auto& [name, module] : modules) {
      SCOPED_TRACE(fmt::format("{}: {}", v.name, name));
      std::string text = gpu::testing::DisassembleSpirv(module);
      EXPECT_EQ(gpu::testing::ValidateSpirvForVulkan13(module), "") << text;
      EXPECT_EQ(WalkCriticalSection(module), "") << text;
      // The execution mode must follow the feature flag: sample interlock where the device has it,
      // pixel interlock otherwise.
      EXPECT_NE(text.find(v.features.fragment_shader_sample_interlock ? "SampleInterlockOrderedEXT"
                                                                      : "PixelInterlockOrderedEXT"),
                std::string::npos);
      // Color and depth go to the EDRAM buffer here, so the module must declare neither host color
      // outputs nor a host depth output.
      EXPECT_EQ(text.find("xe_out_fragment_data"), std::string::npos);
      EXPECT_EQ(text.find("gl_FragDepth"), std::string::npos);
    }
  }
}

// The begin comes before the guest code exactly when the shader neither
// writes depth nor exports; the walk rejects a module whose end is missed.
TEST(SPIRVInterlockTest, EarlyAndLatePlacement) {
  SPIRVShaderTranslator translator(SPIRVShaderTranslator::Features(true), true, true, true);
  for (const Program& program : Programs()) {
    auto words = gpu::testing::AssembleUcode(program.text, xenos::ShaderType::kPixel);
    ASSERT_TRUE(words.has_value());
    Shader shader(xenos::ShaderType::kPixel, 1, words->data(), words->size(), std::endian::native);
    string::StringBuffer scratch;
    shader.AnalyzeUcode(scratch);
    Shader::Translation* t = shader.GetOrCreateTranslation(translator.GetDefaultPixelShaderModification(8));
    translator.TranslateAnalyzedShader(*t);
    std::string text = gpu::testing::DisassembleSpirv(t->GetTranslatedBinary());
    // Of the programs above, both depth ones and the memory export one are late; a kill alone does
    // not delay the begin.
    bool late = shader.IsDepthWritten() || shader.GetMemExportEMWritten();
    // The guest code runs in the main loop; the early begin precedes it.
    size_t begin = text.find("OpBeginInvocationInterlockEXT"), loop = text.find("OpLoopMerge");
    ASSERT_NE(begin, std::string::npos) << program.name;
    ASSERT_NE(loop, std::string::npos) << program.name;
    // Positions in the disassembly text stand for order here: a begin found after the loop merge
    // counts as late.
    EXPECT_EQ(begin > loop, late) << program.name;

    std::vector<uint8_t> broken = t->GetTranslatedBinary();
    std::vector<uint32_t> module_words(broken.size() / 4);
    std::memcpy(module_words.data(), broken.data(), broken.size());
    for (uint32_t& w : module_words) {
      // The end instruction has no operands, so it is a single word with count 1 in the high half.
      // OpNop is also one word, so the swap keeps every later instruction in place. Paths that
      // began the section now reach their return in state 1.
      if (w == ((1u << 16) | spv::OpEndInvocationInterlockEXT)) w = (1u << 16) | spv::OpNop;
    }
    std::memcpy(broken.data(), module_words.data(), broken.size());
    EXPECT_NE(WalkCriticalSection(broken), "") << program.name;
  }
}

}  // namespace
}  // namespace qel::gpu
