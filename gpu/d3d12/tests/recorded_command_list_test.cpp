/*
 * Tests a command list that stores Direct3D 12 calls as records in memory and later replays them
 * into another list. The plain tests look at the stored words and at the calls a noting list
 * receives, without a device. The fixture builds pipelines on the software device; its test
 * records one long list, replays and submits it, then reads the results back from a single buffer.
 * Records replay in the order they were added, so bindings, draws, barriers and copies rely on
 * that order. Objects and pipeline slots named by a record have to stay alive until the replay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"
#include "gpu/d3d12/d3d12_recorded_command_list.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "gpu/d3d12/tests/noting_command_list.h"
#include "kConstantColorPs.h"
#include "kIndexValuesCs.h"
#include "kTransferVs.h"

namespace qel::gpu::d3d12 {
namespace {

using Kind = RecordedCommandList::Kind;
using testing::D3D12DeviceTest;
using testing::NotingCommandList;

TEST(RecordedCommandListTest, RecordsAreAHeaderWordAndAZeroFilledBlockOfWholeWords) {
  RecordedCommandList list(1 << 20);
  EXPECT_EQ(list.capacity_bytes(), size_t{1} << 20);
  // The 13 bytes are rounded up to two 8-byte words, so 16 bytes can be read, and the three past
  // the requested size must be zero too.
  auto* block = static_cast<uint8_t*>(list.AppendRecord(Kind::kSetMarker, 13));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  list.D3DDispatch(1, 2, 3);
  const std::vector<uint64_t>& words = list.words();
  ASSERT_EQ(words.size(), 1u + 2 + 1 + 2);
  // A header holds the kind in its low 32 bits and the block's length in words in its high 32
  // bits. The marker takes words 0 to 2, so the dispatch header is word 3. The three 32-bit group
  // counts need 12 bytes and so fill two words: 1 and 2 share word 4, and 3 lies in word 5.
  EXPECT_EQ(words[0], uint64_t{41} | uint64_t{2} << 32);
  EXPECT_EQ(words[3], uint64_t{7} | uint64_t{2} << 32);
  EXPECT_EQ(words[4], uint64_t{1} | uint64_t{2} << 32);
  list.Reset();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity_bytes(), size_t{1} << 20) << "Reset keeps the reserve";
}

TEST(RecordedCommandListTest, ReplayPassesNullsCountsAndStencilCallsAsTheRecordsSay) {
  // There are no objects behind these two addresses. Recording, replay and the noting list may
  // compare them with null or pass them on, but a call through either one would crash the test.
  ID3D12PipelineState* const pipeline = reinterpret_cast<ID3D12PipelineState*>(uintptr_t{0x1000});
  ID3D12DescriptorHeap* const heap = reinterpret_cast<ID3D12DescriptorHeap*>(uintptr_t{0x2000});
  const D3D12_SAMPLE_POSITION positions[2] = {{-3, 4}, {5, -6}};
  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so the pipeline, the heap
    // and the positions are handed in as arguments.
    void (*record)(RecordedCommandList& list, ID3D12PipelineState* pipeline, ID3D12DescriptorHeap* heap,
                   const D3D12_SAMPLE_POSITION* positions);
    // Whether the noting list offers the newer interface that takes separate front and back
    // stencil references.
    bool version_8;
    // Whether Execute is given a second list pointer for the calls that need it, or null.
    bool version_1;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"an empty list", [](RecordedCommandList&, auto, auto, auto) {}, true, true, {}},
      {"index buffers",
       [](RecordedCommandList& list, auto, auto, auto) {
         D3D12_INDEX_BUFFER_VIEW view = {0x10000, 64, DXGI_FORMAT_R16_UINT};
         list.D3DIASetIndexBuffer(&view);
         // Changing the view after it was recorded must not reach the first record, which still
         // replays format 57, the value of DXGI_FORMAT_R16_UINT. A view of unknown format is
         // replayed as null, just like a null view.
         view.Format = DXGI_FORMAT_UNKNOWN;
         list.D3DIASetIndexBuffer(&view);
         list.D3DIASetIndexBuffer(nullptr);
       },
       false, true, {"IASetIndexBuffer 57", "IASetIndexBuffer null", "IASetIndexBuffer null"}},
      {"descriptor heaps",
       [](RecordedCommandList& list, auto, ID3D12DescriptorHeap* heap, auto) {
         // The noted number is how many heaps are passed on. A null on either side is left out, so
         // the counts are 2, 1, 1 and 0.
         list.SetDescriptorHeaps(heap, heap);
         list.SetDescriptorHeaps(nullptr, heap);
         list.SetDescriptorHeaps(heap, nullptr);
         list.SetDescriptorHeaps(nullptr, nullptr);
       },
       false, true,
       {"SetDescriptorHeaps 2", "SetDescriptorHeaps 1", "SetDescriptorHeaps 1", "SetDescriptorHeaps 0"}},
      {"front and back stencil without version 8",
       [](RecordedCommandList& list, auto, auto, auto) {
         // Without the newer interface the front value stands for both faces: 3 and 4 become a
         // single reference of 3, and the back value is dropped.
         list.D3DOMSetFrontAndBackStencilRef(3, 4);
         list.D3DOMSetStencilRef(5);
         list.D3DOMSetFrontAndBackStencilRef(6, 7);
       },
       false, true, {"OMSetStencilRef 3", "OMSetStencilRef 5", "OMSetStencilRef 6"}},
      {"front and back stencil with version 8",
       [](RecordedCommandList& list, auto, auto, auto) {
         list.D3DOMSetFrontAndBackStencilRef(3, 4);
         list.D3DOMSetFrontAndBackStencilRef(6, 7);
       },
       true, true, {"OMSetFrontAndBackStencilRef 3 4", "OMSetFrontAndBackStencilRef 6 7"}},
      {"sample positions",
       [](RecordedCommandList& list, auto, auto, const D3D12_SAMPLE_POSITION* positions) {
         list.D3DSetSamplePositions(2, 1, positions);
         list.D3DSetSamplePositions(0, 0, nullptr);
         // Two samples for zero pixels describe no positions, so the pointer is ignored and null
         // is replayed. In the first call 2 times 1 positions are kept, and the noted -3,4 is the
         // first of them.
         list.D3DSetSamplePositions(2, 0, positions);
       },
       false, true, {"SetSamplePositions 2 1 -3,4", "SetSamplePositions 0 0 null", "SetSamplePositions 2 0 null"}},
      {"sample positions without version 1",
       [](RecordedCommandList& list, auto, auto, const D3D12_SAMPLE_POSITION* positions) {
         // With no second list there is nothing to make this call on, so the record is passed over
         // and the replay goes on without a failure.
         list.D3DSetSamplePositions(2, 1, positions);
       },
       false, false, {}},
      {"draws and dispatches need a pipeline",
       [](RecordedCommandList& list, ID3D12PipelineState* pipeline, auto, auto) {
         // A draw before the first pipeline is dropped. Setting null is not passed on either, but
         // it ends the state in which draws count, so calls 4 and 5 vanish although the real list
         // would still have the older pipeline bound.
         list.D3DDrawInstanced(1, 1, 0, 0);
         list.D3DSetPipelineState(pipeline);
         list.D3DDrawInstanced(2, 1, 0, 0);
         list.D3DDispatch(3, 1, 1);
         list.D3DSetPipelineState(nullptr);
         list.D3DDrawIndexedInstanced(4, 1, 0, 0, 0);
         list.D3DDispatch(5, 1, 1);
       },
       false, true, {"SetPipelineState set", "DrawInstanced 2", "Dispatch 3"}},
      {"root views and tables",
       [](RecordedCommandList& list, auto, auto, auto) {
         // Compute and graphics calls alternate, so a record replayed into the wrong one of the
         // two would show up as a wrong name in the list.
         list.D3DSetComputeRootConstantBufferView(0, 0x100);
         list.D3DSetGraphicsRootConstantBufferView(1, 0x200);
         list.D3DSetComputeRootDescriptorTable(2, {0x300});
         list.D3DSetGraphicsRootDescriptorTable(3, {0x400});
         list.D3DSetComputeRootShaderResourceView(4, 0x500);
         list.D3DSetGraphicsRootShaderResourceView(5, 0x600);
         list.D3DSetComputeRootUnorderedAccessView(6, 0x700);
         list.D3DSetGraphicsRootUnorderedAccessView(7, 0x800);
       },
       false, true,
       {"SetComputeRootConstantBufferView", "SetGraphicsRootConstantBufferView", "SetComputeRootDescriptorTable",
        "SetGraphicsRootDescriptorTable", "SetComputeRootShaderResourceView", "SetGraphicsRootShaderResourceView",
        "SetComputeRootUnorderedAccessView", "SetGraphicsRootUnorderedAccessView"}},
      {"events and markers",
       [](RecordedCommandList& list, auto, auto, auto) {
         // The last number is the size in bytes with the closing zero: "Swap" gives 5 and the
         // empty marker gives 1. The two spaces in the expected marker line are the ones on either
         // side of its empty text.
         list.BeginEvent("Swap");
         list.SetMarker("");
         list.EndEvent();
         list.AppendRecord(Kind(42), 16);  // unknown kinds are skipped
         // This record is nothing but its header word, while the one before it has two words of
         // data. The replay has to step over three words there and one here to stay in line with
         // the records.
         list.AppendRecord(Kind(255), 0);
       },
       false, true, {"BeginEvent 1 Swap 5", "SetMarker 1  1", "EndEvent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedCommandList list;
    c.record(list, pipeline, heap, positions);
    NotingCommandList noting(c.version_8);
    // The second argument is the same noting object seen through the later interface, so both
    // kinds of call end up in one ordered list.
    list.Execute(&noting, c.version_1 ? &noting : nullptr);
    EXPECT_EQ(noting.calls, c.calls);
    // The expected number of queries is taken from the case's description, so the wording "front
    // and back" at its start matters. Both such cases record two pairs yet expect one query, which
    // means that a refusal has to be remembered as well. Lists without a pair must not ask at all.
    const bool has_stencil_pair = std::string(c.what).starts_with("front and back");
    EXPECT_EQ(noting.version_8_queries, has_stencil_pair ? 1 : 0) << "asked once per replay";
  }
}

// The software device, with the pipelines, views and buffers the replay
// test draws and dispatches with.
class RecordedCommandListReplayTest : public D3D12DeviceTest {
 protected:
  static constexpr uint32_t kSize = 8;
  // Direct3D 12 wants the rows of a buffer footprint at multiples of 256 bytes. A row of eight
  // 4-byte texels uses 32 of them and the rest is padding.
  static constexpr uint32_t kRowPitch = 256;

  void SetUp() override {
    // The base class goes first because provider() and device() are used by everything below.
    D3D12DeviceTest::SetUp();
    // Graphics: four colour constants; the position from a vertex buffer.
    D3D12_ROOT_PARAMETER graphics_parameter = {};
    graphics_parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    graphics_parameter.Constants.Num32BitValues = 4;
    graphics_parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    D3D12_ROOT_SIGNATURE_DESC graphics_desc = {};
    graphics_desc.NumParameters = 1;
    graphics_desc.pParameters = &graphics_parameter;
    // Without this flag the root signature could not be used by a pipeline that has an input
    // layout.
    graphics_desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    graphics_signature_ = CreateRootSignature(provider(), graphics_desc);
    ASSERT_TRUE(graphics_signature_);
    D3D12_INPUT_ELEMENT_DESC position = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0,
                                         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    // Zeroed state leaves blending and the depth test off, so the draws write plain colours. The
    // write mask and the sample mask have to be set below, since zero in either would let no pixel
    // through.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pipeline = {};
    pipeline.pRootSignature = graphics_signature_.Get();
    pipeline.VS = {kTransferVs, sizeof(kTransferVs)};
    pipeline.PS = {kConstantColorPs, sizeof(kConstantColorPs)};
    pipeline.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    pipeline.SampleMask = UINT_MAX;
    pipeline.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    // With culling off, the winding of the quad's two triangles does not matter.
    pipeline.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    pipeline.RasterizerState.DepthClipEnable = TRUE;
    pipeline.InputLayout = {&position, 1};
    pipeline.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pipeline.NumRenderTargets = 1;
    pipeline.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    pipeline.SampleDesc.Count = 1;
    ASSERT_TRUE(SUCCEEDED(device()->CreateGraphicsPipelineState(&pipeline, IID_ID3D12PipelineState,
                                                               graphics_pipeline_.ReleaseAndGetVoidAddress())));

    // Compute: two constants and a raw unordered access buffer.
    D3D12_ROOT_PARAMETER compute_parameters[2] = {};
    compute_parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    compute_parameters[0].Constants.Num32BitValues = 2;
    compute_parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
    D3D12_ROOT_SIGNATURE_DESC compute_desc = {};
    compute_desc.NumParameters = 2;
    compute_desc.pParameters = compute_parameters;
    compute_signature_ = CreateRootSignature(provider(), compute_desc);
    ASSERT_TRUE(compute_signature_);
    compute_pipeline_ =
        CreateComputePipeline(device(), kIndexValuesCs, sizeof(kIndexValuesCs), compute_signature_.Get());
    ASSERT_TRUE(compute_pipeline_);

    // The same shader through a root constant buffer view and a table.
    D3D12_DESCRIPTOR_RANGE range = {};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    range.NumDescriptors = 1;
    D3D12_ROOT_PARAMETER table_parameters[2] = {};
    table_parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    table_parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    table_parameters[1].DescriptorTable.NumDescriptorRanges = 1;
    // Only a pointer to the range is stored, so the range must still exist when the root signature
    // is created below.
    table_parameters[1].DescriptorTable.pDescriptorRanges = &range;
    D3D12_ROOT_SIGNATURE_DESC table_desc = {};
    table_desc.NumParameters = 2;
    table_desc.pParameters = table_parameters;
    table_signature_ = CreateRootSignature(provider(), table_desc);
    ASSERT_TRUE(table_signature_);
    // The same shader bytes fit both signatures because both supply constants and an unordered
    // access view at register 0; only the way they are bound differs.
    table_pipeline_ = CreateComputePipeline(device(), kIndexValuesCs, sizeof(kIndexValuesCs), table_signature_.Get());
    ASSERT_TRUE(table_pipeline_);
  }

  // The state must be the one the test first uses the texture in, as no barrier is recorded before
  // that use.
  ComPtr<ID3D12Resource> CreateTexture(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state) {
    return testing::CreateTexture2D(device(), kSize, kSize, format, flags, state);
  }


  // The offset stays 0 here. Callers that write to a later part of the buffer change it in the
  // returned copy.
  static D3D12_TEXTURE_COPY_LOCATION Footprint(ID3D12Resource* buffer, DXGI_FORMAT format) {
    D3D12_TEXTURE_COPY_LOCATION location = {};
    location.pResource = buffer;
    location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    location.PlacedFootprint.Footprint = {format, kSize, kSize, 1, kRowPitch};
    return location;
  }

  static D3D12_TEXTURE_COPY_LOCATION Subresource(ID3D12Resource* texture) {
    D3D12_TEXTURE_COPY_LOCATION location = {};
    location.pResource = texture;
    location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    location.SubresourceIndex = 0;
    return location;
  }

  // A pipeline is bound together with the root signature it was created from. The fixture holds
  // both until after the test body, and so past the replay and the submit.
  ComPtr<ID3D12RootSignature> graphics_signature_;
  ComPtr<ID3D12PipelineState> graphics_pipeline_;
  ComPtr<ID3D12RootSignature> compute_signature_;
  ComPtr<ID3D12PipelineState> compute_pipeline_;
  ComPtr<ID3D12RootSignature> table_signature_;
  ComPtr<ID3D12PipelineState> table_pipeline_;
};

TEST_F(RecordedCommandListReplayTest, EveryKindReplaysIntoARealListThatCopiesClearsDispatchesAndDraws) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  auto rtv_pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
  auto dsv_pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 2);
  auto cpu_view_pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2);
  D3D12DescriptorHeapPool view_pool(device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 16);
  D3D12DescriptorHeapPool sampler_pool(device(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 16);
  D3D12UploadBufferPool upload(provider(), 1 << 16);

  ComPtr<ID3D12Resource> target = CreateTexture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                D3D12_RESOURCE_STATE_RENDER_TARGET);
  ComPtr<ID3D12Resource> depth = CreateTexture(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                               D3D12_RESOURCE_STATE_DEPTH_WRITE);
  ComPtr<ID3D12Resource> computed = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, 32, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                                 D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ComPtr<ID3D12Resource> cleared = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, 32, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                                D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ComPtr<ID3D12Resource> tabled = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, 32, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ComPtr<ID3D12Resource> computed_copy =
      CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, 32, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  const uint64_t kTexelBytes = kRowPitch * kSize;
  // The buffer is cut into areas of 256 * 8 = 2048 bytes: the whole target at 0, the copied region
  // at 2048, the depth at 4096 and the three 32-byte buffers from 6144. The query result follows
  // at 8192.
  ComPtr<ID3D12Resource> readback = CreateBuffer(D3D12_HEAP_TYPE_READBACK, 4 * kTexelBytes + 256,
                                                 D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  ComPtr<ID3D12QueryHeap> queries;
  D3D12_QUERY_HEAP_DESC query_desc = {D3D12_QUERY_HEAP_TYPE_OCCLUSION, 1, 0};
  ASSERT_TRUE(SUCCEEDED(device()->CreateQueryHeap(&query_desc, IID_ID3D12QueryHeap, queries.ReleaseAndGetVoidAddress())));
  ASSERT_TRUE(target && depth && computed && cleared && tabled && computed_copy && readback);

  const D3D12CPUDescriptorPool::Handle rtv = rtv_pool->AllocateDescriptor();
  const D3D12CPUDescriptorPool::Handle dsv = dsv_pool->AllocateDescriptor();
  const D3D12CPUDescriptorPool::Handle clear_cpu = cpu_view_pool->AllocateDescriptor();
  ASSERT_TRUE(rtv && dsv && clear_cpu);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv_handle = rtv_pool->GetCPUHandle(rtv.index);
  const D3D12_CPU_DESCRIPTOR_HANDLE dsv_handle = dsv_pool->GetCPUHandle(dsv.index);
  device()->CreateRenderTargetView(target.Get(), nullptr, rtv_handle);
  device()->CreateDepthStencilView(depth.Get(), nullptr, dsv_handle);
  // The clear needs the view in a shader visible heap and in a CPU one.
  uint32_t view_index = 0;
  // Two neighbouring descriptors are requested: the first is for the clear and the second for the
  // descriptor table.
  ASSERT_NE(view_pool.Request(1, D3D12DescriptorHeapPool::kHeapIndexInvalid, 2, 2, view_index),
            D3D12DescriptorHeapPool::kHeapIndexInvalid);
  D3D12_CPU_DESCRIPTOR_HANDLE clear_view_cpu = view_pool.GetLastRequestHeapCPUStart();
  // The CPU and the GPU start are moved by the same distance, so that both handles name the same
  // descriptor.
  clear_view_cpu.ptr += view_index * provider().GetDescriptorSizeView();
  D3D12_GPU_DESCRIPTOR_HANDLE clear_view_gpu = view_pool.GetLastRequestHeapGPUStart();
  clear_view_gpu.ptr += view_index * provider().GetDescriptorSizeView();
  CreateBufferTypedUAV(device(), clear_view_cpu, cleared.Get(), DXGI_FORMAT_R32_UINT, 8);
  CreateBufferTypedUAV(device(), cpu_view_pool->GetCPUHandle(clear_cpu.index), cleared.Get(), DXGI_FORMAT_R32_UINT, 8);
  D3D12_CPU_DESCRIPTOR_HANDLE table_cpu = clear_view_cpu;
  table_cpu.ptr += provider().GetDescriptorSizeView();
  D3D12_GPU_DESCRIPTOR_HANDLE table_gpu = clear_view_gpu;
  table_gpu.ptr += provider().GetDescriptorSizeView();
  CreateBufferRawUAV(device(), table_cpu, tabled.Get(), 32);
  // No sampler is ever written. The request is made so that the pool has a heap to hand to
  // SetDescriptorHeaps.
  uint32_t sampler_index = 0;
  ASSERT_NE(sampler_pool.Request(1, D3D12DescriptorHeapPool::kHeapIndexInvalid, 1, 1, sampler_index),
            D3D12DescriptorHeapPool::kHeapIndexInvalid);

  // A quad over the whole target, from the upload pool; six indices.
  const float quad[12] = {-1, -1, -1, 1, 1, 1, -1, -1, 1, 1, 1, -1};
  D3D12_GPU_VIRTUAL_ADDRESS vertices_address = 0, indices_address = 0;
  uint8_t* vertices = upload.Request(1, sizeof(quad), 16, nullptr, nullptr, &vertices_address);
  uint8_t* indices = upload.Request(1, 12, 4, nullptr, nullptr, &indices_address);
  D3D12_GPU_VIRTUAL_ADDRESS table_constants_address = 0;
  // Direct3D 12 requires constant buffer addresses to be multiples of 256, hence the alignment;
  // only the first 16 bytes are filled.
  uint8_t* table_constants = upload.Request(1, 256, 256, nullptr, nullptr, &table_constants_address);
  ASSERT_TRUE(vertices && indices && table_constants);
  const uint32_t table_constant_values[4] = {5, 1, 0, 0};
  std::memcpy(table_constants, table_constant_values, sizeof(table_constant_values));
  std::memcpy(vertices, quad, sizeof(quad));
  const uint16_t index_values[6] = {0, 1, 2, 3, 4, 5};
  std::memcpy(indices, index_values, sizeof(index_values));

  // A record refers to the slot and not to the pipeline in it, so both slots have to outlive the
  // call of Execute.
  PipelineSlot empty_slot{nullptr};
  PipelineSlot late_slot{nullptr};
  const float clear_color[4] = {0, 0, 0, 0};
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
  const float blend[4] = {1, 1, 1, 1};
  const uint32_t clear_values[4] = {9, 9, 9, 9};
  const uint32_t compute_constants[2] = {3, 7};
  const D3D12_SAMPLE_POSITION positions[1] = {{0, 0}};
  // Right edges are exclusive, so the three rectangles split the eight columns into 0 to 1, 2 to 3
  // and 4 to 7 with no overlap. Each draw covers the whole target, and the scissor alone decides
  // where its colour lands.
  const D3D12_RECT scissor_a = {0, 0, 2, 8}, scissor_b = {2, 0, 4, 8}, scissor_c = {4, 0, 8, 8};
  const D3D12_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
  const D3D12_VERTEX_BUFFER_VIEW vertex_buffer = {vertices_address, sizeof(quad), 8};
  const D3D12_INDEX_BUFFER_VIEW index_buffer = {indices_address, 12, DXGI_FORMAT_R16_UINT};

  RecordedCommandList list;
  list.BeginEvent("Replay test");
  // The heaps are bound before the descriptor table is set, because a table handle has to point
  // into the heap that is bound at that time.
  list.SetDescriptorHeaps(view_pool.GetLastRequestHeap(), sampler_pool.GetLastRequestHeap());
  // Compute: element i = i * 3 + 7; a clear of the other buffer to 9.
  list.D3DSetComputeRootSignature(compute_signature_.Get());
  list.D3DSetPipelineState(compute_pipeline_.Get());
  list.D3DSetComputeRoot32BitConstants(0, 2, compute_constants, 0);
  list.D3DSetComputeRootUnorderedAccessView(1, computed->GetGPUVirtualAddress());
  list.D3DDispatch(1, 1, 1);
  // Element i = i * 5 + 1 through the constant buffer view and the table.
  list.D3DSetComputeRootSignature(table_signature_.Get());
  list.D3DSetPipelineState(table_pipeline_.Get());
  // Changing to another root signature drops the earlier root bindings, so both parameters are
  // bound again.
  list.D3DSetComputeRootConstantBufferView(0, table_constants_address);
  list.D3DSetComputeRootDescriptorTable(1, table_gpu);
  list.D3DDispatch(1, 1, 1);
  list.D3DClearUnorderedAccessViewUint(clear_view_gpu, cpu_view_pool->GetCPUHandle(clear_cpu.index), cleared.Get(),
                                       clear_values, 0, nullptr);
  // Draws: the left columns under an empty slot (dropped), the middle ones
  // under a slot filled after recording, the right ones indexed.
  list.D3DClearRenderTargetView(rtv_handle, clear_color, 0, nullptr);
  list.D3DClearDepthStencilView(dsv_handle, D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0, 0, nullptr);
  // No depth target is bound, so the draws cannot touch the depth texture and the cleared 0.25 is
  // what is read back.
  list.D3DOMSetRenderTargets(1, &rtv_handle, false, nullptr);
  list.RSSetViewport(viewport);
  list.D3DSetGraphicsRootSignature(graphics_signature_.Get());
  list.D3DIASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  list.D3DIASetVertexBuffers(0, 1, &vertex_buffer);
  list.D3DOMSetBlendFactor(blend);
  list.D3DOMSetStencilRef(1);
  list.D3DOMSetFrontAndBackStencilRef(2, 3);
  list.D3DSetSamplePositions(1, 1, positions);
  // This returns to the standard sample positions, so the draws below are not affected by the call
  // before it.
  list.D3DSetSamplePositions(0, 0, nullptr);
  list.SetPipelineStateHandle(&empty_slot);
  list.RSSetScissorRect(scissor_a);
  list.D3DSetGraphicsRoot32BitConstants(0, 4, blue, 0);
  // If this draw were let through, with whatever pipeline, columns 0 and 1 would not keep the
  // clear colour. The compute pipeline bound earlier must not count as a pipeline for it.
  list.D3DDrawInstanced(6, 1, 0, 0);
  list.SetPipelineStateHandle(&late_slot);
  list.RSSetScissorRect(scissor_b);
  list.D3DSetGraphicsRoot32BitConstants(0, 4, red, 0);
  list.D3DDrawInstanced(6, 1, 0, 0);
  list.D3DSetPipelineState(graphics_pipeline_.Get());
  list.RSSetScissorRect(scissor_c);
  list.D3DSetGraphicsRoot32BitConstants(0, 4, green, 0);
  list.D3DIASetIndexBuffer(&index_buffer);
  // The query encloses the indexed draw alone, so the samples of the draw before it are not
  // counted.
  list.D3DBeginQuery(queries.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0);
  list.D3DDrawIndexedInstanced(6, 1, 0, 0, 0);
  list.D3DEndQuery(queries.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0);
  list.D3DResolveQueryData(queries.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0, 1, readback.Get(), 4 * kTexelBytes);
  list.SetMarker("drawn");
  // Everything to the read-back buffer.
  D3D12_RESOURCE_BARRIER barriers[5] = {
      MakeTransitionBarrier(target.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE),
      MakeTransitionBarrier(depth.Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COPY_SOURCE),
      MakeTransitionBarrier(computed.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE),
      MakeTransitionBarrier(cleared.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE),
      MakeTransitionBarrier(tabled.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE)};
  // These transitions must come after the last draw, dispatch and clear and before the first copy
  // that reads from the resources.
  list.D3DResourceBarrier(5, barriers);
  list.CopyTexture(Footprint(readback.Get(), DXGI_FORMAT_R8G8B8A8_UNORM), Subresource(target.Get()));
  D3D12_TEXTURE_COPY_LOCATION region = Footprint(readback.Get(), DXGI_FORMAT_R8G8B8A8_UNORM);
  region.PlacedFootprint.Offset = kTexelBytes;
  // The box takes columns 4 to 7 and all rows. Its back is 1 because a box with no depth would be
  // empty and copy nothing. Pasted at x 0, column 4 of the target becomes column 0 of the region.
  const D3D12_BOX columns_c = {4, 0, 0, 8, 8, 1};
  list.CopyTextureRegion(region, 0, 0, 0, Subresource(target.Get()), &columns_c);
  D3D12_TEXTURE_COPY_LOCATION depth_copy = Footprint(readback.Get(), DXGI_FORMAT_R32_FLOAT);
  depth_copy.PlacedFootprint.Offset = 2 * kTexelBytes;
  list.CopyTexture(depth_copy, Subresource(depth.Get()));
  list.D3DCopyResource(computed_copy.Get(), computed.Get());
  // The copy was just written, so it needs its own transition before the next call can read from
  // it.
  D3D12_RESOURCE_BARRIER copied =
      MakeTransitionBarrier(computed_copy.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list.D3DResourceBarrier(1, &copied);
  list.D3DCopyBufferRegion(readback.Get(), 3 * kTexelBytes, computed_copy.Get(), 0, 32);
  list.D3DCopyBufferRegion(readback.Get(), 3 * kTexelBytes + 32, cleared.Get(), 0, 32);
  list.D3DCopyBufferRegion(readback.Get(), 3 * kTexelBytes + 64, tabled.Get(), 0, 32);
  list.EndEvent();

  // The slot is filled after recording: replay binds what it holds then.
  late_slot.store(graphics_pipeline_.Get(), std::memory_order_release);
  OpenList open = OpenCommandList();
  // The second interface is required here, since the sample position records would otherwise be
  // passed over.
  ASSERT_TRUE(open.list && open.list_1);
  list.Execute(open.list.Get(), open.list_1.Get());
  ASSERT_TRUE(Submit(open.list.Get()));

  const std::vector<uint32_t> words = ReadBuffer(readback.Get(), (4 * kTexelBytes + 8) / 4);
  // The base and the row pitch are in bytes and the vector is in words. For base 2048, x 1 and y 2
  // the index is (2048 + 512) / 4 + 1 = 641.
  auto texel = [&](uint64_t base, uint32_t x, uint32_t y) { return words[(base + y * kRowPitch) / 4 + x]; };
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // The bytes lie in the order red, green, blue, alpha, so on a little-endian machine opaque
      // red reads as 0xFF0000FF and opaque green as 0xFF00FF00. The first two columns keep the
      // zero of the clear.
      const uint32_t expected = x < 2 ? 0u : x < 4 ? 0xFF0000FFu : 0xFF00FF00u;
      EXPECT_EQ(texel(0, x, y), expected) << x << ", " << y;
    }
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(texel(kTexelBytes, x, y), 0xFF00FF00u) << "region " << x << ", " << y;
    float depth_value;
    std::memcpy(&depth_value, &words[(2 * kTexelBytes + y * kRowPitch) / 4], 4);
    EXPECT_EQ(depth_value, 0.25f) << y;
  }
  for (uint32_t i = 0; i < 8; ++i) {
    // The three buffers follow each other at 8 words apiece from word 1536. For i = 7 the expected
    // values are 7 * 3 + 7 = 28, then 9, then 7 * 5 + 1 = 36.
    EXPECT_EQ(words[3 * kTexelBytes / 4 + i], i * 3 + 7) << i;
    EXPECT_EQ(words[3 * kTexelBytes / 4 + 8 + i], 9u) << i;
    EXPECT_EQ(words[3 * kTexelBytes / 4 + 16 + i], i * 5 + 1) << i;
  }
  uint64_t samples;
  // An occlusion result is a 64-bit count, so it is copied out of two neighbouring words. Four
  // columns by eight rows at one sample a pixel give 32.
  std::memcpy(&samples, &words[4 * kTexelBytes / 4], 8);
  EXPECT_EQ(samples, 4u * kSize) << "the indexed draw's covered samples";
}

}  // namespace
}  // namespace qel::gpu::d3d12
