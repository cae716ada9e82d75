// Recording a stream of typical draw-state commands into the back end's
// deferred command list and replaying it into a vkd3d command list, against
// calling the same methods on a vkd3d command list directly, side by side in
// the same run on the software device.
//
//   build/default/bench/corvale_bench_d3d12_command_list [trials] [draws]
//
// Each stream, for every draw, sets the pipeline, viewport, scissor,
// topology, vertex and index buffers, blend factor, stencil reference and
// four root constants, then draws a quad indexed; side a records all of it
// and replays it, side b calls the list's methods as it goes. The list is
// reset before a stream and closed after it, untimed on both sides; neither
// submits it. A trial streams as often as makes about 20 ms of side b.
// Before timing, both ways draw a short stream for real and must give the
// same picture. The verdict is the median of the per-trial ratios a / b.
//
// Goal: recording and replaying costs at most 1.3 times the direct calls
// (ratio <= 1.3). The exit status is 0 when the goal is met.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_recorded_command_list.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kConstantColorPs.h"
#include "kTransferVs.h"

namespace {

namespace d3d12 = qel::gpu::d3d12;
using d3d12::ComPtr;

// Everything both kinds of stream draw with, made once by MakeScene and then shared by Render and
// by the timed streams in main. There is one allocator and one list for all of them, so they take
// turns: each user resets the allocator, then the list, records, and closes the list again.
// Between uses the list is closed and the target is in the render target state; a new user has to
// leave both that way.
struct Scene {
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipelines[2];
  ComPtr<ID3D12Resource> target;
  ComPtr<ID3D12DescriptorHeap> rtv_heap;
  ComPtr<ID3D12Resource> geometry;
  ComPtr<ID3D12Resource> readback;
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
};

// Returns false at the first object that cannot be made; what was made before it stays in `scene`
// and is released with it.
bool MakeScene(const d3d12::D3D12Provider& provider, Scene& scene) {
  ID3D12Device* device = provider.GetDevice();
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // The same count Stream passes to the root constant call for parameter 0.
  parameter.Constants.Num32BitValues = 4;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  D3D12_ROOT_SIGNATURE_DESC signature = {};
  signature.NumParameters = 1;
  signature.pParameters = &parameter;
  signature.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  scene.signature = d3d12::CreateRootSignature(provider, signature);
  if (!scene.signature) return false;
  // Two floats, so a vertex is 8 bytes, the stride given in the streams' vertex buffer views.
  D3D12_INPUT_ELEMENT_DESC position = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0,
                                       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = scene.signature.Get();
  desc.VS = {kTransferVs, sizeof(kTransferVs)};
  desc.PS = {kConstantColorPs, sizeof(kConstantColorPs)};
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  // The description starts zeroed, and a zero sample mask would drop every sample and leave the
  // target at its clear colour.
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.InputLayout = {&position, 1};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  // The two pipelines differ only in cull mode, so switching between them changes the bound object
  // but not the picture, as long as the quad is front-facing.
  for (int i = 0; i < 2; ++i) {
    desc.RasterizerState.CullMode = i ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
    if (FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                   scene.pipelines[i].ReleaseAndGetVoidAddress()))) {
      return false;
    }
  }
  D3D12_RESOURCE_DESC texture = {};
  texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  texture.Width = 64;
  texture.Height = 64;
  texture.DepthOrArraySize = 1;
  texture.MipLevels = 1;
  texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  texture.SampleDesc.Count = 1;
  texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  // Made in the render target state, so the first clear needs no barrier; Render puts the target
  // back into this state after its copy.
  if (FAILED(device->CreateCommittedResource(&d3d12::kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &texture,
                                             D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, IID_ID3D12Resource,
                                             scene.target.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  D3D12_DESCRIPTOR_HEAP_DESC heap = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  if (FAILED(device->CreateDescriptorHeap(&heap, IID_ID3D12DescriptorHeap, scene.rtv_heap.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  device->CreateRenderTargetView(scene.target.Get(), nullptr, scene.rtv_heap->GetCPUDescriptorHandleForHeapStart());
  D3D12_RESOURCE_DESC buffer;
  d3d12::FillBufferResourceDesc(buffer, 4096, D3D12_RESOURCE_FLAG_NONE);
  // Direct3D 12 requires the generic read state for a resource in an upload heap. It covers vertex
  // and index reads, so the buffer never needs a transition.
  if (FAILED(device->CreateCommittedResource(&d3d12::kHeapPropertiesUpload, D3D12_HEAP_FLAG_NONE, &buffer,
                                             D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                             scene.geometry.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  // Every 64-byte block of the vertex area holds a quad over the target;
  // the indices follow at 2048.
  uint8_t* mapping = nullptr;
  if (FAILED(scene.geometry->Map(0, nullptr, reinterpret_cast<void**>(&mapping)))) return false;
  // Two triangles of three x, y pairs each, 48 bytes. With y up, both run clockwise, the front
  // winding while FrontCounterClockwise is FALSE, so the pipeline that culls back faces keeps
  // them.
  const float quad[12] = {-1, -1, -1, 1, 1, 1, -1, -1, 1, 1, 1, -1};
  // 32 blocks of 64 bytes fill exactly the 2048 bytes before the indices. Any block offset
  // therefore yields the same six vertices.
  for (int block = 0; block < 32; ++block) std::memcpy(mapping + block * 64, quad, sizeof(quad));
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  std::memcpy(mapping + 2048, indices, sizeof(indices));
  scene.geometry->Unmap(0, nullptr);
  // 64 rows of 256 bytes. A row of 64 four-byte texels is exactly 256 bytes, the row pitch
  // alignment Direct3D 12 asks of texture copies, so the rows have no padding.
  d3d12::FillBufferResourceDesc(buffer, 256 * 64, D3D12_RESOURCE_FLAG_NONE);
  if (FAILED(device->CreateCommittedResource(&d3d12::kHeapPropertiesReadback, D3D12_HEAP_FLAG_NONE, &buffer,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                             scene.readback.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                            scene.allocator.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, scene.allocator.Get(), nullptr,
                                       IID_ID3D12GraphicsCommandList, scene.list.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  // A new list is open for recording. Closing it here lets every user, the first included, begin
  // with the same pair of resets.
  return SUCCEEDED(scene.list->Close());
}

// The same stream into either a deferred list or a real one: both offer the
// methods under these names.
struct Direct {
  // Borrowed: Scene::list holds the reference and must outlive this.
  ID3D12GraphicsCommandList* list;
};

// Declared without a general body, so only the two specializations below can be used. They must
// issue the same calls with the same values in the same order, or the two sides would be timed on
// different work; a change to one belongs in the other too.
template <class Sink>
void Stream(Sink& sink, const Scene& scene, int draws);

template <>
void Stream(Direct& sink, const Scene& scene, int draws) {
  ID3D12GraphicsCommandList* list = sink.list;
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = scene.rtv_heap->GetCPUDescriptorHandleForHeapStart();
  // Resetting the list drops its bindings, so each stream sets the target and root signature
  // itself. The root signature comes before the loop because the root constants are set against
  // it.
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  list->SetGraphicsRootSignature(scene.signature.Get());
  const D3D12_GPU_VIRTUAL_ADDRESS geometry = scene.geometry->GetGPUVirtualAddress();
  for (int i = 0; i < draws; ++i) {
    const float f = float(i & 63);
    const D3D12_VIEWPORT viewport = {0, 0, 64, 64, 0, 1};
    // The left edge moves from 0 to 31 and the right stays at 64, so the rectangle is never empty
    // and the right half of the target is inside it for every draw.
    const D3D12_RECT scissor = {LONG(i & 31), 0, 64, 64};
    // The start steps through eight blocks. For i = 7 it is 448, and the view's 2048 bytes end at
    // 2496, still inside the 4096-byte buffer.
    const D3D12_VERTEX_BUFFER_VIEW vertices = {geometry + (i & 7) * 64, 2048, 8};
    const D3D12_INDEX_BUFFER_VIEW indices = {geometry + 2048, 1024, DXGI_FORMAT_R16_UINT};
    const float blend[4] = {f, f, f, 1};
    const float constants[4] = {f / 64, 0.5f, 0.25f, 1};
    // The pipeline changes every fourth draw: draws 0 to 3 use the first, 4 to 7 the second, 8 to
    // 11 the first again. The draws in between set the one already bound.
    list->SetPipelineState(scene.pipelines[(i >> 2) & 1].Get());
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertices);
    list->IASetIndexBuffer(&indices);
    // Neither pipeline enables blending or the stencil test, so this and the stencil reference add
    // calls to the stream without affecting the picture.
    list->OMSetBlendFactor(blend);
    list->OMSetStencilRef(uint32_t(i & 255));
    list->SetGraphicsRoot32BitConstants(0, 4, constants, 0);
    list->DrawIndexedInstanced(6, 1, 0, 0, 0);
  }
}

template <>
void Stream(d3d12::RecordedCommandList& list, const Scene& scene, int draws) {
  // Nothing reaches a real list until Execute is called. The views and arrays below live for one
  // iteration only, while the replay comes after this function has returned, so it depends on what
  // the recorder has kept.
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = scene.rtv_heap->GetCPUDescriptorHandleForHeapStart();
  list.D3DOMSetRenderTargets(1, &rtv, false, nullptr);
  list.D3DSetGraphicsRootSignature(scene.signature.Get());
  const D3D12_GPU_VIRTUAL_ADDRESS geometry = scene.geometry->GetGPUVirtualAddress();
  for (int i = 0; i < draws; ++i) {
    const float f = float(i & 63);
    const D3D12_VIEWPORT viewport = {0, 0, 64, 64, 0, 1};
    const D3D12_RECT scissor = {LONG(i & 31), 0, 64, 64};
    const D3D12_VERTEX_BUFFER_VIEW vertices = {geometry + (i & 7) * 64, 2048, 8};
    const D3D12_INDEX_BUFFER_VIEW indices = {geometry + 2048, 1024, DXGI_FORMAT_R16_UINT};
    const float blend[4] = {f, f, f, 1};
    const float constants[4] = {f / 64, 0.5f, 0.25f, 1};
    list.D3DSetPipelineState(scene.pipelines[(i >> 2) & 1].Get());
    list.RSSetViewport(viewport);
    list.RSSetScissorRect(scissor);
    list.D3DIASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list.D3DIASetVertexBuffers(0, 1, &vertices);
    list.D3DIASetIndexBuffer(&indices);
    list.D3DOMSetBlendFactor(blend);
    list.D3DOMSetStencilRef(uint32_t(i & 255));
    list.D3DSetGraphicsRoot32BitConstants(0, 4, constants, 0);
    list.D3DDrawIndexedInstanced(6, 1, 0, 0, 0);
  }
}

// Draws the stream of `draws` draws into the cleared target, deferred or
// direct, and reads the target back; empty on failure.
std::vector<uint32_t> Render(const d3d12::D3D12Provider& provider, Scene& scene, bool deferred, int draws) {
  // An allocator may be reset only once the GPU has finished with its lists. That holds here
  // because a successful Render waits for its fence before returning, and the timed streams are
  // never submitted.
  if (FAILED(scene.allocator->Reset()) || FAILED(scene.list->Reset(scene.allocator.Get(), nullptr))) return {};
  const float clear[4] = {0, 0, 0, 0};
  // Wipes the picture of an earlier call, which could otherwise hide a stream that draws nothing.
  // Clearing to zero also lets main take a zero texel as undrawn.
  scene.list->ClearRenderTargetView(scene.rtv_heap->GetCPUDescriptorHandleForHeapStart(), clear, 0, nullptr);
  if (deferred) {
    d3d12::RecordedCommandList recorded;
    Stream(recorded, scene, draws);
    // The replay lands in the open list right after the clear, so the barrier and copy below
    // follow the draws in both modes.
    recorded.Execute(scene.list.Get(), nullptr);
  } else {
    Direct sink{scene.list.Get()};
    Stream(sink, scene, draws);
  }
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = scene.target.Get();
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_RENDER_TARGET;
  barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
  scene.list->ResourceBarrier(1, &barrier);
  D3D12_TEXTURE_COPY_LOCATION to = {};
  to.pResource = scene.readback.Get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 64, 64, 1, 256};
  D3D12_TEXTURE_COPY_LOCATION from = {};
  from.pResource = scene.target.Get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  scene.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  // Swapping the two states turns the same barrier into its reverse, returning the target to the
  // state the next call's clear expects.
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  scene.list->ResourceBarrier(1, &barrier);
  if (FAILED(scene.list->Close())) return {};
  ID3D12CommandList* lists[] = {scene.list.Get()};
  provider.GetDirectQueue()->ExecuteCommandLists(1, lists);
  // The fence starts at 0 and the queue sets it to 1 after the list, so a value of 1 means the
  // copy has finished and the readback buffer can be read.
  ComPtr<ID3D12Fence> fence;
  if (FAILED(provider.GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                               fence.ReleaseAndGetVoidAddress())) ||
      FAILED(provider.GetDirectQueue()->Signal(fence.Get(), 1))) {
    return {};
  }
  // Bounds the wait, so a device that never finishes gives an empty result instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fence->GetCompletedValue() < 1) {
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<uint32_t> texels(64 * 64);
  void* mapping = nullptr;
  if (FAILED(scene.readback->Map(0, nullptr, &mapping))) return {};
  // One copy is enough because the rows are packed: texel (x, y) is at index y * 64 + x.
  std::memcpy(texels.data(), mapping, texels.size() * 4);
  scene.readback->Unmap(0, nullptr);
  return texels;
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvale::bench;
  const char* about =
      "Times recording a stream of draw-state commands into the deferred command list and replaying it into a\n"
      "vkd3d command list against calling the same methods on a vkd3d command list directly, on the software\n"
      "device, the list's reset and close untimed on both sides, each trial as many streams as make about\n"
      "20 ms of the direct side. Goal: recording and replaying costs at most 1.3 times the direct calls\n"
      "(ratio a/b <= 1.3).";
  bench::Argument arguments[] = {bench::Trials(41),
                                 bench::Number("draws", "draws in each stream", 2000, 1, 1000000)};
  if (!bench::ReadArguments(argc, argv, about, arguments)) return bench::kUsageExit;
  const int trials = int(arguments[0].number);
  const int draws = int(arguments[1].number);

  if (!qel::gpu::testing::SelectLavapipe()) {
    std::fprintf(stderr, "lavapipe (mesa-vulkan-drivers) is not installed\n");
    return bench::kRunFailed;
  }
  d3d12::D3D12Settings settings;
  auto provider = d3d12::D3D12Provider::TryCreate(-2, settings);
  if (!provider) {
    std::fprintf(stderr, "no Direct3D 12 device: %s\n", provider.error().message.c_str());
    return bench::kRunFailed;
  }
  Scene scene;
  if (!MakeScene(**provider, scene)) {
    std::fprintf(stderr, "the scene's objects could not be made\n");
    return bench::kRunFailed;
  }
  // Both ways draw the same picture (and draw at all) before they are timed.
  const int check_draws = std::min(draws, 37);
  const std::vector<uint32_t> deferred_texels = Render(**provider, scene, true, check_draws);
  const std::vector<uint32_t> direct_texels = Render(**provider, scene, false, check_draws);
  // Equality alone would also pass if both renders failed or both drew nothing. The empty test
  // comes first and guards the indexing too; an empty direct result alone fails the comparison.
  // The last texel lies inside every scissor rectangle, so zero there means no draw reached it.
  if (deferred_texels.empty() || deferred_texels != direct_texels || deferred_texels[64 * 64 - 1] == 0) {
    std::fprintf(stderr, "the deferred and the direct stream draw different pictures\n");
    return bench::kRunFailed;
  }
  // No fence wait is needed: Render has waited for its own submissions, and the lists recorded
  // from here on are never executed. Resetting the allocator each time also keeps its memory from
  // growing with the number of streams.
  auto reopen = [&] {
    return SUCCEEDED(scene.allocator->Reset()) && SUCCEEDED(scene.list->Reset(scene.allocator.Get(), nullptr));
  };
  d3d12::RecordedCommandList recorded;
  // One stream of each side, only the stream timed: the list is reopened
  // before it and closed after it, untimed, on both sides alike.
  auto deferred_once = [&](bench::Times& sum) {
    if (!reopen()) return false;
    const bench::Stopwatch watch;
    // The recorder is shared by all deferred streams, so it has to be reset before each one; the
    // cost counts towards side a.
    recorded.Reset();
    Stream(recorded, scene, draws);
    recorded.Execute(scene.list.Get(), nullptr);
    sum += watch.Elapsed();
    return SUCCEEDED(scene.list->Close());
  };
  auto direct_once = [&](bench::Times& sum) {
    if (!reopen()) return false;
    const bench::Stopwatch watch;
    Direct sink{scene.list.Get()};
    Stream(sink, scene, draws);
    sum += watch.Elapsed();
    return SUCCEEDED(scene.list->Close());
  };
  // A trial streams as many times as make about 20 ms of the direct side.
  const auto repeated = [&](auto& once, int repeats) {
    // Holds `once` by reference, so the callable passed in must outlive the returned one. A single
    // failed stream fails the whole trial rather than leaving a sum over fewer streams.
    return [&once, repeats] {
      bench::Times sum;
      for (int i = 0; i < repeats; ++i) {
        if (!once(sum)) return bench::Times::Failed();
      }
      return sum;
    };
  };
  bench::Times probe;
  for (int i = 0; i < 8; ++i) {
    if (!direct_once(probe)) {
      std::fprintf(stderr, "a command list could not be reset or closed\n");
      return bench::kRunFailed;
    }
  }
  // If the eight probe streams took 4 ms together, one takes 0.5 ms and a 20 ms trial gets 40
  // repeats. The inner maximum avoids dividing by zero when the clock saw no time pass; the outer
  // one keeps at least one stream when a single one exceeds the trial's length. Both sides use the
  // same count, so the ratio of the sums is also the ratio per stream.
  const int repeats = std::max(1, static_cast<int>(bench::kTrialNanoseconds / std::max(probe.thread_cpu / 8, 1.0)));
  auto deferred = repeated(deferred_once, repeats);
  auto direct = repeated(direct_once, repeats);
  // The argument order sets the direction of the ratio: deferred is a, direct is b, so a value
  // above 1 means that recording and replaying is slower.
  auto result = bench::MedianOfTrials(deferred, direct, trials);
  if (!result) {
    std::fprintf(stderr, "a command list could not be reset or closed\n");
    return bench::kRunFailed;
  }
  // The times are sums over a trial, hence the division by `repeats`: 20,000,000 ns over 40
  // streams prints as 500.0 us.
  std::printf("%d draws: deferred %.1f us, direct %.1f us a stream (%d streams a trial)\n", draws,
              result->a_ns / 1000 / repeats, result->b_ns / 1000 / repeats, repeats);
  return bench::Report("record and replay / direct", *result, bench::AtMost(1.3)) ? bench::kGoalsMet
                                                                                   : bench::kGoalMissed;
}
