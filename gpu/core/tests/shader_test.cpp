// Shader analysis, dumps and the translator base.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/error_string.h"
#include "gpu/core/shader.h"
#include "gpu/core/shader_translator.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using xenos::ShaderType;

// Assembles the text into big-endian words, builds a shader from them and analyses it. EXPECT is
// used because GoogleTest's ASSERT macros need a function returning void. If assembly fails, the
// message is recorded and null comes back, which is why callers check the pointer with ASSERT_TRUE
// before using it. The default hash reappears in dump file names, so a test that looks for such a
// name depends on it.
std::unique_ptr<Shader> Analysed(ShaderType type, const std::string& text, uint64_t hash = 0xABCDEF0123456789ull) {
  auto words = testing::AssembleUcodeBigEndian(text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
  if (!words) return nullptr;
  auto shader = std::make_unique<Shader>(type, hash, words->data(), words->size(), std::endian::big);
  string::StringBuffer buffer;
  shader->AnalyzeUcode(buffer);
  return shader;
}

// One ALU instruction line that writes memory export register eM{n}. Only the destination matters
// to the tests: in the masks they check, eM{n} is bit n, so Eq(3) contributes 8.
std::string Eq(uint32_t n) { return UcodeText::Line(fmt::format("max eM{}, r1, r1", n)); }

TEST(ShaderAnalysis, TwoWordsHaveNoControlFlowProgram) {
  // A pair of 48-bit control flow instructions takes three dwords, so two words can't hold even
  // one. The analysis must still finish and mark the shader analysed, with a pair bound of 0 and
  // no text or bindings.
  const uint32_t words[2] = {0x00000000, 0x00002000};
  Shader shader(ShaderType::kVertex, 1, words, 2, std::endian::native);
  string::StringBuffer buffer;
  shader.AnalyzeUcode(buffer);
  EXPECT_TRUE(shader.IsUcodeAnalyzed());
  EXPECT_EQ(shader.GetCFPairIndexBound(), 0u);
  EXPECT_EQ(shader.GetUcodeDisassembly(), "");
  EXPECT_TRUE(shader.GetTextureBindings().empty());
  EXPECT_TRUE(shader.GetVertexBufferBindings().empty());
}

TEST(ShaderAnalysis, BigEndianWordsAreSwappedAtAnyAlignment) {
  // Nine words let an eight-word shader start at index 0 or at index 1. With the array aligned to
  // 32 bytes, the second start is only 4-byte aligned, so the swap can't rely on wider alignment
  // of its source.
  alignas(32) uint32_t words[9] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314,
                                   0x15161718, 0x191A1B1C, 0x1D1E1F20, 0x21222324};
  for (size_t offset : {0, 1}) {
    Shader shader(ShaderType::kPixel, 1, words + offset, 8, std::endian::big);
    // The first and the last word are compared, to catch a swap that skips either end. At offset 0
    // the first word 0x01020304 must become 0x04030201; at offset 1 the last one comes from
    // words[8].
    EXPECT_EQ(shader.GetUcodeData()[0], std::byteswap(words[offset]));
    EXPECT_EQ(shader.GetUcodeData()[7], std::byteswap(words[offset + 7]));
  }
}

TEST(ShaderAnalysis, VertexBindingsGroupFetchesOfOneConstant) {
  // Two full fetches of vf90 with different strides and one of vf80 are followed by a mini fetch,
  // which names no constant and belongs to the full fetch before it, here the second one of vf90.
  auto shader = Analysed(ShaderType::kVertex,
                         UcodeText()
                             .Cf("      exece", {UcodeText::Line("vfetch_full r1, r0.x, vf90, DataFormat=FMT_32, Stride=3"),
                                                 UcodeText::Line("vfetch_full r2.01__, r0.x, vf80, Stride=7"),
                                                 UcodeText::Line("vfetch_full r3, r0.y, vf90, Stride=9"),
                                                 UcodeText::Line("vfetch_mini r4.x___, Offset=1")})
                             .Cf("      cnop")
                             .Build());
  ASSERT_TRUE(shader);
  const auto& bindings = shader->GetVertexBufferBindings();
  ASSERT_EQ(bindings.size(), 1u);
  // The assembler's numbering runs opposite to the binding's: vf90 becomes 5 and vf80 becomes 15,
  // as in 95 - 90 and 95 - 80.
  EXPECT_EQ(bindings[0].fetch_constant, 5u);
  // The stride comes from the first fetch of the constant; the later Stride=9 doesn't replace it.
  EXPECT_EQ(bindings[0].stride_words, 3u);
  // Both full fetches of vf90 and the mini fetch are gathered here. The vf80 fetch is the one left
  // out.
  EXPECT_EQ(bindings[0].vertex_fetches.size(), 3u);
  // The fetch whose components all take 0 or 1 adds no binding, yet marks its constant.
  const auto& used = shader->GetConstantRegisterMap().vertex_fetch_constants_used;
  EXPECT_EQ(used[0], (1u << 5) | (1u << 15));
  // The highest register named is r4, and the bound is one past it.
  EXPECT_EQ(shader->GetRegisterStaticAddressBound(), 5u);
}

TEST(ShaderAnalysis, TextureBindingsShareTheIndexOfTheirConstant) {
  // Four fetch instructions give three bindings: setTexLOD reads no texture and adds none, while
  // the last tfetch2D adds one although its mask writes no component.
  auto shader = Analysed(ShaderType::kPixel,
                         UcodeText()
                             .Cf("      exece", {UcodeText::Line("tfetch2D r1, r0.xy, tf3"),
                                                 UcodeText::Line("setTexLOD r0.x"),
                                                 UcodeText::Line("tfetch2D r2, r0.xy, tf5"),
                                                 UcodeText::Line("tfetch2D r3._, r0.xy, tf3")})
                             .Cf("      cnop")
                             .Build());
  ASSERT_TRUE(shader);
  const auto& bindings = shader->GetTextureBindings();
  ASSERT_EQ(bindings.size(), 3u);
  // Bindings stay one per fetch in program order, but the index is handed out per constant: tf3
  // takes 0, tf5 takes 1, and the second fetch of tf3 gets 0 again.
  EXPECT_EQ(bindings[0].binding_index, 0u);
  EXPECT_EQ(bindings[1].binding_index, 1u);
  EXPECT_EQ(bindings[2].binding_index, 0u);
  EXPECT_EQ(bindings[1].fetch_constant, 5u);
  EXPECT_TRUE(shader->HasTextureFetchInstructionResults());
}

TEST(ShaderAnalysis, ConstantsExportsAndFlags) {
  // One shader exercises many result fields at once. The constants read are c0, c3, c12 and c200;
  // b37 and i6 come from the control flow instructions, not from the ALU ones.
  auto shader = Analysed(ShaderType::kPixel,
                         UcodeText()
                             .Cf("      cexec b37", {UcodeText::Line("mul oC2, r1, c3"), UcodeText::Line("add oDepth.x___, r1, c200"),
                                                    UcodeText::Line("kill_gt r1._, r1, r2"),
                                                    UcodeText::Line("mad eA, r0, c0, c12")})
                             .Cf("      loop i6, L3")
                             .Cf("      endloop i6, L2")
                             .Cf("      exece")
                             .Build());
  ASSERT_TRUE(shader);
  const auto& constants = shader->GetConstantRegisterMap();
  EXPECT_EQ(constants.float_constants_used[0], (1ull << 0) | (1ull << 3) | (1ull << 12));
  // Float constants are kept 64 to a word, so c200 lies in word 3, which starts at 192, as bit 8.
  EXPECT_EQ(constants.float_constants_used[3], 1ull << (200 - 192));
  EXPECT_EQ(constants.float_constant_count, 4u);
  // Bool constants are kept 32 to a word: b37 is word 1, bit 5.
  EXPECT_EQ(constants.bool_constants_used[1], 1u << 5);
  EXPECT_EQ(constants.loop_constants_used, 1u << 6);
  EXPECT_TRUE(shader->IsColorTargetWritten(2));
  // Index 34 gives the same answer as index 2 (34 = 32 + 2).
  EXPECT_TRUE(shader->IsColorTargetWritten(34));
  EXPECT_FALSE(shader->IsColorTargetWritten(0));
  EXPECT_TRUE(shader->IsDepthWritten());
  EXPECT_TRUE(shader->DoesKillPixels());
  // The shader writes depth, kills pixels and exports to memory, so this check alone doesn't tell
  // which of them rules early Z writes out.
  EXPECT_FALSE(shader->IsImplicitEarlyZWriteAllowed());
  // The stream constant is the last operand of the mad that writes eA. c0 in the same instruction
  // is marked as used but isn't a stream constant.
  EXPECT_EQ(shader->GetMemExportStreamConstants(), std::set<uint32_t>{12});
  // The labels are the targets named by the loop (3) and the endloop (2). Addresses count control
  // flow instructions from 0.
  EXPECT_EQ(shader->GetLabelAddresses(), (std::set<uint32_t>{2, 3}));

  // Relative constant addressing makes all 256 count.
  auto relative = Analysed(ShaderType::kPixel,
                           UcodeText().Cf("      exece", {UcodeText::Line("mul r1, r1, c[3+a0]")}).Cf("      cnop").Build());
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->GetConstantRegisterMap().float_constant_count, 256u);
  // Word 2 covers c128 to c191, none of which the text names, so all ones there shows that the
  // whole range is marked and not just c3.
  EXPECT_EQ(relative->GetConstantRegisterMap().float_constants_used[2], ~uint64_t(0));
}

TEST(ShaderAnalysis, AnUnrecognisedExportAddressIsLogged) {
  // The capture has to exist before Analysed runs, since the error is logged during the analysis.
  qel::testing::LogCapture log;
  // The minus sign on c12 is what breaks the expected form of the eA write. The analysis still
  // completes; it only leaves the stream constant set empty.
  auto shader = Analysed(ShaderType::kVertex,
                         UcodeText().Cf("      exece", {UcodeText::Line("mad eA, r0, c0, -c12")}).Cf("      cnop").Build());
  ASSERT_TRUE(shader);
  EXPECT_TRUE(shader->GetMemExportStreamConstants().empty());
  EXPECT_EQ(log.Count(log::kError, {"Couldn't extract memexport stream constant index"}), 1);
}

// Checks how eM writes spread along the control flow graph: for each control flow instruction,
// which registers may have been written on some path before it, and which before the program's
// end.
TEST(ShaderAnalysis, MemExportPropagation) {
  struct Case {
    const char* name;
    std::string text;
    // One mask per control flow instruction, with bit n for eM{n}. Instructions are stored in
    // pairs, so each list has an even length, and cases that need it add a cnop as padding.
    std::vector<uint8_t> before;
    // The same kind of mask, taken where the program ends. It includes writes made by the final
    // exec itself, which no entry of the list above has to show.
    uint8_t before_end;
  };
  // In the first case the exece ends the program, so the cnop after it keeps 0 while the end mask
  // is 1. In the loop case the endloop jumps back to instruction 1, so the exec there sees its own
  // earlier write, but the loop instruction at 0 doesn't. In the branch case instruction 5 stays 0
  // because it follows an exece and nothing jumps to it. In the call case eM2 and eM3 give 4 + 8 =
  // 12.
  const Case cases[] = {
      {"exece writes eM0", UcodeText().Cf("      exece", {Eq(0)}).Cf("      cnop").Build(), {0, 0}, 1},
      {"exec writes eM0, then exece", UcodeText().Cf("      exec", {Eq(0)}).Cf("      exece").Build(), {0, 1}, 1},
      {"the last instruction writes eM1", UcodeText().Cf("      cnop").Cf("      exec", {Eq(1)}).Build(), {0, 0}, 2},
      {"a loop carries the write back to its writer",
       UcodeText()
           .Cf("      loop i0, L3")
           .Cf("      exec", {Eq(0)})
           .Cf("      endloop i0, L1")
           .Cf("      exece")
           .Label(1)
           .Label(3)
           .Build(),
       {0, 1, 1, 1},
       1},
      // The inner branch meets an instruction marked already while the outer
      // branch's target is still pending: it is walked too.
      {"every branch of a writer is walked",
       UcodeText()
           .Cf("      exec", {Eq(0)})
           .Cf("      cjmp b0, L6")
           .Cf("      cjmp b1, L3")
           .Cf("      exec")
           .Cf("      exece")
           .Cf("      cnop")
           .Cf("      exec")
           .Cf("      exece")
           .Label(3)
           .Label(6)
           .Build(),
       {0, 1, 1, 1, 1, 0, 1, 1},
       1},
      {"a call carries every register written",
       UcodeText()
           .Cf("      call L2")
           .Cf("      exece")
           .Cf("      exec", {Eq(2), Eq(3)})
           .Cf("      ret")
           .Label(2)
           .Build(),
       {0, 12, 12, 12},
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shader = Analysed(ShaderType::kVertex, c.text);
    ASSERT_TRUE(shader);
    const auto& states = shader->GetControlFlowMemExportState();
    // The sizes are asserted first, so that a missing or extra instruction stops the test before
    // the masks are compared.
    ASSERT_EQ(states.size(), c.before.size());
    std::vector<uint8_t> before;
    for (const auto& state : states) before.push_back(state.em_potentially_written_before);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(shader->GetMemExportEMPotentiallyWrittenBeforeEnd(), c.before_end);
  }
}

TEST(ShaderAnalysis, InterpolatorInputMask) {
  // Builds a pixel shader whose static register bound equals count, by writing register count - 1.
  // With relative set, count isn't used at all, so the case that passes 0 doesn't make count - 1
  // wrap around.
  auto with_registers = [](uint32_t count, bool relative) {
    std::string line = relative ? "add r[0+aL], r1, r1" : fmt::format("add r{}, r1, r1", count - 1);
    return Analysed(ShaderType::kPixel, UcodeText().Cf("      exece", {UcodeText::Line(line)}).Cf("      cnop").Build());
  };
  // The mask has one bit per interpolator and is cut to the registers the shader uses: 4 registers
  // give 0b1111, while 20 still give only 16 bits. When the generated parameter is enabled and its
  // register lies inside that range, the register loses its bit: position 2 turns 0b1111 into
  // 0b1011. Position 4 is outside a 4-register shader and changes nothing.
  struct Case {
    uint32_t registers;
    bool relative;
    // Raw register value. Bit 18 enables the generated parameter, and the field from bit 8 holds
    // the register count minus one, so 7 stands for 8 registers and a mask of 0xFF.
    uint32_t program_cntl;
    // Raw register value; the field from bit 8 is the generated parameter's position. It has no
    // effect while bit 18 of program_cntl is clear, as the fourth case shows.
    uint32_t context_misc;
    uint32_t mask;
    // The register that receives the generated parameter, or 0xFFFFFFFF when there is none.
    uint32_t param_gen;
  } cases[] = {
      {20, false, 0, 0, 0xFFFF, 0xFFFFFFFF},
      {4, false, 1u << 18, 2u << 8, 0b1011, 2},
      {4, false, 1u << 18, 4u << 8, 0b1111, 0xFFFFFFFF},
      {4, false, 0, 2u << 8, 0b1111, 0xFFFFFFFF},
      // Relative addressing reads as many as the program's register count says.
      {0, true, 7u << 8, 0, 0xFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    auto shader = with_registers(c.registers, c.relative);
    ASSERT_TRUE(shader);
    // Starting from 0 instead of 0xFFFFFFFF proves that the call writes the output even when no
    // parameter is generated.
    uint32_t param_gen = 0;
    EXPECT_EQ(shader->GetInterpolatorInputMask(c.program_cntl, c.context_misc, param_gen), c.mask) << c.registers;
    EXPECT_EQ(param_gen, c.param_gen);
  }
  // The argument is a count minus one, so 9 gives 10. Without relative addressing the answer is 0,
  // whatever the argument.
  EXPECT_EQ(with_registers(4, true)->GetDynamicAddressableRegisterCount(9), 10u);
  EXPECT_EQ(with_registers(4, false)->GetDynamicAddressableRegisterCount(9), 0u);
}

TEST(ShaderAnalysis, TranslationsAreMadeOncePerModification) {
  // Three zero words form one control flow pair. The shader isn't analysed here, because creating
  // and looking up translations doesn't depend on it.
  const uint32_t words[3] = {};
  Shader shader(ShaderType::kPixel, 1, words, 3, std::endian::native);
  bool created = false;
  Shader::Translation* first = shader.GetOrCreateTranslation(0, &created);
  EXPECT_TRUE(created);
  // Asking again for the same modification must return the same object and set created back to
  // false; the flag is written on both outcomes.
  EXPECT_EQ(shader.GetOrCreateTranslation(0, &created), first);
  EXPECT_FALSE(created);
  EXPECT_EQ(shader.GetTranslation(0), first);
  // A plain lookup doesn't create anything: an unknown modification gives null.
  EXPECT_EQ(shader.GetTranslation(5), nullptr);
  shader.DestroyTranslation(0);
  EXPECT_EQ(shader.GetTranslation(0), nullptr);
}

// Dumps.

std::string ReadText(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk, so the comparisons are exact to the byte.
  // A file that can't be opened reads as an empty string, not as an error.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Translator that emits no real code: each overridden hook appends a short text to calls, and
// tests compare that list or read the state the base class kept. The other public members are set
// by a test before translating, to choose the output, the register count and the errors.
class RecordingTranslator : public ShaderTranslator {
 public:
  // Reset doesn't clear this list, so the calls of several translations by one object follow each
  // other.
  std::vector<std::string> calls;
  uint32_t modification_register_count = 64;
  std::vector<uint8_t> code = {1, 2, 3};
  // Raised as fatal errors when translation starts. Like the list below, it stays in force for
  // later translations until a test clears it.
  std::vector<const char*> errors_to_emit;
  std::vector<const char*> errors_when_completing;

  // Gives tests access to the count the base class settled on. It is meaningful after a
  // translation has begun.
  uint32_t register_count() const { return GetRegisterCount(); }

 protected:
  // The base class must reset its own per-translation state too, so its version is called before
  // the call is recorded.
  void Reset() override {
    ShaderTranslator::Reset();
    calls.push_back("reset");
  }
  uint32_t GetModificationRegisterCount() const override { return modification_register_count; }
  void StartTranslation() override {
    calls.push_back("start");
    for (const char* error : errors_to_emit) EmitTranslationError(error, true);
  }
  // Returns the code even after raising errors, so a test can tell that a fatal error, and not an
  // absent binary, makes the translation invalid.
  std::vector<uint8_t> CompleteTranslation() override {
    calls.push_back("complete");
    for (const char* error : errors_when_completing) EmitTranslationError(error, true);
    return code;
  }
  void PostTranslation() override { calls.push_back("post"); }
  void ProcessLabel(uint32_t i) override { calls.push_back(fmt::format("label {}", i)); }
  void ProcessControlFlowNopInstruction(uint32_t i) override { calls.push_back(fmt::format("nop {}", i)); }
  void ProcessControlFlowInstructionBegin(uint32_t i) override { calls.push_back(fmt::format("begin {}", i)); }
  void ProcessControlFlowInstructionEnd(uint32_t i) override { calls.push_back(fmt::format("end {}", i)); }
  void ProcessExecInstructionBegin(const ParsedExecInstruction& e) override {
    calls.push_back(fmt::format("exec {}", e.instruction_count));
  }
  void ProcessExecInstructionEnd(const ParsedExecInstruction&) override { calls.push_back("exec end"); }
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& l) override {
    calls.push_back(fmt::format("loop i{}", l.loop_constant_index));
  }
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction&) override { calls.push_back("endloop"); }
  void ProcessCallInstruction(const ParsedCallInstruction&) override { calls.push_back("call"); }
  void ProcessReturnInstruction(const ParsedReturnInstruction&) override { calls.push_back("ret"); }
  void ProcessJumpInstruction(const ParsedJumpInstruction&) override { calls.push_back("jmp"); }
  // The mask is recorded next to the type, so tests can see which eM registers the export being
  // closed may have written.
  void ProcessAllocInstruction(const ParsedAllocInstruction& a, uint8_t em) override {
    calls.push_back(fmt::format("alloc {} eM {}", a.type, em));
  }
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction&) override { calls.push_back("vfetch"); }
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction&) override { calls.push_back("tfetch"); }
  // em holds the registers possibly written before this instruction; a write by the instruction
  // itself shows up only in the next one.
  void ProcessALUInstruction(const ParsedALUInstruction& alu, uint8_t em) override {
    calls.push_back(fmt::format("alu {} eM {}", alu.vector_opcode_name, em));
  }
};

TEST(ShaderDump, FilesCarryTheHashTypeAndModification) {
  qel::testing::TempFolder folder;
  auto shader = Analysed(ShaderType::kPixel, UcodeText().Cf("      exece", {UcodeText::Line("mul oC0, r1, r2")}).Cf("      cnop").Build(),
                         0x00000000DEADBEEFull);
  ASSERT_TRUE(shader);
  // The dumps subfolder doesn't exist yet, so the dump has to create it. The hash is padded to 16
  // digits, and a pixel shader gives the ending .frag.
  auto [binary, text] = shader->DumpUcode(folder / "dumps");
  EXPECT_EQ(binary, folder / "dumps" / "shader_00000000DEADBEEF.ucode.bin.frag");
  EXPECT_EQ(text, folder / "dumps" / "shader_00000000DEADBEEF.ucode.frag");
  EXPECT_EQ(ReadText(text), shader->GetUcodeDisassembly());
  EXPECT_EQ(std::filesystem::file_size(binary), shader->GetUcodeDwordCount() * 4u);

  RecordingTranslator translator;
  Shader::Translation* translation = shader->GetOrCreateTranslation(0x12ABull);
  // Translating comes before the dump, because only a valid translation is written out.
  ASSERT_TRUE(translator.TranslateAnalyzedShader(*translation));
  // The recording translator produces no listing, so one is set by hand to give the text file
  // known content.
  translation->SetHostDisassembly("; host\n");
  auto [code, listing] = translation->DumpTranslation(folder.path(), "vulkan");
  EXPECT_EQ(code, folder / "shader_00000000DEADBEEF_00000000000012AB.vulkan.bin.frag");
  EXPECT_EQ(listing, folder / "shader_00000000DEADBEEF_00000000000012AB.vulkan.frag");
  EXPECT_EQ(ReadText(code), std::string("\1\2\3"));
  EXPECT_EQ(ReadText(listing), "; host\n");

  // An invalid translation writes nothing.
  translator.errors_to_emit = {"broken"};
  // A different modification gives a fresh translation object, so the valid one dumped above isn't
  // touched by the failure.
  Shader::Translation* invalid = shader->GetOrCreateTranslation(7);
  qel::testing::LogCapture log;
  EXPECT_FALSE(translator.TranslateAnalyzedShader(*invalid));
  EXPECT_EQ(log.Count(log::kError, {"Shader translation fatal error: broken"}), 1);
  EXPECT_EQ(invalid->DumpTranslation(folder.path(), "vulkan"), (std::pair<std::filesystem::path, std::filesystem::path>{}));
}

TEST(ShaderDump, AnUnusableFolderIsLoggedAndGivesEmptyPaths) {
  qel::testing::TempFolder folder;
  // The stream is a temporary: it is closed at the end of this statement, leaving a regular file
  // on disk. A path that goes through that file can't be created as a folder.
  std::ofstream(folder / "file") << "x";
  auto shader = Analysed(ShaderType::kVertex, UcodeText().Cf("      exece").Cf("      cnop").Build());
  ASSERT_TRUE(shader);
  qel::testing::LogCapture log;
  auto paths = shader->DumpUcode(folder / "file" / "dumps");
  EXPECT_TRUE(paths.first.empty());
  EXPECT_TRUE(paths.second.empty());
  // The folder's end with the system's separators ("/file/dumps").
  const std::string dumps = (std::filesystem::path("x") / "file" / "dumps").string().substr(1);
  EXPECT_EQ(log.Count(log::kWarning, {"shader dump folder '", dumps + "' is not usable, "}), 1);

  // A write that fails is logged with the error's text.
  std::filesystem::create_directory(folder / "ro");
  // A directory sitting under the binary's name makes opening that file fail without relying on
  // permissions, which a privileged user would bypass. The name contains the default hash of
  // Analysed.
  std::filesystem::create_directory(folder / "ro" / "shader_ABCDEF0123456789.ucode.bin.vert");
  shader->DumpUcode(folder / "ro");
  // Only the binary's name is blocked, so exactly one warning is expected.
  EXPECT_EQ(log.Count(log::kWarning, {"write failed: ", "shader_ABCDEF0123456789.ucode.bin.vert", "(code "}), 1);
}

TEST(ShaderDump, AnalysisDumpsIntoAGivenFolder) {
  qel::testing::TempFolder folder;
  const uint32_t words[6] = {0x00001001, 0x00002000, 0, 0, 0, 0};
  Shader shader(ShaderType::kVertex, 0x1F, words, 6, std::endian::native);
  string::StringBuffer buffer;
  // With a folder given, the analysis writes the dump itself, with no call to DumpUcode. The short
  // hash 0x1F shows the zero padding in the name.
  shader.AnalyzeUcode(buffer, folder.path());
  EXPECT_TRUE(std::filesystem::exists(folder / "shader_000000000000001F.ucode.vert"));
}

TEST(ErrorText, SuccessMessageAndSystemCode) {
  // For kErrorNone the message is ignored. For other errors a system code is appended only if it
  // isn't 0, as the next two lines show.
  EXPECT_EQ(ErrorToString(Error{kErrorNone, "ignored", 0}), "Success");
  EXPECT_EQ(ErrorToString(Error{kErrorIo, "cannot write 'x'", 0}), "cannot write 'x'");
  EXPECT_EQ(ErrorToString(Error{kErrorIo, "cannot write 'x'", 13}), "cannot write 'x' (code 13)");
}

// Translator base.

TEST(ShaderTranslatorBase, HooksComeInProgramOrder) {
  // Covers every control flow kind the recorder knows, plus an empty instruction. The labels at 1,
  // 2 and 7 are the targets of the endloop, the loop, and the call and jump together.
  auto shader = Analysed(ShaderType::kVertex,
                         UcodeText()
                             .Cf("      exec", {UcodeText::Line("add r1, r0, c1"), UcodeText::Line("vfetch_full r2, r0.x, vf0"),
                                                UcodeText::Line("tfetch2D r3, r0.xy, tf1")})
                             .Cf("      loop i2, L2")
                             .Cf("      endloop i2, L1")
                             .Cf("")
                             .Cf("      alloc position")
                             .Cf("      cnop")
                             .Cf("      call L7")
                             .Cf("      jmp L7")
                             .Cf("      ret")
                             .Cf("      exece")
                             .Label(1)
                             .Label(2)
                             .Label(7)
                             .Build());
  ASSERT_TRUE(shader);
  RecordingTranslator translator;
  ASSERT_TRUE(translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(0)));
  // A label comes before the begin of its instruction, and label 7 appears once although two
  // instructions target it. The empty instruction at 3 gives only begin and end, while the cnop at
  // 5 also gives a nop. The exece at 9 has no instructions, yet its exec hooks are still called.
  std::vector<std::string> expected = {
      "reset",   "start",    "begin 0", "exec 3",  "alu add eM 0", "vfetch",     "tfetch",  "exec end", "end 0",
      "label 1", "begin 1",  "loop i2", "end 1",   "label 2",      "begin 2",    "endloop", "end 2",    "begin 3",
      "end 3",   "begin 4",  "alloc 1 eM 0", "end 4", "begin 5",   "nop 5",      "end 5",   "begin 6",  "call",
      "end 6",   "label 7",  "begin 7", "jmp",     "end 7",        "begin 8",    "ret",     "end 8",    "begin 9",
      "exec 0",  "exec end", "end 9",   "complete", "post"};
  EXPECT_EQ(translator.calls, expected);
  const Shader::Translation* translation = shader->GetTranslation(0);
  EXPECT_TRUE(translation->IsTranslated());
  EXPECT_TRUE(translation->IsValid());
  EXPECT_EQ(translation->GetTranslatedBinary(), std::vector<uint8_t>({1, 2, 3}));
}

TEST(ShaderTranslatorBase, AFatalErrorWhileCompletingInvalidatesTheTranslation) {
  auto shader = Analysed(ShaderType::kPixel, UcodeText().Cf("      exece").Cf("      cnop").Build());
  ASSERT_TRUE(shader);
  RecordingTranslator translator;
  // This error is raised inside CompleteTranslation, after all instructions were processed, so
  // validity has to be decided after that call returns.
  translator.errors_when_completing = {"late"};
  qel::testing::LogCapture log;
  Shader::Translation* translation = shader->GetOrCreateTranslation(0);
  EXPECT_FALSE(translator.TranslateAnalyzedShader(*translation));
  // Translated and valid are separate states: the run reached its end, but the result must not be
  // used.
  EXPECT_TRUE(translation->IsTranslated());
  EXPECT_FALSE(translation->IsValid());
  ASSERT_EQ(translation->GetErrors().size(), 1u);
  EXPECT_EQ(translation->GetErrors()[0].message, "late");
  // The next translation starts with an empty list.
  translator.errors_when_completing.clear();
  // The same translator is reused on purpose: an error list kept from the first run would make
  // this translation fail as well.
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(1)));
  EXPECT_TRUE(shader->GetTranslation(1)->GetErrors().empty());
}

TEST(ShaderTranslatorBase, AnUnanalysedShaderCallsNoHook) {
  const uint32_t words[3] = {};
  Shader shader(ShaderType::kVertex, 1, words, 3, std::endian::native);
  RecordingTranslator translator;
  qel::testing::LogCapture log;
  EXPECT_FALSE(translator.TranslateAnalyzedShader(*shader.GetOrCreateTranslation(0)));
  // Even reset is missing from the list, so the check for analysis comes before any work on the
  // translator's state.
  EXPECT_TRUE(translator.calls.empty());
  EXPECT_FALSE(shader.GetTranslation(0)->IsTranslated());
  EXPECT_EQ(log.Count(log::kError, {"AnalyzeUcode must be done on the shader before translation"}), 1);
}

TEST(ShaderTranslatorBase, RegisterCountRule) {
  // The modification's count matters only when registers are addressed relatively, and then the
  // larger of it and the static bound wins. Registers that are only read count too: r9 in the last
  // case gives a bound of 10, which beats 3.
  struct Case {
    const char* line;
    uint32_t modification_count;
    uint32_t expected;
  } cases[] = {
      {"add r5, r0, r0", 64, 6},      // no relative addressing: the static bound
      {"add r[5+aL], r0, r0", 64, 64},  // relative: raised to the modification's count
      {"add r[1+aL], r9, r0", 3, 10},   // never lowered below the static bound
  };
  for (const Case& c : cases) {
    auto shader = Analysed(ShaderType::kPixel, UcodeText().Cf("      exece", {UcodeText::Line(c.line)}).Cf("      cnop").Build());
    ASSERT_TRUE(shader);
    RecordingTranslator translator;
    translator.modification_register_count = c.modification_count;
    // The result isn't checked, since only the register count kept by the translator is of
    // interest here.
    translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(0));
    EXPECT_EQ(translator.register_count(), c.expected) << c.line;
  }
}

TEST(ShaderTranslatorBase, MemExportMasksFollowTheClause) {
  // eM1 adds 2 and eM3 adds 8, so the four instructions of the first exec see 0, 2, 2 and 10, and
  // the alloc that follows still sees 10.
  auto shader = Analysed(ShaderType::kVertex,
                         UcodeText()
                             .Cf("      exec", {Eq(1), UcodeText::Line("add r1, r0, r0"), Eq(3), UcodeText::Line("add r1, r0, r0")})
                             .Cf("      alloc export = 1")
                             .Cf("      exece", {UcodeText::Line("add r2, r0, r0")})
                             .Cf("      exec", {UcodeText::Line("add r3, r0, r0")})
                             .Build());
  ASSERT_TRUE(shader);
  RecordingTranslator translator;
  translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(0));
  std::vector<std::string> alus;
  // Keeps only the ALU and alloc records, the ones that carry a mask, so the comparison doesn't
  // depend on the other hooks.
  std::copy_if(translator.calls.begin(), translator.calls.end(), std::back_inserter(alus),
               [](const std::string& call) { return call.starts_with("alu") || call.starts_with("alloc"); });
  // Within a clause the masks grow; each clause starts from its own stored
  // state: an alloc starts a new export, and the last exec follows an exece.
  EXPECT_EQ(alus, (std::vector<std::string>{"alu max eM 0", "alu add eM 2", "alu max eM 2", "alu add eM 10",
                                            "alloc 3 eM 10", "alu add eM 0", "alu add eM 0"}));
}

}  // namespace
}  // namespace qel::gpu
