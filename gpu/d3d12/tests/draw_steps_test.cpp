// The steps of a draw on lavapipe: guest memory residency of vertex buffers
// and memory exports, the host topology, the recorded draw call with its
// index buffer, and the frame's pipeline wait budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_primitive_processor.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/committed_scaled_resolve_device.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using Kind = RecordedCommandList::Kind;
using Processing = PrimitiveProcessor::ProcessingResult;
using IndexType = PrimitiveProcessor::ProcessedIndexBufferType;
using P = D3D12CommandProcessor;

using testing::Record;
using testing::Records;

// Reads a record's raw argument bytes back as T. The copy avoids any demand on the alignment of
// the storage, but nothing checks the type: the caller must have looked at record.kind first and
// must pick the structure recorded for that kind.
template <typename T>
T Arguments(const Record& record) {
  T value;
  std::memcpy(&value, record.arguments, sizeof(T));
  return value;
}

// Descriptor heap and barrier records are dropped, so an expected list names only copies, state
// and draws and does not depend on how many transitions a step needed. An empty result therefore
// means no such command, not an empty list. Tests that care about barriers use Records directly.
std::vector<Kind> Kinds(const RecordedCommandList& list) {
  std::vector<Kind> kinds;
  for (const Record& record : Records(list)) {
    if (record.kind != Kind::kSetDescriptorHeaps && record.kind != Kind::kResourceBarrier) {
      kinds.push_back(record.kind);
    }
  }
  return kinds;
}

class D3D12DrawStepsTest : public D3D12CommandProcessorTest {
 protected:
  // Leaves a submission open, which the recording calls in the tests rely on. Each test closes it
  // itself with EndSubmission.
  void Open() {
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    ASSERT_TRUE(processor_->BeginSubmission());
  }
  const RecordedCommandList& List() { return processor_->GetDeferredCommandList(); }
  // A vertex shader fetching through vertex fetch constant 0 (vf95 to the
  // assembler), analyzed.
  Shader& FetchingVertexShader() {
    // The fetched r1 is exported as the position, so the program is complete while touching just
    // one fetch constant. That leaves a single buffer whose residency the tests have to follow.
    const auto words = gpu::testing::AssembleUcodeBigEndian(
        gpu::testing::UcodeText()
            .Cf("      exec", {gpu::testing::UcodeText::Line(
                                   "vfetch_full r1, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT, Stride=4")})
            .Cf("      alloc position")
            .Cf("      exece", {gpu::testing::UcodeText::Line("max oPos, r1, r1")})
            .Build(),
        xenos::ShaderType::kVertex);
    EXPECT_TRUE(words.has_value());
    D3D12PipelineCache& cache = *processor_->GetPipelineCache();
    Shader* shader = cache.LoadShader(xenos::ShaderType::kVertex, words->data(), uint32_t(words->size()));
    cache.AnalyzeShaderUcode(*shader);
    return *shader;
  }
  // Writes both halves of fetch constant 0. The low two bits of dword0 are the type and the rest
  // is the address; dword1 gives the size. So 0x1FFFFFC0 | 3 with 128 is reported as address
  // 0x1FFFFFC0, size 128.
  void FetchConstant(uint32_t dword0, uint32_t dword1) {
    processor_->WriteRegister(0x4800, dword0);
    processor_->WriteRegister(0x4801, dword1);
  }
};

TEST_F(D3D12DrawStepsTest, VertexBuffersAreMadeResidentOnceAndInvalidOrOutsideRangesFailTheDraw) {
  Open();
  Shader& shader = FetchingVertexShader();
  // Bit 0 of the first word stands for constant 0, the one FetchConstant writes. If the shader
  // used another constant, the requests below would not depend on the registers being changed.
  ASSERT_EQ(shader.GetConstantRegisterMap().vertex_fetch_constants_used[0], 1u);
  FetchConstant(0x10000 | 3, 64);
  EXPECT_TRUE(processor_->RequestVertexBuffers(shader));
  EXPECT_TRUE(processor_->IsVertexBufferResident(0));
  EXPECT_FALSE(processor_->IsVertexBufferResident(1)) << "not fetched";

  struct Case {
    uint32_t dword0, dword1;
    bool allow_invalid, ok;
    const char* message;
  };
  // Type 3 passes, type 1 passes only when the setting allows it, and types 0 and 2 fail even
  // then. Of the two range cases, 0x1FFFFFC0 + 128 ends at 0x20000040, 64 bytes past the end,
  // while 0xFFFFFFFC + 8 wraps to 4 in 32 bits, so comparing just the wrapped end with the memory
  // size would let it through.
  const Case cases[] = {
      {0x10000 | 1, 64, false, false, "has \"invalid\" type!"},
      {0x10000 | 1, 64, true, true, nullptr},
      {0x10000 | 0, 64, true, false, "is completely invalid!"},
      {0x10000 | 2, 64, true, false, "is completely invalid!"},
      // Past the end of the 512 MiB.
      {0x1FFFFFC0 | 3, 128, false, false, "Failed to request vertex buffer at 0x1FFFFFC0 (size 128)"},
      {0xFFFFFFFC | 3, 8, false, false, "Failed to request vertex buffer at 0xFFFFFFFC (size 8)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(driver_.allow_invalid_fetch_constants.Set(c.allow_invalid));
    // The write has to drop the residency by itself, before any new request. This counts in the
    // first and third cases, which follow a successful request; the others follow a failed one and
    // start out not resident.
    FetchConstant(c.dword0, c.dword1);
    EXPECT_FALSE(processor_->IsVertexBufferResident(0)) << "a write invalidates the residency";
    qel::testing::LogCapture log;
    EXPECT_EQ(processor_->RequestVertexBuffers(shader), c.ok) << c.dword0;
    EXPECT_EQ(processor_->IsVertexBufferResident(0), c.ok);
    if (c.message) {
      // The counts of both levels are added so that a case need not say whether its message is a
      // warning or an error. It must appear exactly once.
      EXPECT_EQ(log.Count(log::kWarning, {c.message}) + log.Count(log::kError, {c.message}), 1) << c.message;
    }
  }
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12DrawStepsTest, MemExportStreamsAreMadeResidentAndUnknownOnesTakeTheWholeMemory) {
  Open();
  qel::testing::LogCapture log;
  // A range is a start in dwords and a size in bytes, hence the divisions by 4. The second one
  // runs from 0x1FFFFF00 for 512 bytes and ends at 0x20000100, 256 bytes too far.
  EXPECT_TRUE(processor_->RequestMemExportRanges({{0x1000 / 4, 256}}, true));
  EXPECT_FALSE(processor_->RequestMemExportRanges({{0x1FFFFF00 / 4, 512}}, true));
  EXPECT_EQ(log.Count(log::kError, {"Failed to request memexport stream at 0x1FFFFF00 (size 512) in the shared memory"}),
            1);
  EXPECT_TRUE(processor_->RequestMemExportRanges({{0x3FFFFFF0, 64}}, false)) << "no memexport: nothing requested";
  // No destination known: all 512 MiB, which the test's 16 MiB of guest
  // memory cannot fill; afterwards all of it is the GPU's.
  EXPECT_FALSE(processor_->RequestMemExportRanges({}, true));
  EXPECT_EQ(log.Count(log::kError, {"Failed to request full shared memory residency for unresolved memexport "
                                    "destinations"}),
            1);
  // The transition to unordered access and the marking come first and are flushed, so that their
  // barriers are already counted in the number of records taken next. The empty range list again
  // stands for the whole memory.
  processor_->GetSharedMemory()->SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  processor_->MarkMemExportWritten({});
  processor_->FlushBarriers();
  const size_t before = Records(List()).size();
  // The buffer is already in this state, so no transition is due. The one new record comes from
  // the write marked above, which has to be finished before later accesses.
  processor_->GetSharedMemory()->SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  processor_->FlushBarriers();
  const std::vector<Record> records = Records(List());
  ASSERT_EQ(records.size(), before + 1) << "the pending writes need a UAV barrier before the next use";
  EXPECT_EQ(records.back().kind, Kind::kResourceBarrier);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST(D3D12DrawTopologyTest, EachHostPrimitiveHasItsTopologyAndOthersFailNamingTheType) {
  struct Case {
    PrimitiveType type;
    uint32_t host_vertex_shader_type;
    bool adaptive;
    D3D12_PRIMITIVE_TOPOLOGY topology;  // undefined: unsupported
  };
  // A shader type of 0 is an untessellated draw, where rectangles go out as triangle lists and
  // quads as four-vertex adjacency lines; quads with type 7 do the same. Patches have 3 or 4
  // control points under adaptive tessellation and a single one otherwise. The last row shows that
  // a strip, fine without tessellation, has no patch form.
  const Case cases[] = {
      {PrimitiveType::kPointList, 0, false, D3D_PRIMITIVE_TOPOLOGY_POINTLIST},
      {PrimitiveType::kLineList, 0, false, D3D_PRIMITIVE_TOPOLOGY_LINELIST},
      {PrimitiveType::kLineStrip, 0, false, D3D_PRIMITIVE_TOPOLOGY_LINESTRIP},
      {PrimitiveType::kTriangleList, 0, false, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
      {PrimitiveType::kTriangleStrip, 0, false, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
      {PrimitiveType::kRectangleList, 0, false, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
      {PrimitiveType::kQuadList, 0, false, D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ},
      {PrimitiveType::kQuadList, 7, false, D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ},
      {PrimitiveType::kTriangleFan, 0, false, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED},
      {PrimitiveType::kLineLoop, 0, false, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED},
      {PrimitiveType::kTriangleList, 1, false, D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kQuadList, 6, false, D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kTrianglePatch, 3, true, D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kTrianglePatch, 3, false, D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kQuadPatch, 4, true, D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kQuadPatch, 4, false, D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST},
      {PrimitiveType::kTriangleStrip, 2, false, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED},
  };
  for (const Case& c : cases) {
    qel::testing::LogCapture log;
    D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    const bool ok = D3D12CommandProcessor::GetDrawTopology(c.type, c.host_vertex_shader_type, c.adaptive, topology);
    EXPECT_EQ(ok, c.topology != D3D_PRIMITIVE_TOPOLOGY_UNDEFINED) << uint32_t(c.type);
    if (ok) {
      EXPECT_EQ(topology, c.topology) << uint32_t(c.type) << " " << c.host_vertex_shader_type;
      continue;
    }
    // The wording depends on whether the shader type is nonzero, so a failed fan and a failed
    // tessellated strip give different messages. The type is printed as a number.
    const std::string name = (c.host_vertex_shader_type ? "Host tessellated primitive type " : "Host primitive type ") +
                             std::to_string(uint32_t(c.type)) + " returned by the primitive processor";
    EXPECT_EQ(log.Count(log::kError, {name}), 1) << name;
  }
}

TEST_F(D3D12DrawStepsTest, DrawCallsTakeTheirIndexBufferFromWhereTheIndicesAre) {
  Open();
  RecordedCommandList& list = processor_->GetDeferredCommandList();
  D3D12SharedMemory& shared_memory = *processor_->GetSharedMemory();
  Processing processing{};
  // Six indices make 12 bytes at 16 bits and 24 bytes at 32 bits, the view sizes expected further
  // down.
  processing.host_draw_vertex_count = 6;
  // Takes the last view still in the list, or a zeroed one if none was set. It reads the list at
  // the time of the call, so it must run before the next Reset.
  const auto last_index_buffer = [&] {
    D3D12_INDEX_BUFFER_VIEW view{};
    for (const Record& record : Records(list)) {
      if (record.kind == Kind::kSetIndexBuffer) view = Arguments<D3D12_INDEX_BUFFER_VIEW>(record);
    }
    return view;
  };

  // No index buffer.
  list.Reset();
  ASSERT_TRUE(processor_->RecordDrawCall(processing, false));
  EXPECT_EQ(Kinds(list), std::vector{Kind::kDrawInstanced});
  EXPECT_EQ(shared_memory.GetBufferState(), D3D12_RESOURCE_STATES(0xC2));

  // Guest indices in place, 16 and 32 bits.
  processing.index_buffer_type = IndexType::kGuestDMA;
  processing.guest_index_base = 0x2000;
  for (bool index32 : {false, true}) {
    processing.host_index_format = index32 ? PrimitiveProcessor::IndexFormat::kInt32 : PrimitiveProcessor::IndexFormat::kInt16;
    // Resetting before each draw leaves only that draw's commands in the list, which lets the
    // whole sequence be compared exactly.
    list.Reset();
    ASSERT_TRUE(processor_->RecordDrawCall(processing, false));
    EXPECT_EQ(Kinds(list), (std::vector{Kind::kSetIndexBuffer, Kind::kDrawIndexedInstanced}));
    const D3D12_INDEX_BUFFER_VIEW view = last_index_buffer();
    EXPECT_EQ(view.BufferLocation, shared_memory.GetGPUAddress() + 0x2000);
    EXPECT_EQ(view.SizeInBytes, index32 ? 24u : 12u);
    EXPECT_EQ(view.Format, index32 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT);
  }

  // Under memexport the shared memory is an unordered access target: the
  // indices are drawn from a copy in the scratch buffer.
  list.Reset();
  // A D3D12 buffer cannot be in the unordered access state and an index buffer state at once,
  // hence the extra copy. The processing still holds the 32-bit format from the loop's last pass,
  // so 24 bytes are needed.
  ASSERT_TRUE(processor_->RecordDrawCall(processing, true));
  EXPECT_EQ(Kinds(list), (std::vector{Kind::kCopyBufferRegion, Kind::kSetIndexBuffer, Kind::kDrawIndexedInstanced}));
  EXPECT_EQ(shared_memory.GetBufferState(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_NE(last_index_buffer().BufferLocation, shared_memory.GetGPUAddress() + 0x2000);
  // Acquiring works only if the draw has given the buffer back. Its address must equal the one in
  // the view, which proves that the indices were drawn from the scratch buffer and not merely from
  // somewhere outside the shared memory.
  ID3D12Resource* scratch = processor_->AcquireScratchBuffer(16, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_NE(scratch, nullptr) << "released after the draw";
  EXPECT_EQ(scratch ? scratch->GetGPUVirtualAddress() : 0, last_index_buffer().BufferLocation);
  processor_->ReleaseScratchBuffer(scratch, D3D12_RESOURCE_STATE_COPY_DEST);

  // Guest indices reaching past the 512 MiB: no view, no copy, a failed draw.
  qel::testing::LogCapture log;
  // With 32-bit indices still selected, the range is 0x1FFFFFF0 + 24 = 0x20000008, 8 bytes past
  // the end. The check has to come before anything is recorded on both paths, direct view and
  // scratch copy, so the list stays empty and the error is logged twice.
  processing.guest_index_base = 0x1FFFFFF0;
  for (bool memexport : {false, true}) {
    list.Reset();
    EXPECT_FALSE(processor_->RecordDrawCall(processing, memexport));
    EXPECT_TRUE(Kinds(list).empty());
  }
  EXPECT_EQ(log.Count(log::kError, {"Guest index buffer at 0x1FFFFFF0 (size 24) is outside the shared memory"}), 2);

  // Built-in indices at the handle's offset.
  processing.index_buffer_type = IndexType::kHostBuiltinForAuto;
  // Here the handle is a byte offset into the built-in buffer. The guest base is still the
  // out-of-range one, yet the draw succeeds, because the buffer type alone decides which fields
  // matter.
  processing.host_index_buffer_handle = 0x40;
  processing.host_index_format = PrimitiveProcessor::IndexFormat::kInt16;
  list.Reset();
  ASSERT_TRUE(processor_->RecordDrawCall(processing, false));
  EXPECT_EQ(last_index_buffer().BufferLocation,
            processor_->GetPrimitiveProcessor()->GetBuiltinIndexBufferGPUAddress() + 0x40);
  // A converted buffer that is not registered: nothing to draw from.
  processing.index_buffer_type = IndexType::kHostConverted;
  // For converted indices the handle has to be one the primitive processor knows. An unknown one
  // fails the draw before any command is recorded.
  processing.host_index_buffer_handle = 12345;
  list.Reset();
  EXPECT_FALSE(processor_->RecordDrawCall(processing, false));
  EXPECT_TRUE(Kinds(list).empty());
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12DrawStepsTest, TheHostViewportIsComputedOncePerKeyAndEachSubmissionRecordsAllFourStates) {
  Open();
  P& p = *processor_;
  RecordedCommandList& list = p.GetDeferredCommandList();
  p.WriteRegister(0x210F, std::bit_cast<uint32_t>(320.0f));  // PA_CL_VPORT_XSCALE
  // Taken after the register write and compared by difference, so viewports computed earlier do
  // not matter.
  const uint64_t before = p.GetHostViewportComputationCount();
  const draw_state::HostViewport first = p.GetDrawHostViewport(0, false);
  p.GetDrawHostViewport(0, false);
  EXPECT_EQ(p.GetHostViewportComputationCount(), before + 1) << "the same key";
  p.GetDrawHostViewport(0, true);
  EXPECT_EQ(p.GetHostViewportComputationCount(), before + 2) << "the pixel shader writes depth";
  p.WriteRegister(0x210F, std::bit_cast<uint32_t>(160.0f));
  p.GetDrawHostViewport(0, true);
  EXPECT_EQ(p.GetHostViewportComputationCount(), before + 3) << "a new X scale";

  list.Reset();
  // The viewport is passed in and not read from the registers, so the changed X scale has no
  // effect here. The second identical call must add nothing.
  p.UpdateFixedFunctionState(first, true, 0, 0xF);
  p.UpdateFixedFunctionState(first, true, 0, 0xF);
  EXPECT_EQ(Kinds(list), (std::vector{Kind::kSetViewport, Kind::kSetScissorRect, Kind::kSetBlendFactor,
                                      Kind::kSetStencilRef}))
      << "recorded once";
  p.WriteRegister(0x2106, std::bit_cast<uint32_t>(0.5f));  // RB_BLEND_GREEN
  // Resetting the list does not make the processor forget what it last recorded, so only the blend
  // factor, whose register changed, comes back.
  list.Reset();
  p.UpdateFixedFunctionState(first, true, 0, 0xF);
  EXPECT_EQ(Kinds(list), std::vector{Kind::kSetBlendFactor});
  ASSERT_TRUE(p.EndSubmission(false));

  ASSERT_TRUE(p.BeginSubmission());
  // The key is the same as in the last call before the submission ended; only the new submission
  // forces another computation.
  p.GetDrawHostViewport(0, true);
  EXPECT_EQ(p.GetHostViewportComputationCount(), before + 4) << "computed again in a new submission";
  // The list is not reset here, so the records from opening the submission are skipped by index.
  // The kinds are then taken unfiltered, and even a stray barrier among the four states would fail
  // the comparison.
  const size_t start = Records(list).size();
  p.UpdateFixedFunctionState(first, true, 0, 0xF);
  std::vector<Kind> kinds;
  const std::vector<Record> records = Records(list);
  for (size_t i = start; i < records.size(); ++i) kinds.push_back(records[i].kind);
  EXPECT_EQ(kinds, (std::vector{Kind::kSetViewport, Kind::kSetScissorRect, Kind::kSetBlendFactor,
                                Kind::kSetStencilRef}))
      << "nothing changed, yet all four are recorded";
  ASSERT_TRUE(p.EndSubmission(false));
}

TEST_F(D3D12DrawStepsTest, StencilReferencesFollowTheFacesDrawn) {
  Open();
  P& p = *processor_;
  RecordedCommandList& list = p.GetDeferredCommandList();
  // The reference is the low byte: 5 for front faces and 9 for back faces. The bits above are the
  // same in both registers, so only the references can differ.
  p.WriteRegister(xenos::reg::RB_STENCILREFMASK, 0xFF00 | 5);
  p.WriteRegister(xenos::reg::RB_STENCILREFMASK_BF, 0xFF00 | 9);
  // The device decides which columns of the table apply: front and back where both references can
  // be set, single where one value has to serve both faces.
  const bool independent = p.GetProvider().AreIndependentFrontAndBackStencilRefSupported();
  struct Case {
    bool polygonal;
    uint32_t depth_control;  // bit 7: back faces have their own stencil state
    uint32_t cull;           // PA_SU_SC_MODE_CNTL bits 0-1
    uint32_t front, back;    // with independent references
    uint32_t single;         // without them
  };
  // Without independent references, the second row culls front faces, so only back faces can be
  // drawn and 9 is used. In the fifth row bit 7 is clear, so back faces share the front state and
  // 5 holds despite the same culling.
  const Case cases[] = {
      {true, 1u << 7, 0, 5, 9, 5},
      {true, 1u << 7, 1, 5, 9, 9},  // only front faces culled: the back reference
      {true, 1u << 7, 2, 5, 9, 5},
      // Both faces culled: the back reference too, as for the masks.
      {true, 1u << 7, 3, 5, 9, 9},
      {true, 0, 1, 5, 5, 5},
      {false, 1u << 7, 1, 5, 5, 5},  // lines and points use the front reference
  };
  const draw_state::HostViewport viewport = p.GetDrawHostViewport(0, false);
  for (const Case& c : cases) {
    p.WriteRegister(xenos::reg::PA_SU_SC_MODE_CNTL, c.cull);
    // A new submission forces the stencil reference to be recorded again. Within one submission, a
    // case expecting the same value as the case before it would record nothing and found would
    // stay false.
    ASSERT_TRUE(p.EndSubmission(false));
    ASSERT_TRUE(p.BeginSubmission());
    list.Reset();
    p.UpdateFixedFunctionState(viewport, c.polygonal, c.depth_control, 0xF);
    bool found = false;
    for (const Record& record : Records(list)) {
      if (record.kind == Kind::kSetStencilRef) {
        found = true;
        const uint32_t expected = independent ? c.front : c.single;
        // A device with independent references may still get the single-value command, but only
        // when both faces want the same value.
        EXPECT_TRUE(!independent || c.front == c.back);
        EXPECT_EQ(Arguments<uint32_t>(record), expected) << c.cull << " " << c.polygonal;
      } else if (record.kind == Kind::kSetFrontAndBackStencilRef) {
        found = true;
        ASSERT_TRUE(independent);
        const auto references = Arguments<std::array<uint32_t, 2>>(record);
        EXPECT_EQ(references, (std::array{c.front, c.back}));
      }
    }
    EXPECT_TRUE(found);
  }
  ASSERT_TRUE(p.EndSubmission(false));
}

// At a draw resolution scale of 3x2, over committed scaled resolve memory
// (the device's own needs tiled resources).
class D3D12ScaledDrawStepsTest : public D3D12DrawStepsTest {
 protected:
  // The base set-up comes first because processor_ is used right after it. The factory is
  // installed before a test calls Open, so the replacement is in place when the context is set up.
  void SetUp() override {
    D3D12DrawStepsTest::SetUp();
    processor_->SetScaledResolveDeviceForTesting([](D3D12CommandProcessor& processor) {
      return std::make_unique<testing::CommittedScaledResolveDevice>(processor);
    });
  }
  // As a member it is constructed before SetUp runs and destroyed after the test has been torn
  // down, so the scale holds throughout.
  testing::ScopedDrawResolutionScale scale_{3, 2};
};

// The scissor is the guest's (the window scissor moved by the window offset,
// within the screen scissor and the surface pitch) at the scale.
TEST_F(D3D12ScaledDrawStepsTest, TheScissorIsTheGuestsAtTheDrawResolutionScale) {
  Open();
  P& p = *processor_;
  ASSERT_EQ(p.GetDrawResolutionScaleX(), 3u);
  ASSERT_EQ(p.GetDrawResolutionScaleY(), 2u);
  RecordedCommandList& list = p.GetDeferredCommandList();
  // Each packed register below has x in the low half and y in the high half. The pitch of 1280 is
  // wider than the screen scissor's 1000, so the screen scissor is what limits the right edge.
  p.WriteRegister(xenos::reg::RB_SURFACE_INFO, 1280);
  p.WriteRegister(xenos::reg::PA_SC_SCREEN_SCISSOR_TL, 0);
  p.WriteRegister(xenos::reg::PA_SC_SCREEN_SCISSOR_BR, 1000 | 600u << 16);
  // The offset moves (8, 6) to (12, 8) and (1100, 50) to (1104, 52); the right edge is then cut to
  // 1000. Multiplying x by 3 and y by 2 gives 36, 16, 3000 and 104.
  p.WriteRegister(xenos::reg::PA_SC_WINDOW_OFFSET, 4 | 2u << 16);
  p.WriteRegister(xenos::reg::PA_SC_WINDOW_SCISSOR_TL, 8 | 6u << 16);
  p.WriteRegister(xenos::reg::PA_SC_WINDOW_SCISSOR_BR, 1100 | 50u << 16);
  list.Reset();
  p.UpdateFixedFunctionState(p.GetDrawHostViewport(0, false), true, 0, 0xF);
  const std::vector<Record> records = Records(list);
  const auto found = std::ranges::find(records, Kind::kSetScissorRect, &Record::kind);
  ASSERT_NE(found, records.end());
  const D3D12_RECT rect = Arguments<D3D12_RECT>(*found);
  // (12, 8) to (1000, 52) in guest pixels.
  EXPECT_EQ(rect.left, 36);
  EXPECT_EQ(rect.top, 16);
  EXPECT_EQ(rect.right, 3000);
  EXPECT_EQ(rect.bottom, 104);
  ASSERT_TRUE(p.EndSubmission(false));
}

TEST_F(D3D12DrawStepsTest, PipelineWaitsShareTheFramesBudget) {
  Open();
  ASSERT_TRUE(driver_.async_pipeline_wait_ms.Set(10));
  EXPECT_EQ(processor_->GetPipelineWaitBudgetMs(), 10u);
  // Waits are given in nanoseconds. After 4.5 ms, 5.5 ms are left and 5 is returned: the remainder
  // is truncated, not the time spent, which would have given 6.
  processor_->AddPipelineWait(4'500'000);
  EXPECT_EQ(processor_->GetPipelineWaitBudgetMs(), 5u) << "whole milliseconds, truncated";
  // The total is now 10.5 ms, more than the budget. The unsigned result has to stop at zero, since
  // a wrapped difference would allow an enormous wait.
  processor_->AddPipelineWait(6'000'000);
  EXPECT_EQ(processor_->GetPipelineWaitBudgetMs(), 0u) << "used up, never negative";
  // Passing true ends the frame along with the submission, and that is what restores the full
  // budget.
  ASSERT_TRUE(processor_->EndSubmission(true));
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(processor_->GetPipelineWaitBudgetMs(), 10u) << "a new frame";
  // The setting is read on each query, so a change in the middle of a frame takes effect at once.
  ASSERT_TRUE(driver_.async_pipeline_wait_ms.Set(0));
  EXPECT_EQ(processor_->GetPipelineWaitBudgetMs(), 0u);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

}  // namespace
}  // namespace qel::gpu::d3d12
