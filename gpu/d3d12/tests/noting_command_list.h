/*
 * Turns command list calls into strings, appended in call order to one public vector, so a test
 * can compare text where it would otherwise need a GPU. The calls under test add selected
 * arguments to their entry, the rest add just their name, and both kinds go through the same
 * private helper. Reference counting and interface queries leave no entry; queries for version 8
 * have a counter of their own. No work is carried out and no pointer passed in is kept, so most
 * arguments can be dummies, except the few that are read to build an entry. Since most parameters
 * go unused, that warning is silenced for the whole header.
 */
#pragma once

// A graphics command list that only notes the calls made on it, for the
// replay cases a device cannot show (what is passed as null, how many heaps
// are bound, which stencil call is made). It answers the version-8 interface
// only when asked to.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/d3d12_api.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace qel::gpu::d3d12::testing {

// Has to override each pure virtual method of the interface, or it could not be instantiated. The
// order of the methods here is free, because the interface fixes the vtable layout. The test owns
// the object and may create it on the stack, as its reference count never destroys it.
class NotingCommandList final : public ID3D12GraphicsCommandList8 {
 public:
  // The choice holds for the object's lifetime, so a test of both answers needs two objects.
  explicit NotingCommandList(bool offers_version_8) : offers_version_8_(offers_version_8) {}

  // One entry per noted call: the name, then the arguments separated by spaces. The class never
  // clears it; even Reset only adds an entry. A test that wants a fresh start clears it itself.
  std::vector<std::string> calls;
  // Counts refused queries as well, so a test can tell whether the code under test asked, and how
  // often, whatever the answer was.
  int version_8_queries = 0;

  // The calls whose arguments the tests look at.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // Only this one identifier is recognised. Others, IUnknown included, get a null pointer and
    // E_NOINTERFACE, and are not counted.
    if (IsEqualGUID(riid, kIIDGraphicsCommandList8)) {
      ++version_8_queries;
      *object = offers_version_8_ ? this : nullptr;
      // The pointer and the result agree: the object with S_OK, or null with E_NOINTERFACE.
      return offers_version_8_ ? S_OK : E_NOINTERFACE;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Plain arithmetic without atomics, so the object is for use from a single thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Reports the new count but does not delete at zero. After a first Release returns 0, the
  // entries can still be read.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // Notes the format as its number, so a 16-bit index view (DXGI_FORMAT_R16_UINT) gives
  // "IASetIndexBuffer 57". A null view gets its own text, which sets unbinding apart from binding.
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override {
    Note(view ? fmt::format("IASetIndexBuffer {}", uint32_t(view->Format)) : "IASetIndexBuffer null");
  }
  // Only the count is noted. The heap array is not read, so placeholder pointers will do.
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT heap_count, ID3D12DescriptorHeap* const* heaps) override {
    Note(fmt::format("SetDescriptorHeaps {}", heap_count));
  }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT stencil_ref) override { Note(fmt::format("OMSetStencilRef {}", stencil_ref)); }
  // The name differs from the single-value call above, so the entry shows which of the two was
  // chosen: front 5 and back 7 give "OMSetFrontAndBackStencilRef 5 7", while the other call with 5
  // gives "OMSetStencilRef 5".
  void STDMETHODCALLTYPE OMSetFrontAndBackStencilRef(UINT front, UINT back) override {
    Note(fmt::format("OMSetFrontAndBackStencilRef {} {}", front, back));
  }
  void STDMETHODCALLTYPE SetSamplePositions(UINT sample_count, UINT pixel_count,
                                            D3D12_SAMPLE_POSITION* sample_positions) override {
    // Only the first position is noted, so a non-null pointer must lead to at least one. Counts 4
    // and 1 with a first position of (-2, 6) give "SetSamplePositions 4 1 -2,6"; a null pointer
    // with zero counts gives "SetSamplePositions 0 0 null".
    Note(fmt::format("SetSamplePositions {} {} {}", sample_count, pixel_count,
                     sample_positions ? fmt::format("{},{}", int(sample_positions[0].X), int(sample_positions[0].Y)) : "null"));
  }
  void STDMETHODCALLTYPE DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex,
                                       UINT start_instance) override {
    // Instance count and start values are left out, so draws that differ only in those produce
    // equal entries.
    Note(fmt::format("DrawInstanced {}", vertex_count));
  }
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index,
                                              INT base_vertex, UINT start_instance) override {
    // Start index, base vertex and instance values are not in the entry; a test that depends on
    // them has to extend this text, and the expectations of other tests with it.
    Note(fmt::format("DrawIndexedInstanced {}", index_count));
  }
  // Keeps x alone: Dispatch(3, 2, 1) becomes "Dispatch 3".
  void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override { Note(fmt::format("Dispatch {}", x)); }
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* pipeline) override {
    // Says whether a pipeline was given, not which one, as a pointer value would change between
    // runs.
    Note(fmt::format("SetPipelineState {}", pipeline ? "set" : "null"));
  }
  void STDMETHODCALLTYPE BeginEvent(UINT metadata, const void* data, UINT size) override {
    // The data is printed as a C string, so it must be non-null and end in a zero byte. The size
    // is printed but does not limit the reading: "Draw" with metadata 1 and its terminator counted
    // gives "BeginEvent 1 Draw 5".
    Note(fmt::format("BeginEvent {} {} {}", metadata, static_cast<const char*>(data), size));
  }
  void STDMETHODCALLTYPE SetMarker(UINT metadata, const void* data, UINT size) override {
    // The same rules for the text hold as in BeginEvent.
    Note(fmt::format("SetMarker {} {} {}", metadata, static_cast<const char*>(data), size));
  }
  // Nesting is not checked here; a test sees unbalanced events from the order of the entries.
  void STDMETHODCALLTYPE EndEvent() override { Note("EndEvent"); }

  // Every other call: its name only.
  // IUnknown.
  // ID3D12Object.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *data_size, void *data) override { Note("GetPrivateData"); return {}; }
  // The empty braces make an HRESULT of 0, which is S_OK. Callers are told of success although
  // nothing is stored, and the getters of this group leave their output parameters unwritten.
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void *data) override { Note("SetPrivateData"); return {}; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *data) override { Note("SetPrivateDataInterface"); return {}; }
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR *name) override { Note("SetName"); return {}; }
  // ID3D12DeviceChild.
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void **device) override { Note("GetDevice"); return {}; }
  // ID3D12CommandList.
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { Note("GetType"); return {}; }
  // ID3D12GraphicsCommandList.
  HRESULT STDMETHODCALLTYPE Close() override { Note("Close"); return {}; }
  // Open and closed states are not tracked, so Close and Reset succeed in whatever order they
  // come, and entries from before a Reset stay in the vector.
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator *allocator, ID3D12PipelineState *initial_state) override { Note("Reset"); return {}; }
  HRESULT STDMETHODCALLTYPE ClearState(ID3D12PipelineState *pipeline_state) override { Note("ClearState"); return {}; }
  // No bytes move, and neither buffers nor offsets appear in the entry. The same goes for the
  // other copies below.
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource *dst_buffer, UINT64 dst_offset, ID3D12Resource *src_buffer, UINT64 src_offset, UINT64 byte_count) override { Note("CopyBufferRegion"); }
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION *dst, UINT dst_x, UINT dst_y, UINT dst_z, const D3D12_TEXTURE_COPY_LOCATION *src, const D3D12_BOX *src_box) override { Note("CopyTextureRegion"); }
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource *dst_resource, ID3D12Resource *src_resource) override { Note("CopyResource"); }
  void STDMETHODCALLTYPE CopyTiles(ID3D12Resource *tiled_resource, const D3D12_TILED_RESOURCE_COORDINATE *tile_region_start_coordinate, const D3D12_TILE_REGION_SIZE *tile_region_size, ID3D12Resource *buffer, UINT64 buffer_offset, D3D12_TILE_COPY_FLAGS flags) override { Note("CopyTiles"); }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource *dst_resource, UINT dst_sub_resource, ID3D12Resource *src_resource, UINT src_sub_resource, DXGI_FORMAT format) override { Note("ResolveSubresource"); }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY primitive_topology) override { Note("IASetPrimitiveTopology"); }
  void STDMETHODCALLTYPE RSSetViewports(UINT viewport_count, const D3D12_VIEWPORT *viewports) override { Note("RSSetViewports"); }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT rect_count, const D3D12_RECT *rects) override { Note("RSSetScissorRects"); }
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT blend_factor[4]) override { Note("OMSetBlendFactor"); }
  // One entry per call, however many barriers it carries: a batch of three still gives a single
  // "ResourceBarrier".
  void STDMETHODCALLTYPE ResourceBarrier(UINT barrier_count, const D3D12_RESOURCE_BARRIER *barriers) override { Note("ResourceBarrier"); }
  // The calls recorded in the bundle are not expanded into entries.
  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList *command_list) override { Note("ExecuteBundle"); }
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature *root_signature) override { Note("SetComputeRootSignature"); }
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature *root_signature) override { Note("SetGraphicsRootSignature"); }
  // Compute and graphics bindings have separate names, so an entry shows which side was bound,
  // though not the parameter index or the handle.
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override { Note("SetComputeRootDescriptorTable"); }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override { Note("SetGraphicsRootDescriptorTable"); }
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT root_parameter_index, UINT data, UINT dst_offset) override { Note("SetComputeRoot32BitConstant"); }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT root_parameter_index, UINT data, UINT dst_offset) override { Note("SetGraphicsRoot32BitConstant"); }
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset) override { Note("SetComputeRoot32BitConstants"); }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset) override { Note("SetGraphicsRoot32BitConstants"); }
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetComputeRootConstantBufferView"); }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetGraphicsRootConstantBufferView"); }
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetComputeRootShaderResourceView"); }
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetGraphicsRootShaderResourceView"); }
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetComputeRootUnorderedAccessView"); }
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override { Note("SetGraphicsRootUnorderedAccessView"); }
  // Null views are not told apart here, unlike in IASetIndexBuffer.
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start_slot, UINT view_count, const D3D12_VERTEX_BUFFER_VIEW *views) override { Note("IASetVertexBuffers"); }
  void STDMETHODCALLTYPE SOSetTargets(UINT start_slot, UINT view_count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW *views) override { Note("SOSetTargets"); }
  // The one call in this group that notes its arguments. Two targets at 0x10 and 0x20 with depth
  // at 0x30 give "OMSetRenderTargets 2 10 20 depth 30"; no targets and no depth give
  // "OMSetRenderTargets 0 no depth".
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT render_target_descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE *render_target_descriptors, BOOL single_descriptor_handle, const D3D12_CPU_DESCRIPTOR_HANDLE *depth_stencil_descriptor) override {
    std::string call = fmt::format("OMSetRenderTargets {}", render_target_descriptor_count);
    // Reads one handle per target whatever single_descriptor_handle says, so the array must hold
    // that many. With a count of zero it is not touched and may be null.
    for (UINT i = 0; i < render_target_descriptor_count; ++i) call += fmt::format(" {:x}", render_target_descriptors[i].ptr);
    // A null pointer is the valid way to bind no depth target, so it is tested before the handle
    // is read.
    call += depth_stencil_descriptor ? fmt::format(" depth {:x}", depth_stencil_descriptor->ptr) : " no depth";
    Note(std::move(call));
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth, UINT8 stencil, UINT rect_count, const D3D12_RECT *rects) override { Note("ClearDepthStencilView"); }
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT rect_count, const D3D12_RECT *rects) override { Note("ClearRenderTargetView"); }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const UINT values[4], UINT rect_count, const D3D12_RECT *rects) override { Note("ClearUnorderedAccessViewUint"); }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const float values[4], UINT rect_count, const D3D12_RECT *rects) override { Note("ClearUnorderedAccessViewFloat"); }
  void STDMETHODCALLTYPE DiscardResource(ID3D12Resource *resource, const D3D12_DISCARD_REGION *region) override { Note("DiscardResource"); }
  // Begins and ends are not matched up; a test does that from the order of the entries.
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index) override { Note("BeginQuery"); }
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index) override { Note("EndQuery"); }
  // The destination buffer gets no results, so code that reads them back cannot be tested with
  // this list.
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT start_index, UINT query_count, ID3D12Resource *dst_buffer, UINT64 aligned_dst_buffer_offset) override { Note("ResolveQueryData"); }
  void STDMETHODCALLTYPE SetPredication(ID3D12Resource *buffer, UINT64 aligned_buffer_offset, D3D12_PREDICATION_OP operation) override { Note("SetPredication"); }
  // One entry, whatever the command count; the draws or dispatches it stands for do not appear
  // under their own names.
  void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature *command_signature, UINT max_command_count, ID3D12Resource *arg_buffer, UINT64 arg_buffer_offset, ID3D12Resource *count_buffer, UINT64 count_buffer_offset) override { Note("ExecuteIndirect"); }
  // ID3D12GraphicsCommandList1.
  void STDMETHODCALLTYPE AtomicCopyBufferUINT(ID3D12Resource *dst_buffer, UINT64 dst_offset, ID3D12Resource *src_buffer, UINT64 src_offset, UINT dependent_resource_count, ID3D12Resource *const *dependent_resources, const D3D12_SUBRESOURCE_RANGE_UINT64 *dependent_sub_resource_ranges) override { Note("AtomicCopyBufferUINT"); }
  void STDMETHODCALLTYPE AtomicCopyBufferUINT64(ID3D12Resource *dst_buffer, UINT64 dst_offset, ID3D12Resource *src_buffer, UINT64 src_offset, UINT dependent_resource_count, ID3D12Resource *const *dependent_resources, const D3D12_SUBRESOURCE_RANGE_UINT64 *dependent_sub_resource_ranges) override { Note("AtomicCopyBufferUINT64"); }
  void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT min, FLOAT max) override { Note("OMSetDepthBounds"); }
  void STDMETHODCALLTYPE ResolveSubresourceRegion(ID3D12Resource *dst_resource, UINT dst_sub_resource_idx, UINT dst_x, UINT dst_y, ID3D12Resource *src_resource, UINT src_sub_resource_idx, D3D12_RECT *src_rect, DXGI_FORMAT format, D3D12_RESOLVE_MODE mode) override { Note("ResolveSubresourceRegion"); }
  void STDMETHODCALLTYPE SetViewInstanceMask(UINT mask) override { Note("SetViewInstanceMask"); }
  // ID3D12GraphicsCommandList2.
  void STDMETHODCALLTYPE WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER *parameters, const D3D12_WRITEBUFFERIMMEDIATE_MODE *modes) override { Note("WriteBufferImmediate"); }
  // The versions up to 8 that the header lacks.
  void STDMETHODCALLTYPE SetProtectedResourceSession(IUnknown*) override { Note("SetProtectedResourceSession"); }
  // Struct types the header does not declare are taken as untyped pointers. That is enough, since
  // these overrides never look behind them.
  void STDMETHODCALLTYPE BeginRenderPass(UINT, const void*, const void*, UINT) override { Note("BeginRenderPass"); }
  void STDMETHODCALLTYPE EndRenderPass() override { Note("EndRenderPass"); }
  void STDMETHODCALLTYPE InitializeMetaCommand(IUnknown*, const void*, SIZE_T) override { Note("InitializeMetaCommand"); }
  void STDMETHODCALLTYPE ExecuteMetaCommand(IUnknown*, const void*, SIZE_T) override { Note("ExecuteMetaCommand"); }
  void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(const void*, UINT, const void*) override {
    Note("BuildRaytracingAccelerationStructure");
  }
  void STDMETHODCALLTYPE EmitRaytracingAccelerationStructurePostbuildInfo(const void*, UINT, const void*) override {
    Note("EmitRaytracingAccelerationStructurePostbuildInfo");
  }
  void STDMETHODCALLTYPE CopyRaytracingAccelerationStructure(UINT64, UINT64, UINT) override {
    Note("CopyRaytracingAccelerationStructure");
  }
  // Its entry starts with the same text as that of SetPipelineState, so compare whole entries and
  // not prefixes.
  void STDMETHODCALLTYPE SetPipelineState1(IUnknown*) override { Note("SetPipelineState1"); }
  void STDMETHODCALLTYPE DispatchRays(const void*) override { Note("DispatchRays"); }
  void STDMETHODCALLTYPE RSSetShadingRate(UINT, const void*) override { Note("RSSetShadingRate"); }
  void STDMETHODCALLTYPE RSSetShadingRateImage(ID3D12Resource*) override { Note("RSSetShadingRateImage"); }
  // Leaves the group counts out, unlike Dispatch.
  void STDMETHODCALLTYPE DispatchMesh(UINT, UINT, UINT) override { Note("DispatchMesh"); }
  // A different entry from "ResourceBarrier", but contained in it, so a substring search for this
  // name would find both.
  void STDMETHODCALLTYPE Barrier(UINT32, const void*) override { Note("Barrier"); }

 private:
  // The single place that adds entries. Taking the string by value lets literals and formatted
  // temporaries be moved into the vector without another copy.
  void Note(std::string call) { calls.push_back(std::move(call)); }

  bool offers_version_8_;
  // Starts at one for the creator's own reference, as is usual for COM objects, so a first AddRef
  // returns 2.
  ULONG references_ = 1;
};

}  // namespace qel::gpu::d3d12::testing

#pragma GCC diagnostic pop
