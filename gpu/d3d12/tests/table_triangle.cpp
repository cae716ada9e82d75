// The smallest Direct3D 12 program that draws through a descriptor table,
// apart from the back end: the system's Direct3D 12 and DXGI (mingw-w64's
// headers and import libraries), one root signature with a descriptor table
// of one texture over a shader-visible heap, a static sampler and four root
// constants, and two triangles in a window presented through a DXGI flip swap
// chain:
// - on the left, the control: a yellow triangle coloured by the root
//   constants, no table read;
// - on the right, a triangle textured through the table from a 2x2 texture
//   (red, green / blue, white), point sampled: red, green and blue show.
// The first frame's back buffer is read back before it is presented and the
// pixels inside both triangles are printed and judged; then frames are
// presented until the window is closed. scripts/test-windows runs it under
// wine and checks a screenshot of its window.
//
// Exit code: 0 when both triangles read back as drawn, 3 when the control is
// drawn and the textured triangle is not (the table was not read), 1 when
// anything else fails; 0 after "SKIPPED" where no window shows on a monitor.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <initguid.h>
#include <d3d12.h>
#include <dxgi1_4.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kConstantColorPs.h"
#include "kTableTrianglePs.h"
#include "kTableTriangleVs.h"

namespace {

constexpr UINT kWidth = 320;
constexpr UINT kHeight = 160;
// 320 * 4 is 1280, or 5 * 256. A new width has to stay a multiple of 64, or the copy into the
// readback buffer gets an invalid row pitch.
constexpr UINT kRowPitch = kWidth * 4;  // A multiple of 256, as copies ask.
// Reads back as about 0x20 in each colour channel, which matches neither the control colour nor a
// texel, so an undrawn pixel cannot pass for a drawn one.
constexpr float kClear[4] = {0.125f, 0.125f, 0.125f, 1.0f};
// Judge() compares against this colour as the packed value 0xFF00FFFF; change both together.
constexpr float kControlColor[4] = {1.0f, 1.0f, 0.0f, 1.0f};
// Texels as bytes R, G, B, A: row 0 red, green; row 1 blue, white.
constexpr uint32_t kTexels[2][2] = {{0xFF0000FFu, 0xFF00FF00u}, {0xFFFF0000u, 0xFFFFFFFFu}};

// 16 bytes, with the position at 0 and the texture coordinates at 8. The input layout in
// CreatePipelines() repeats these offsets and has to follow any change here.
struct Vertex {
  float x, y, u, v;
};
// Right triangles with the right angle at the top left, in clip space: the
// control in the left half, the textured one in the right half, its
// texture coordinates from (0, 0) at the right angle.
constexpr Vertex kVertices[6] = {
    {-0.9f, 0.9f, 0.0f, 0.0f}, {-0.1f, 0.9f, 1.0f, 0.0f}, {-0.9f, -0.9f, 0.0f, 1.0f},
    {0.1f, 0.9f, 0.0f, 0.0f},  {0.9f, 0.9f, 1.0f, 0.0f},  {0.1f, -0.9f, 0.0f, 1.0f},
};

// The pixel at texture coordinates (u, v) of the triangle starting at
// vertex `first`.
void PixelAt(int first, float u, float v, UINT& x, UINT& y) {
  // Vertex first + 1 lies along u and first + 2 along v. Reading only x from one and only y from
  // the other works because both edges are parallel to the axes. The point lies inside the
  // triangle while u + v is below 1.
  const Vertex& a = kVertices[first];
  const float clip_x = a.x + u * (kVertices[first + 1].x - a.x);
  const float clip_y = a.y + v * (kVertices[first + 2].y - a.y);
  // Clip space runs from -1 to 1 with y upwards, pixel rows run downwards, so y is flipped. For
  // first = 3 and (0.2, 0.2), clip space gives (0.26, 0.54), which is 201.6 and 36.8 and is cut to
  // pixel (201, 36).
  x = UINT((clip_x + 1.0f) * 0.5f * float(kWidth));
  y = UINT((1.0f - clip_y) * 0.5f * float(kHeight));
}

// True means failure, so calls can be chained with || and the first one that fails stops the chain
// after printing its name and result.
bool Failed(const char* what, HRESULT result) {
  if (SUCCEEDED(result)) return false;
  std::printf("table_triangle: %s failed (%#lx)\n", what, static_cast<unsigned long>(result));
  return true;
}

// Accepts null and leaves null behind, so it can run on members that were never created, and a
// second call does nothing.
template <class T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    // Puts WM_QUIT in the queue, which is what ends the loop in main().
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The before state has to be the one the resource is really in at that point of the command list;
// nothing here tracks it, so the callers have to.
D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

// The state is tied to the heap type: an upload heap requires GENERIC_READ and a readback heap
// COPY_DEST, and neither may leave it. The caller owns the returned reference; null means the
// failure has already been printed.
ID3D12Resource* Buffer(ID3D12Device* device, D3D12_HEAP_TYPE type, UINT64 size, D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = type;
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* buffer = nullptr;
  if (Failed("CreateCommittedResource (buffer)",
             device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource,
                                             reinterpret_cast<void**>(&buffer)))) {
    return nullptr;
  }
  return buffer;
}

// Owns everything the program creates on the device. The order is fixed: set window, then
// CreateDeviceAndSwapChain(), CreatePipelines(), CreateResources(), Frame(true) and Judge().
// Members start as null, so the destructor can clean up after a setup that stopped halfway.
struct Program {
  HWND window = nullptr;
  IDXGIFactory4* factory = nullptr;
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  IDXGISwapChain3* swap_chain = nullptr;
  ID3D12Resource* back_buffers[2] = {};
  ID3D12DescriptorHeap* target_heap = nullptr;
  ID3D12DescriptorHeap* view_heap = nullptr;
  ID3D12RootSignature* root_signature = nullptr;
  ID3D12PipelineState* control_pipeline = nullptr;
  ID3D12PipelineState* textured_pipeline = nullptr;
  ID3D12Resource* upload = nullptr;
  ID3D12Resource* texture = nullptr;
  ID3D12Resource* readback = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  // The last value signalled. It starts at 0 like the fence itself and grows by one with each
  // Finish(), so a value is never waited for twice.
  UINT64 fence_value = 0;
  HANDLE fence_event = nullptr;

  ~Program() {
    // Direct3D 12 does not keep objects alive for the GPU, so it has to be idle before they are
    // released. Without a fence nothing has been submitted yet, as CreateResources() makes the
    // fence before its first Submit().
    if (queue && fence) Finish();
    Release(fence);
    Release(list);
    Release(allocator);
    Release(readback);
    Release(texture);
    Release(upload);
    Release(textured_pipeline);
    Release(control_pipeline);
    Release(root_signature);
    Release(view_heap);
    Release(target_heap);
    for (ID3D12Resource*& buffer : back_buffers) Release(buffer);
    Release(swap_chain);
    Release(queue);
    Release(device);
    Release(factory);
    if (fence_event) CloseHandle(fence_event);
  }

  // Waits for everything submitted.
  bool Finish() {
    // The queue reaches the signal only after all work submitted before it, so seeing this value
    // in the fence means that work is done.
    if (Failed("Signal", queue->Signal(fence, ++fence_value))) return false;
    // When the GPU is already done, no event is set and none is left signalled for a later wait.
    if (fence->GetCompletedValue() >= fence_value) return true;
    if (Failed("SetEventOnCompletion", fence->SetEventOnCompletion(fence_value, fence_event))) return false;
    return WaitForSingleObject(fence_event, INFINITE) == WAIT_OBJECT_0;
  }

  // Waiting here for the GPU costs parallelism but lets one allocator, one list and one upload
  // buffer serve every frame: nothing is in use any more when Frame() resets them.
  bool Submit() {
    if (Failed("Close", list->Close())) return false;
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    return Finish();
  }

  bool CreateDeviceAndSwapChain() {
    if (Failed("CreateDXGIFactory1", CreateDXGIFactory1(IID_IDXGIFactory4, reinterpret_cast<void**>(&factory))) ||
        Failed("D3D12CreateDevice", D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                                      reinterpret_cast<void**>(&device)))) {
      return false;
    }
    D3D12_COMMAND_QUEUE_DESC queue_desc = {};
    queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    if (Failed("CreateCommandQueue", device->CreateCommandQueue(&queue_desc, IID_ID3D12CommandQueue,
                                                                reinterpret_cast<void**>(&queue)))) {
      return false;
    }
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The flip model needs at least two buffers and does not allow multisampled ones. The count
    // has to match back_buffers, the size of target_heap and the loop below.
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain1* swap_chain1 = nullptr;
    // In Direct3D 12 a swap chain is created on the command queue that renders to it, not on the
    // device.
    if (Failed("CreateSwapChainForHwnd",
               factory->CreateSwapChainForHwnd(queue, window, &desc, nullptr, nullptr, &swap_chain1))) {
      return false;
    }
    // Frame() needs GetCurrentBackBufferIndex(), which IDXGISwapChain3 adds. The first interface
    // is released before the result is checked, so the failure path does not leak it.
    HRESULT result = swap_chain1->QueryInterface(IID_IDXGISwapChain3, reinterpret_cast<void**>(&swap_chain));
    swap_chain1->Release();
    if (Failed("IDXGISwapChain3", result)) return false;

    D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heap_desc.NumDescriptors = 2;
    if (Failed("CreateDescriptorHeap (targets)",
               device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                            reinterpret_cast<void**>(&target_heap)))) {
      return false;
    }
    for (UINT i = 0; i < 2; ++i) {
      if (Failed("GetBuffer", swap_chain->GetBuffer(i, IID_ID3D12Resource,
                                                    reinterpret_cast<void**>(&back_buffers[i])))) {
        return false;
      }
      // View i belongs to buffer i, which lets Frame() use one index for both. The null
      // description takes the format from the buffer.
      device->CreateRenderTargetView(back_buffers[i], nullptr, TargetView(i));
    }
    return true;
  }

  D3D12_CPU_DESCRIPTOR_HANDLE TargetView(UINT index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = target_heap->GetCPUDescriptorHandleForHeapStart();
    // The distance between descriptors depends on the device and has to be asked for.
    handle.ptr += SIZE_T(index) * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    return handle;
  }

  // The root signature: 0 the table of t0, 1 four constants in b0, s0 static.
  bool CreatePipelines() {
    // Register and space stay 0 from the initialiser, which makes this t0 in space 0.
    D3D12_DESCRIPTOR_RANGE range = {};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    range.NumDescriptors = 1;
    D3D12_ROOT_PARAMETER parameters[2] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[0].DescriptorTable.NumDescriptorRanges = 1;
    parameters[0].DescriptorTable.pDescriptorRanges = &range;
    parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[1].Constants.Num32BitValues = 4;
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_STATIC_SAMPLER_DESC sampler = {};
    // Point sampling returns one unblended texel. Linear filtering would mix neighbours, and the
    // exact comparison in Judge() would fail.
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = 2;
    desc.pParameters = parameters;
    desc.NumStaticSamplers = 1;
    desc.pStaticSamplers = &sampler;
    // Without this flag a pipeline with an input layout cannot be created on this root signature.
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    HRESULT result = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
    // The message text is not printed; only the result code decides.
    if (error) error->Release();
    if (Failed("D3D12SerializeRootSignature", result)) return false;
    result = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                         reinterpret_cast<void**>(&root_signature));
    blob->Release();
    if (Failed("CreateRootSignature", result)) return false;

    const D3D12_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    };
    // One description serves both pipelines, and only the pixel shader is swapped between the two
    // calls. Fields left at zero keep blending, depth and stencil off.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pipeline = {};
    pipeline.pRootSignature = root_signature;
    pipeline.VS = {kTableTriangleVs, sizeof(kTableTriangleVs)};
    // A zero write mask, like a zero sample mask below, would discard every pixel without an
    // error.
    pipeline.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    pipeline.SampleMask = UINT_MAX;
    pipeline.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    // Draws the triangles whatever their winding. Zero is not a valid fill or cull mode, so both
    // have to be set.
    pipeline.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    pipeline.RasterizerState.DepthClipEnable = TRUE;
    pipeline.InputLayout = {elements, 2};
    pipeline.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pipeline.NumRenderTargets = 1;
    pipeline.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    pipeline.SampleDesc.Count = 1;
    pipeline.PS = {kConstantColorPs, sizeof(kConstantColorPs)};
    if (Failed("CreateGraphicsPipelineState (control)",
               device->CreateGraphicsPipelineState(&pipeline, IID_ID3D12PipelineState,
                                                   reinterpret_cast<void**>(&control_pipeline)))) {
      return false;
    }
    pipeline.PS = {kTableTrianglePs, sizeof(kTableTrianglePs)};
    return !Failed("CreateGraphicsPipelineState (textured)",
                   device->CreateGraphicsPipelineState(&pipeline, IID_ID3D12PipelineState,
                                                       reinterpret_cast<void**>(&textured_pipeline)));
  }

  // The vertices at 0 and the texels at 512 (rows 256 bytes apart) of the
  // upload buffer; the texture loaded from it, its view in the
  // shader-visible heap.
  bool CreateResources() {
    if (!(upload = Buffer(device, D3D12_HEAP_TYPE_UPLOAD, 1024, D3D12_RESOURCE_STATE_GENERIC_READ)) ||
        !(readback = Buffer(device, D3D12_HEAP_TYPE_READBACK, UINT64(kRowPitch) * kHeight,
                            D3D12_RESOURCE_STATE_COPY_DEST))) {
      return false;
    }
    uint8_t* mapped = nullptr;
    if (Failed("Map (upload)", upload->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return false;
    // Six vertices of 16 bytes take 96 bytes, well below the texels at 512. A placed footprint has
    // to start at a multiple of 512.
    std::memcpy(mapped, kVertices, sizeof(kVertices));
    std::memcpy(mapped + 512, kTexels[0], sizeof(kTexels[0]));
    // 512 plus one row pitch of 256, the smallest pitch a copy allows, although a row holds only 8
    // bytes.
    std::memcpy(mapped + 768, kTexels[1], sizeof(kTexels[1]));
    upload->Unmap(0, nullptr);

    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = 2;
    desc.Height = 2;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    if (Failed("CreateCommittedResource (texture)",
               device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                               nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&texture)))) {
      return false;
    }
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    heap_desc.NumDescriptors = 1;
    // SetDescriptorHeaps() takes only shader-visible heaps, and the table's GPU handle exists only
    // for such a heap.
    heap_desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    if (Failed("CreateDescriptorHeap (shader visible)",
               device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                            reinterpret_cast<void**>(&view_heap)))) {
      return false;
    }
    // The descriptor holds no reference to the texture, so the texture has to live as long as
    // draws use the table.
    device->CreateShaderResourceView(texture, nullptr, view_heap->GetCPUDescriptorHandleForHeapStart());

    // A new command list is already open for recording, so the copy below is recorded without a
    // Reset().
    if (Failed("CreateCommandAllocator",
               device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                              reinterpret_cast<void**>(&allocator))) ||
        Failed("CreateCommandList",
               device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                         IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&list))) ||
        Failed("CreateFence", device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                  reinterpret_cast<void**>(&fence)))) {
      return false;
    }
    // The event resets itself after each successful wait, so Finish() can use it again and again.
    if (!(fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr))) return false;
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = texture;
    destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = upload;
    source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    source.PlacedFootprint.Offset = 512;
    source.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, 256};
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    const D3D12_RESOURCE_BARRIER barrier =
        Transition(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // After the copy the texture has to become readable by pixel shaders. It stays in that state
    // from here on, so Frame() needs no barrier for it.
    list->ResourceBarrier(1, &barrier);
    return Submit();
  }

  // Draws both triangles into the current back buffer and presents it; the
  // first frame is read back before.
  bool Frame(bool read_back) {
    // Presenting moves on to another buffer, so the index is asked for anew each frame.
    const UINT index = swap_chain->GetCurrentBackBufferIndex();
    ID3D12Resource* target = back_buffers[index];
    // The allocator may be reset only when the GPU has finished its commands, which the wait in
    // Submit() ensures. The list is closed by then too.
    if (Failed("Reset (allocator)", allocator->Reset()) || Failed("Reset (list)", list->Reset(allocator, nullptr))) {
      return false;
    }
    D3D12_RESOURCE_BARRIER barrier =
        Transition(target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // A back buffer starts in the PRESENT state, and the last barrier of each frame returns it
    // there, so this before state holds for every frame.
    list->ResourceBarrier(1, &barrier);
    const D3D12_CPU_DESCRIPTOR_HANDLE view = TargetView(index);
    list->ClearRenderTargetView(view, kClear, 0, nullptr);
    list->OMSetRenderTargets(1, &view, FALSE, nullptr);
    const D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f, 1.0f};
    const D3D12_RECT scissor = {0, 0, LONG(kWidth), LONG(kHeight)};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    // Resetting the list clears its state, so everything is set again each frame. The root
    // signature goes first because the table and the constants are arguments of its parameters 0
    // and 1.
    list->SetGraphicsRootSignature(root_signature);
    ID3D12DescriptorHeap* heaps[] = {view_heap};
    // Comes before the table, whose handle points into the heap bound here.
    list->SetDescriptorHeaps(1, heaps);
    list->SetGraphicsRootDescriptorTable(0, view_heap->GetGPUDescriptorHandleForHeapStart());
    // Both pipelines share the root signature, so the constants and the table stay set when the
    // pipeline changes between the draws.
    list->SetGraphicsRoot32BitConstants(1, 4, kControlColor, 0);
    // The vertices are read straight from offset 0 of the upload buffer, so it has to outlive the
    // draws.
    const D3D12_VERTEX_BUFFER_VIEW vertices = {upload->GetGPUVirtualAddress(), sizeof(kVertices), sizeof(Vertex)};
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertices);
    list->SetPipelineState(control_pipeline);
    list->DrawInstanced(3, 1, 0, 0);
    list->SetPipelineState(textured_pipeline);
    // Starts at vertex 3, the first of the right-hand triangle.
    list->DrawInstanced(3, 1, 3, 0);
    // Follows the target's state so that the last barrier is right on both paths: from
    // RENDER_TARGET normally, from COPY_SOURCE after a read back.
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_RENDER_TARGET;
    if (read_back) {
      barrier = Transition(target, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->ResourceBarrier(1, &barrier);
      state = D3D12_RESOURCE_STATE_COPY_SOURCE;
      D3D12_TEXTURE_COPY_LOCATION destination = {};
      destination.pResource = readback;
      destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      // The offset stays 0 and rows are kRowPitch apart, the layout ReadPixel() counts on.
      destination.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, 1, kRowPitch};
      D3D12_TEXTURE_COPY_LOCATION source = {};
      source.pResource = target;
      source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    }
    barrier = Transition(target, state, D3D12_RESOURCE_STATE_PRESENT);
    list->ResourceBarrier(1, &barrier);
    // Submit() returns after the GPU has finished, so the copy is complete before Judge() maps it.
    // The interval of 1 waits for the vertical blank and keeps the loop in main() from spinning.
    return Submit() && !Failed("Present", swap_chain->Present(1, 0));
  }

  // The colour of a pixel of the read back frame, as bytes R, G, B, A.
  uint32_t ReadPixel(const uint8_t* pixels, UINT x, UINT y) const {
    uint32_t value;
    // On a little-endian machine R lands in the lowest byte, so opaque red reads as 0xFF0000FF,
    // the same form as kTexels. Pixel (201, 36) is at 36 * 1280 + 201 * 4 = 46884.
    std::memcpy(&value, pixels + size_t(y) * kRowPitch + size_t(x) * 4, 4);
    return value;
  }

  // Prints the pixels read back inside both triangles; the exit code as
  // described at the top.
  int Judge() {
    // Needs a successful Frame(true) first; before that the buffer holds no frame.
    uint8_t* pixels = nullptr;
    const D3D12_RANGE range = {0, SIZE_T(kRowPitch) * kHeight};
    if (Failed("Map (readback)", readback->Map(0, &range, reinterpret_cast<void**>(&pixels)))) return 1;
    UINT x, y;
    // u + v is 0.5, so the point is well inside the control triangle.
    PixelAt(0, 0.25f, 0.25f, x, y);
    const uint32_t control = ReadPixel(pixels, x, y);
    // Red, green and blue: the texels the triangle covers.
    const float at[3][2] = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.2f, 0.6f}};
    // Each texel covers half of u and half of v. White would need both above 0.5, which lies
    // beyond the long edge where u + v is 1, so three points are enough.
    uint32_t textured[3];
    bool textured_drawn = true;
    for (int i = 0; i < 3; ++i) {
      PixelAt(3, at[i][0], at[i][1], x, y);
      textured[i] = ReadPixel(pixels, x, y);
      // i = 0, 1, 2 selects [0][0] red, [0][1] green and [1][0] blue. The loop goes on after a
      // mismatch so that all three values can be printed.
      textured_drawn = textured_drawn && textured[i] == kTexels[i >> 1][i & 1];
    }
    // An empty range tells the driver that the CPU wrote nothing.
    const D3D12_RANGE written = {0, 0};
    readback->Unmap(0, &written);
    const bool control_drawn = control == 0xFF00FFFFu;
    std::printf("table_triangle: the control triangle (root constants) reads back %08x: %s\n", unsigned(control),
                control_drawn ? "drawn" : "not drawn");
    std::printf("table_triangle: the textured triangle (descriptor table) reads back %08x %08x %08x: %s\n",
                unsigned(textured[0]), unsigned(textured[1]), unsigned(textured[2]),
                textured_drawn ? "drawn" : "not drawn");
    // The control comes first: if it is missing, drawing itself failed and the textured result
    // says nothing about the table.
    if (!control_drawn) return 1;
    return textured_drawn ? 0 : 3;
  }
};

}  // namespace

int main() {
  // Without buffering, each line gets out at once, even into a pipe and even if the process is
  // ended while it is still presenting.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.lpszClassName = L"CorvaleTableTriangle";
  if (!RegisterClassW(&window_class)) return 1;
  RECT rect = {0, 0, LONG(kWidth), LONG(kHeight)};
  // Grows the rectangle by the frame and title bar so that the client area is 320 by 160, like the
  // swap chain. Left and top can turn negative, so the window size is taken as differences.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  // Lives until main() returns, so every return below runs its destructor.
  Program program;
  program.window = CreateWindowW(window_class.lpszClassName, L"Corvale table triangle", WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                 nullptr, window_class.hInstance, nullptr);
  if (!program.window) return 1;
  ShowWindow(program.window, SW_SHOWNORMAL);
  // Null means that the window overlaps no monitor. This is tested before any Direct3D call, so a
  // machine without a display counts as skipped, not failed.
  if (!MonitorFromWindow(program.window, MONITOR_DEFAULTTONULL)) {
    std::printf("table_triangle: SKIPPED: no window system: no window shows on a monitor\n");
    DestroyWindow(program.window);
    return 0;
  }
  // Each step uses what the one before created, and || stops at the first failure, which gives
  // exit code 1.
  if (!program.CreateDeviceAndSwapChain() || !program.CreatePipelines() || !program.CreateResources() ||
      !program.Frame(true)) {
    return 1;
  }
  // The verdict is kept, not returned at once: the window goes on presenting even after a failure,
  // and closing it returns this code.
  const int code = program.Judge();
  std::printf("table_triangle: presenting until the window is closed\n");
  for (;;) {
    MSG message;
    // Empties the message queue before each frame so that the window keeps responding.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return code;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // A frame that fails later replaces the verdict with 1.
    if (!program.Frame(false)) return 1;
  }
}
