// Guest shader objects with their debug disassembly, and the root
// signatures of draws: the bindful descriptions, their cache by binding
// counts, and the global ones of bindless mode.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

// The leading zero digit matters: the error text checked below must print the hash padded to 16
// digits.
constexpr uint64_t kHash = 0x0123456789ABCDEFull;

// Assembles and analyses the microcode. ASSERT macros need a void function, so a failed assembly
// is reported with EXPECT and ends in a null return.
std::unique_ptr<D3D12Shader> AnalysedD3D12Shader(const std::string& ucode, xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(ucode, type);
  EXPECT_TRUE(words.has_value());
  if (!words) return nullptr;
  auto shader = std::make_unique<D3D12Shader>(type, kHash, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  shader->AnalyzeUcode(scratch);
  return shader;
}

// A pixel shader with texture and sampler bindings.
gpu::testing::Translated TranslatedTexturedPixelShader(gpu::testing::TestTranslator& translator) {
  return gpu::testing::TranslateInto(
      translator,
      AnalysedD3D12Shader(gpu::testing::PixelUcode("tfetch2D r1, r0.xy, tf0"), xenos::ShaderType::kPixel), 1);
}

TEST(D3D12ShaderTest, TranslationsDisassembleTheirDxbcAndDxilAddsNothingHere) {
  XenosSettings settings;
  gpu::testing::TestTranslator translator(settings);
  translator.full = true;
  const gpu::testing::Translated translated = TranslatedTexturedPixelShader(translator);
  ASSERT_EQ(translated.Errors(), "");
  // The cast checks the dynamic type: the shader must create its own kind of translation, as only
  // that one has the disassembly method called below.
  auto* translation = dynamic_cast<D3D12Shader::D3D12Translation*>(translated.translation);
  ASSERT_NE(translation, nullptr) << "a D3D12 shader makes D3D12 translations";
  const auto* shader = static_cast<const D3D12Shader*>(translated.shader.get());
  // Translating does not assign binding layouts; until they are set the identifier reads as 0.
  EXPECT_FALSE(shader->AreBindingLayoutsAssigned());
  EXPECT_EQ(shader->GetTextureBindingLayoutUserUID(), 0u);

  // The reference text comes from disassembling the same container directly, so the test doesn't
  // depend on the exact wording of the listing.
  auto listing = DisassembleDXBC(translation->GetTranslatedBinary());
  ASSERT_TRUE(listing.has_value());
  // Capturing starts after the translation, so the counts below cover only what disassembling
  // logs.
  qel::testing::LogCapture log;
  translation->DisassembleDxbcAndDxil(true, false);
  EXPECT_EQ(translation->GetHostDisassembly(), *listing);
  translation->DisassembleDxbcAndDxil(false, false);
  EXPECT_EQ(translation->GetHostDisassembly(), "") << "the text is replaced";
  // DXIL asked for: the DXBC listing stands alone, without blank lines.
  translation->DisassembleDxbcAndDxil(true, true);
  // The second request checks that the text is replaced rather than appended to, and that the
  // warning isn't logged again.
  translation->DisassembleDxbcAndDxil(true, true);
  EXPECT_EQ(translation->GetHostDisassembly(), *listing);
  // At most one rather than exactly one: the count may also be zero, for instance if the warning
  // is given once per process and was already logged before the capture.
  EXPECT_LE(log.Count(log::kWarning, {"DXIL disassembly of shaders is unavailable"}), 1);
  EXPECT_EQ(log.Count(log::kError, {}), 0);

  // A translation with no container: the error names the microcode hash.
  auto* untranslated = dynamic_cast<D3D12Shader::D3D12Translation*>(translated.shader->GetOrCreateTranslation(2));
  ASSERT_NE(untranslated, nullptr);
  // The text set beforehand shows that a failed disassembly clears the old listing instead of
  // leaving it in place.
  untranslated->SetHostDisassembly("old");
  untranslated->DisassembleDxbcAndDxil(true, false);
  EXPECT_EQ(untranslated->GetHostDisassembly(), "");
  EXPECT_EQ(log.Count(log::kError, {"Failed to disassemble DXBC shader 0123456789ABCDEF"}), 1);
}

TEST(D3D12ShaderTest, BindingLayoutIdentifiersArePublishedTogether) {
  const uint32_t word = 0;
  // A single zero word is enough microcode here, as the shader is neither analysed nor translated.
  D3D12Shader shader(xenos::ShaderType::kVertex, kHash, &word, 1);
  // Two different values, so that swapping the texture and sampler identifiers would be noticed.
  shader.SetBindingLayoutUserUIDs(3, 5);
  EXPECT_TRUE(shader.AreBindingLayoutsAssigned());
  EXPECT_EQ(shader.GetTextureBindingLayoutUserUID(), 3u);
  EXPECT_EQ(shader.GetSamplerBindingLayoutUserUID(), 5u);
}

using Processor = D3D12CommandProcessor;

// Parameters 0 to 4 are constant buffers and 5 is a descriptor table that is there in each case.
// From 6 on come pixel textures, pixel samplers, vertex textures and vertex samplers, and a zero
// count leaves its table out, so later ones move down: with 3 pixel samplers alone, their table is
// parameter 6.
TEST(D3D12RootSignatureDescriptionTest, TheBindingCountsAddTablesInTheirOrder) {
  struct Case {
    uint32_t pixel_textures, pixel_samplers, vertex_textures, vertex_samplers;
    bool tessellated, rov;
    // Per optional parameter from index 6: range type, count, base register,
    // visibility.
    std::vector<std::array<uint32_t, 4>> tables;
  };
  constexpr uint32_t kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
  constexpr uint32_t kPixel = D3D12_SHADER_VISIBILITY_PIXEL, kVertex = D3D12_SHADER_VISIBILITY_VERTEX,
                     kDomain = D3D12_SHADER_VISIBILITY_DOMAIN;
  // Texture ranges start at register 1 and sampler ranges at register 0. Pixel and vertex tables
  // reuse the same registers and are told apart by visibility, which becomes the domain stage when
  // tessellated.
  const Case cases[] = {
      {0, 0, 0, 0, false, false, {}},
      {0, 0, 0, 0, true, true, {}},
      {0, 3, 0, 0, false, false, {{kSampler, 3, 0, kPixel}}},
      {2, 1, 4, 5, false, false,
       {{kSrv, 2, 1, kPixel}, {kSampler, 1, 0, kPixel}, {kSrv, 4, 1, kVertex}, {kSampler, 5, 0, kVertex}}},
      {0, 0, 1, 1, true, false, {{kSrv, 1, 1, kDomain}, {kSampler, 1, 0, kDomain}}},
  };
  for (const Case& c : cases) {
    // The description is built from the key alone, so the counts have to survive being packed into
    // it and unpacked again. The rov flag isn't in the key and is passed beside it.
    const uint32_t key = Processor::GetBindfulRootSignatureKey(c.pixel_textures, c.pixel_samplers,
                                                               c.vertex_textures, c.vertex_samplers, c.tessellated);
    SCOPED_TRACE(::testing::Message() << "key " << std::hex << key << " rov " << c.rov);
    // Declared ahead of the description so that it outlives it: the parameter and range pointers
    // read below need memory that stays alive for the whole iteration.
    Processor::BindfulRootSignatureStorage storage;
    const D3D12_ROOT_SIGNATURE_DESC desc = Processor::DescribeBindfulRootSignature(key, c.rov, storage);
    EXPECT_EQ(desc.Flags, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    EXPECT_EQ(desc.NumStaticSamplers, 0u);
    // An assertion rather than an expectation, because the loops below index the parameters up to
    // this count.
    ASSERT_EQ(desc.NumParameters, 6 + c.tables.size());
    const uint32_t vertex_visibility = c.tessellated ? kDomain : kVertex;
    // Register and visibility of each constant buffer. Parameters 1 and 2 both use register 1,
    // which is valid only because different stages see them.
    const uint32_t cbvs[5][2] = {{3, D3D12_SHADER_VISIBILITY_ALL},
                                 {1, vertex_visibility},
                                 {1, kPixel},
                                 {0, D3D12_SHADER_VISIBILITY_ALL},
                                 {2, D3D12_SHADER_VISIBILITY_ALL}};
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(desc.pParameters[i].ParameterType, D3D12_ROOT_PARAMETER_TYPE_CBV) << i;
      EXPECT_EQ(desc.pParameters[i].Descriptor.ShaderRegister, cbvs[i][0]) << i;
      EXPECT_EQ(uint32_t(desc.pParameters[i].ShaderVisibility), cbvs[i][1]) << i;
    }
    const D3D12_ROOT_DESCRIPTOR_TABLE& memory = desc.pParameters[5].DescriptorTable;
    // With rov the table has a third range, at register 1 and descriptor 2, right after the SRV
    // and the UAV at descriptors 0 and 1.
    ASSERT_EQ(memory.NumDescriptorRanges, c.rov ? 3u : 2u);
    EXPECT_EQ(memory.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(memory.pDescriptorRanges[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
    EXPECT_EQ(memory.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 1u);
    if (c.rov) {
      EXPECT_EQ(memory.pDescriptorRanges[2].BaseShaderRegister, 1u);
      EXPECT_EQ(memory.pDescriptorRanges[2].OffsetInDescriptorsFromTableStart, 2u);
    }
    for (size_t i = 0; i < c.tables.size(); ++i) {
      const D3D12_ROOT_PARAMETER& parameter = desc.pParameters[6 + i];
      ASSERT_EQ(parameter.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) << i;
      ASSERT_EQ(parameter.DescriptorTable.NumDescriptorRanges, 1u);
      const D3D12_DESCRIPTOR_RANGE& range = parameter.DescriptorTable.pDescriptorRanges[0];
      EXPECT_EQ(uint32_t(range.RangeType), c.tables[i][0]) << i;
      EXPECT_EQ(range.NumDescriptors, c.tables[i][1]) << i;
      EXPECT_EQ(range.BaseShaderRegister, c.tables[i][2]) << i;
      EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, 0u) << i;
      EXPECT_EQ(uint32_t(parameter.ShaderVisibility), c.tables[i][3]) << i;
    }
  }
  // The counts take 8 + 7 + 8 + 7 = 30 bits, so the tessellation flag is bit 30. With each count
  // at its largest, the low 30 bits are all set and that flag stays clear.
  EXPECT_EQ(Processor::GetBindfulRootSignatureKey(0, 0, 0, 0, true), 0x40000000u);
  EXPECT_EQ(Processor::GetBindfulRootSignatureKey(0xFF, 0x7F, 0xFF, 0x7F, false), 0x3FFFFFFFu);
}

class D3D12DrawRootSignatureTest : public testing::D3D12CommandProcessorTest {};

TEST_F(D3D12DrawRootSignatureTest, BindfulRootSignaturesAreSharedByShadersWithEqualCounts) {
  // Has to come before SetupContext, which sets the processor up for one mode; the other test of
  // this fixture leaves the setting alone and gets bindless.
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  ASSERT_TRUE(SetupContext());
  ASSERT_FALSE(processor_->IsBindless());
  XenosSettings settings;
  gpu::testing::TestTranslator translator(settings);
  translator.full = true;
  // Two separate shader objects from the same microcode: their binding counts agree while their
  // addresses differ.
  const gpu::testing::Translated first = TranslatedTexturedPixelShader(translator);
  const gpu::testing::Translated second = TranslatedTexturedPixelShader(translator);
  ASSERT_EQ(first.Errors(), "");
  // With no bindings the textured signature would have the same key as the plain one, and the
  // comparison of the two below would mean nothing.
  ASSERT_GT(first.shader->texture_binding_list().size(), 0u);
  ASSERT_GT(first.shader->sampler_binding_list().size(), 0u);
  ASSERT_EQ(second.shader->texture_binding_list().size(), first.shader->texture_binding_list().size());
  const uint32_t word = 0;
  const D3D12Shader vertex(xenos::ShaderType::kVertex, kHash, &word, 1);

  ID3D12RootSignature* plain = processor_->GetRootSignature(vertex, nullptr, false);
  ASSERT_NE(plain, nullptr);
  // A repeated request must return the same object from the cache, not an equal new one.
  EXPECT_EQ(processor_->GetRootSignature(vertex, nullptr, false), plain);
  // The counts are those of the plain signature; the tessellation bit alone changes the key, since
  // the vertex constants must then be visible to the domain stage.
  ID3D12RootSignature* tessellated = processor_->GetRootSignature(vertex, nullptr, true);
  ASSERT_NE(tessellated, nullptr);
  EXPECT_NE(tessellated, plain);
  ID3D12RootSignature* textured = processor_->GetRootSignature(vertex, first.shader.get(), false);
  ASSERT_NE(textured, nullptr);
  EXPECT_NE(textured, plain);
  EXPECT_EQ(processor_->GetRootSignature(vertex, second.shader.get(), false), textured)
      << "another shader with the same counts";
  // The pixel shader's bindings on the vertex side are another layout.
  EXPECT_NE(processor_->GetRootSignature(*first.shader, nullptr, false), textured);
}

TEST_F(D3D12DrawRootSignatureTest, BindlessDrawsTakeTheGlobalRootSignatures) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->IsBindless());
  const uint32_t word = 0;
  const D3D12Shader vertex(xenos::ShaderType::kVertex, kHash, &word, 1);
  // Bindless mode needs no tables sized by a shader's bindings, so the tessellation flag alone
  // selects between the global signatures, and the pointers must be identical.
  EXPECT_EQ(processor_->GetRootSignature(vertex, nullptr, false), processor_->GetBindlessRootSignature(false));
  EXPECT_EQ(processor_->GetRootSignature(vertex, nullptr, true), processor_->GetBindlessRootSignature(true));
}

}  // namespace
}  // namespace qel::gpu::d3d12
