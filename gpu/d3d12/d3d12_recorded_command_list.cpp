/*
 * Records Direct3D 12 command list calls into a flat stream of 64-bit words and later replays them
 * on a real command list. A recording method gets zeroed space from AppendRecord, behind a header
 * word with the kind and length, and fills it with an argument block, for some kinds followed by
 * an array. Execute walks the records in the order they were added and reads the same block types
 * back, so both sides must change together. Objects are held as raw pointers with no reference
 * taken, so they must outlive the replay. Execute leaves the stream untouched, so it can be
 * replayed again.
 */
#include "gpu/d3d12/d3d12_recorded_command_list.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qel::gpu::d3d12 {

namespace {

// Arrays of these types are copied into the stream as raw bytes, so their sizes are pinned here
// and a header with another layout stops the build. The sizes also give the record lengths: two
// rects take 32 bytes, which is four words.
static_assert(sizeof(D3D12_RECT) == 16 && sizeof(D3D12_VIEWPORT) == 24 && sizeof(D3D12_RESOURCE_BARRIER) == 32 &&
              sizeof(D3D12_VERTEX_BUFFER_VIEW) == 16 && sizeof(D3D12_INDEX_BUFFER_VIEW) == 16 &&
              sizeof(D3D12_SAMPLE_POSITION) == 2);

// The argument blocks of the fixed-size kinds and the heads of the
// variable-size ones (their arrays follow the head).
struct ClearDepthStencilViewArgs {
  // With 64-bit handles the block is 24 bytes, counting three bytes of padding after the stencil
  // value, so the rects start at byte 24. A clear with two rects needs 24 + 32 = 56 bytes, or
  // seven argument words.
  D3D12_CPU_DESCRIPTOR_HANDLE view;
  uint32_t flags;
  float depth;
  uint8_t stencil;
  uint32_t rect_count;
};
// The fields end at byte 28, but the alignment of the handle pads the block to 32 on a 64-bit
// build. The rects start at sizeof of the block, so at byte 32 and not right behind rect_count.
struct ClearRenderTargetViewArgs {
  D3D12_CPU_DESCRIPTOR_HANDLE view;
  float color[4];
  uint32_t rect_count;
};
struct ClearUnorderedAccessViewUintArgs {
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle;
  // Only the address is recorded; the resource has to exist until the list has been replayed and
  // the GPU has finished with it.
  ID3D12Resource* resource;
  uint32_t values[4];
  uint32_t rect_count;
};
struct CopyBufferRegionArgs {
  ID3D12Resource* destination;
  uint64_t destination_offset;
  ID3D12Resource* source;
  uint64_t source_offset;
  uint64_t byte_count;
};
struct CopyResourceArgs {
  ID3D12Resource* destination;
  ID3D12Resource* source;
};
// The short form for a copy of a whole subresource to the origin. It leaves out the offsets and
// the box, which Execute supplies as zeros and null.
struct CopyTextureArgs {
  D3D12_TEXTURE_COPY_LOCATION destination;
  D3D12_TEXTURE_COPY_LOCATION source;
};
struct CopyTextureRegionArgs {
  D3D12_TEXTURE_COPY_LOCATION destination;
  uint32_t x, y, z;
  D3D12_TEXTURE_COPY_LOCATION source;
  D3D12_BOX source_box;
  // Tells a missing box from a real one, since a box of all zeros is a valid value that means an
  // empty copy. It stays 0 unless the recorder sets it.
  uint8_t box_present;
};
struct DispatchArgs {
  uint32_t x, y, z;
};
struct DrawIndexedInstancedArgs {
  uint32_t index_count, instance_count, start_index;
  int32_t base_vertex;
  uint32_t start_instance;
};
struct DrawInstancedArgs {
  uint32_t vertex_count, instance_count, start_vertex, start_instance;
};
// Shared by the begin and end records, which differ only in their kind.
struct QueryArgs {
  ID3D12QueryHeap* heap;
  uint32_t type;
  uint32_t index;
};
struct ResolveQueryDataArgs {
  ID3D12QueryHeap* heap;
  uint32_t type;
  uint32_t start_index;
  uint32_t count;
  ID3D12Resource* destination;
  uint64_t destination_offset;
};
// Eight bytes long, so the views behind it, which begin with a 64-bit GPU address, stay aligned to
// eight bytes.
struct VertexBuffersArgs {
  uint32_t start_slot;
  uint32_t count;
};
// A fixed-size block with room for all eight render targets, whatever the count, so no array
// follows it. With 64-bit handles it is 80 bytes, or ten words.
struct RenderTargetsArgs {
  uint8_t count;
  // When set, render_targets[0] is the start of a contiguous descriptor range and the other
  // entries are unused, while count still gives the number of targets.
  uint8_t single_handle_to_range;
  uint8_t depth_stencil_present;
  D3D12_CPU_DESCRIPTOR_HANDLE render_targets[8];
  D3D12_CPU_DESCRIPTOR_HANDLE depth_stencil;
};
struct StencilRefsArgs {
  uint32_t front, back;
};
// Twelve bytes long, so the constants begin in the middle of a word. That suits 32-bit values, but
// an array with 64-bit members could not follow this block without padding.
struct Root32BitConstantsArgs {
  uint32_t parameter;
  uint32_t count;
  uint32_t offset;
};
// Serves the six root view kinds: constant buffer, shader resource and unordered access, each for
// compute and for graphics. The kind in the header is all that tells them apart.
struct RootAddressArgs {
  uint32_t parameter;
  uint64_t address;
};
struct RootDescriptorTableArgs {
  uint32_t parameter;
  D3D12_GPU_DESCRIPTOR_HANDLE base;
};
// Either pointer may be null; Execute leaves a null heap out of the call.
struct DescriptorHeapsArgs {
  ID3D12DescriptorHeap* view_heap;
  ID3D12DescriptorHeap* sampler_heap;
};
// The number of positions behind the block is not stored; Execute works it out again as the
// product of these two fields.
struct SamplePositionsArgs {
  uint32_t samples_per_pixel;
  uint32_t pixel_count;
};
// The length leaves out the terminating zero, although the zero is stored with the text.
struct TextArgs {
  uint32_t length;
};

// Views the start of an argument block as T. The stream is plain integers that are moved as such
// when it grows, with no constructor or destructor run for T, which is why T must be trivially
// copyable.
template <class T>
T* Head(void* block) {
  static_assert(std::is_trivially_copyable_v<T>);
  return static_cast<T*>(block);
}

// The array that follows a head, or null when it has no elements.
template <class T, class Args>
const T* Tail(const Args* args, uint32_t count) {
  // The array starts at sizeof(Args), padding included, which is where CopyTail put it. Null for
  // no elements matters to the calls that give null a meaning of its own, such as a clear without
  // rects, which covers the whole view.
  return count ? reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(args) + sizeof(Args)) : nullptr;
}

// The writing side of Tail. Args is deduced from the pointer, so the pointer must have the type of
// the whole head, or the array lands at the wrong offset.
template <class T, class Args>
void CopyTail(Args* args, const T* source, uint32_t count) {
  // The source may be null when the count is zero, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (count) std::memcpy(reinterpret_cast<uint8_t*>(args) + sizeof(Args), source, sizeof(T) * count);
}

}  // namespace

// Adds one record and returns the start of its zeroed arguments. The pointer holds only until the
// next record, because growth can move the whole stream. With no argument bytes the record is the
// header alone and the pointer lies past the end, so it must not be written through.
void* RecordedCommandList::AppendRecord(Kind kind, size_t argument_bytes) {
  // Rounds up to whole words so that the next header and every argument block start on an
  // eight-byte boundary. The 20 bytes of an indexed draw become (20 + 7) / 8 = 3 words, so that
  // record takes four words with its header.
  const size_t argument_words = (argument_bytes + 7) / 8;
  const size_t header = words_.size();
  // New words are zero-filled, and several recorders rely on it: an optional argument they do not
  // write reads back as absent.
  words_.resize(header + 1 + argument_words, 0);
  // The kind sits in the low byte and the word count in the upper 32 bits. An indexed draw has 3
  // in the upper half, and Execute uses it to step to the next header without knowing the kind.
  words_[header] = uint64_t(static_cast<uint8_t>(kind)) | uint64_t(argument_words) << 32;
  return words_.data() + header + 1;
}

// The rects are copied, so the caller's array may go away after the call. With a count of zero
// they may be null, and the replay then clears the whole view.
void RecordedCommandList::D3DClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags,
                                                   float depth, uint8_t stencil, uint32_t rect_count,
                                                   const D3D12_RECT* rects) {
  auto* args = Head<ClearDepthStencilViewArgs>(
      AppendRecord(Kind::kClearDepthStencilView, sizeof(ClearDepthStencilViewArgs) + sizeof(D3D12_RECT) * rect_count));
  *args = {view, uint32_t(flags), depth, stencil, rect_count};
  CopyTail(args, rects, rect_count);
}

void RecordedCommandList::D3DClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const float color[4],
                                                   uint32_t rect_count, const D3D12_RECT* rects) {
  auto* args = Head<ClearRenderTargetViewArgs>(
      AppendRecord(Kind::kClearRenderTargetView, sizeof(ClearRenderTargetViewArgs) + sizeof(D3D12_RECT) * rect_count));
  args->view = view;
  // The size is taken from the field, 16 bytes, because the parameter is really a pointer and its
  // sizeof would be that of a pointer.
  std::memcpy(args->color, color, sizeof(args->color));
  args->rect_count = rect_count;
  CopyTail(args, rects, rect_count);
}

void RecordedCommandList::D3DClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                                          D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                                          ID3D12Resource* resource, const uint32_t values[4],
                                                          uint32_t rect_count, const D3D12_RECT* rects) {
  // The rects are sized into the same allocation as the head. They cannot be added by a second
  // AppendRecord, which would put a header between the two and might move the block.
  auto* args = Head<ClearUnorderedAccessViewUintArgs>(AppendRecord(
      Kind::kClearUnorderedAccessViewUint, sizeof(ClearUnorderedAccessViewUintArgs) + sizeof(D3D12_RECT) * rect_count));
  args->gpu_handle = gpu_handle;
  args->cpu_handle = cpu_handle;
  args->resource = resource;
  std::memcpy(args->values, values, sizeof(args->values));
  args->rect_count = rect_count;
  CopyTail(args, rects, rect_count);
}

void RecordedCommandList::D3DCopyBufferRegion(ID3D12Resource* destination, uint64_t destination_offset,
                                              ID3D12Resource* source, uint64_t source_offset, uint64_t byte_count) {
  *Head<CopyBufferRegionArgs>(AppendRecord(Kind::kCopyBufferRegion, sizeof(CopyBufferRegionArgs))) = {
      destination, destination_offset, source, source_offset, byte_count};
}

void RecordedCommandList::D3DCopyResource(ID3D12Resource* destination, ID3D12Resource* source) {
  *Head<CopyResourceArgs>(AppendRecord(Kind::kCopyResource, sizeof(CopyResourceArgs))) = {destination, source};
}

// Both locations are copied by value, including their subresource index or footprint, but the
// resources inside them remain raw pointers.
void RecordedCommandList::CopyTexture(const D3D12_TEXTURE_COPY_LOCATION& destination,
                                      const D3D12_TEXTURE_COPY_LOCATION& source) {
  *Head<CopyTextureArgs>(AppendRecord(Kind::kCopyTexture, sizeof(CopyTextureArgs))) = {destination, source};
}

void RecordedCommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION& destination, uint32_t x, uint32_t y,
                                            uint32_t z, const D3D12_TEXTURE_COPY_LOCATION& source,
                                            const D3D12_BOX* source_box) {
  auto* args = Head<CopyTextureRegionArgs>(AppendRecord(Kind::kCopyTextureRegion, sizeof(CopyTextureRegionArgs)));
  args->destination = destination;
  args->x = x;
  args->y = y;
  args->z = z;
  args->source = source;
  // Without a box nothing is written here, and the zeroed box_present makes the replay pass null,
  // which copies the whole source subresource.
  if (source_box) {
    args->source_box = *source_box;
    args->box_present = 1;
  }
}

// Records the dispatch whether or not a pipeline has been recorded; that is decided in Execute,
// where a dispatch with no current pipeline is dropped. The draws below work the same way.
void RecordedCommandList::D3DDispatch(uint32_t x, uint32_t y, uint32_t z) {
  *Head<DispatchArgs>(AppendRecord(Kind::kDispatch, sizeof(DispatchArgs))) = {x, y, z};
}

void RecordedCommandList::D3DDrawIndexedInstanced(uint32_t index_count, uint32_t instance_count,
                                                  uint32_t start_index, int32_t base_vertex,
                                                  uint32_t start_instance) {
  *Head<DrawIndexedInstancedArgs>(AppendRecord(Kind::kDrawIndexedInstanced, sizeof(DrawIndexedInstancedArgs))) = {
      index_count, instance_count, start_index, base_vertex, start_instance};
}

void RecordedCommandList::D3DDrawInstanced(uint32_t vertex_count, uint32_t instance_count, uint32_t start_vertex,
                                           uint32_t start_instance) {
  *Head<DrawInstancedArgs>(AppendRecord(Kind::kDrawInstanced, sizeof(DrawInstancedArgs))) = {
      vertex_count, instance_count, start_vertex, start_instance};
}

// The query type is widened to a fixed 32-bit field and cast back on replay. Begin and end records
// are not matched up here, so the caller has to keep them paired.
void RecordedCommandList::D3DBeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t index) {
  *Head<QueryArgs>(AppendRecord(Kind::kBeginQuery, sizeof(QueryArgs))) = {heap, uint32_t(type), index};
}

void RecordedCommandList::D3DEndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t index) {
  *Head<QueryArgs>(AppendRecord(Kind::kEndQuery, sizeof(QueryArgs))) = {heap, uint32_t(type), index};
}

void RecordedCommandList::D3DResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t start_index,
                                              uint32_t count, ID3D12Resource* destination,
                                              uint64_t aligned_destination_offset) {
  *Head<ResolveQueryDataArgs>(AppendRecord(Kind::kResolveQueryData, sizeof(ResolveQueryDataArgs))) = {
      heap, uint32_t(type), start_index, count, destination, aligned_destination_offset};
}

void RecordedCommandList::D3DIASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  auto* args = Head<D3D12_INDEX_BUFFER_VIEW>(AppendRecord(Kind::kSetIndexBuffer, sizeof(D3D12_INDEX_BUFFER_VIEW)));
  // A null view leaves the block zeroed, and a zero format is DXGI_FORMAT_UNKNOWN. Execute takes
  // that as the sign for unbinding, so no separate flag is needed; a view passed in with that
  // format is unbound too.
  if (view) *args = *view;
}

void RecordedCommandList::D3DIASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  *Head<uint32_t>(AppendRecord(Kind::kSetPrimitiveTopology, sizeof(uint32_t))) = uint32_t(topology);
}

// Copies the views, not the buffers they point to. With a count of 2 the record needs 8 + 32 = 40
// bytes, or five argument words.
void RecordedCommandList::D3DIASetVertexBuffers(uint32_t start_slot, uint32_t count,
                                                const D3D12_VERTEX_BUFFER_VIEW* views) {
  auto* args = Head<VertexBuffersArgs>(AppendRecord(
      Kind::kSetVertexBuffers, sizeof(VertexBuffersArgs) + sizeof(D3D12_VERTEX_BUFFER_VIEW) * count));
  *args = {start_slot, count};
  CopyTail(args, views, count);
}

void RecordedCommandList::D3DOMSetBlendFactor(const float factor[4]) {
  // The block is just the four floats, which Execute passes straight on as an array.
  std::memcpy(AppendRecord(Kind::kSetBlendFactor, sizeof(float) * 4), factor, sizeof(float) * 4);
}

void RecordedCommandList::D3DOMSetRenderTargets(uint32_t render_target_count,
                                                const D3D12_CPU_DESCRIPTOR_HANDLE* render_targets,
                                                bool single_handle_to_range,
                                                const D3D12_CPU_DESCRIPTOR_HANDLE* depth_stencil) {
  auto* args = Head<RenderTargetsArgs>(AppendRecord(Kind::kSetRenderTargets, sizeof(RenderTargetsArgs)));
  // Clamped to the size of the array in the block, which is also the Direct3D 12 limit on
  // simultaneous render targets. It must come before the count is stored and before the handles
  // are copied.
  render_target_count = std::min(render_target_count, 8u);
  args->count = uint8_t(render_target_count);
  args->single_handle_to_range = single_handle_to_range;
  // How many handles can be read from the caller's array. For a contiguous range only the first
  // exists, so four targets with single_handle_to_range store a count of 4 but copy one handle;
  // without it all four are copied. A null array gives zero, and copy_n then touches nothing.
  const uint32_t handles = render_targets ? (single_handle_to_range ? std::min(render_target_count, 1u)
                                                                    : render_target_count)
                                          : 0;
  std::copy_n(render_targets, handles, args->render_targets);
  // The handle is copied by value, since the caller's pointer need not last until the replay.
  // Without one the zeroed flag makes Execute pass null, which unbinds depth and stencil.
  if (depth_stencil) {
    args->depth_stencil_present = 1;
    args->depth_stencil = *depth_stencil;
  }
}

void RecordedCommandList::D3DOMSetStencilRef(uint32_t reference) {
  *Head<uint32_t>(AppendRecord(Kind::kSetStencilRef, sizeof(uint32_t))) = reference;
}

// Recorded as asked, even if the list used for the replay has no separate reference values; the
// choice of call is made in Execute.
void RecordedCommandList::D3DOMSetFrontAndBackStencilRef(uint32_t front, uint32_t back) {
  *Head<StencilRefsArgs>(AppendRecord(Kind::kSetFrontAndBackStencilRef, sizeof(StencilRefsArgs))) = {front, back};
}

void RecordedCommandList::D3DResourceBarrier(uint32_t count, const D3D12_RESOURCE_BARRIER* barriers) {
  // The count needs only four bytes, but the barriers hold pointers and must be aligned to eight,
  // so they start at byte 8. CopyTail would put them at byte 4, hence the copy by hand. Two
  // barriers take 8 + 64 = 72 bytes, or nine words.
  auto* args =
      Head<uint32_t>(AppendRecord(Kind::kResourceBarrier, 8 + sizeof(D3D12_RESOURCE_BARRIER) * count));
  *args = count;
  if (count) std::memcpy(reinterpret_cast<uint8_t*>(args) + 8, barriers, sizeof(D3D12_RESOURCE_BARRIER) * count);
}

// Holds exactly one rect, and the replay sets it as the only one, so it replaces whatever scissor
// rects were set before.
void RecordedCommandList::RSSetScissorRect(const D3D12_RECT& rect) {
  *Head<D3D12_RECT>(AppendRecord(Kind::kSetScissorRect, sizeof(D3D12_RECT))) = rect;
}

void RecordedCommandList::RSSetViewport(const D3D12_VIEWPORT& viewport) {
  *Head<D3D12_VIEWPORT>(AppendRecord(Kind::kSetViewport, sizeof(D3D12_VIEWPORT))) = viewport;
}

// Common to compute and graphics, with the kind telling them apart. The count and offset are in
// 32-bit values, not bytes: three constants take 12 + 12 = 24 bytes, or three words. The values
// are copied now, so later changes to the caller's memory do not reach the replay.
void RecordedCommandList::AppendRoot32BitConstants(Kind kind, uint32_t parameter, uint32_t count,
                                                   const void* values, uint32_t offset) {
  auto* args = Head<Root32BitConstantsArgs>(AppendRecord(kind, sizeof(Root32BitConstantsArgs) + 4 * count));
  *args = {parameter, count, offset};
  CopyTail(args, static_cast<const uint32_t*>(values), count);
}

void RecordedCommandList::D3DSetComputeRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                                          uint32_t offset) {
  AppendRoot32BitConstants(Kind::kSetComputeRoot32BitConstants, parameter, count, values, offset);
}

void RecordedCommandList::D3DSetGraphicsRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                                           uint32_t offset) {
  AppendRoot32BitConstants(Kind::kSetGraphicsRoot32BitConstants, parameter, count, values, offset);
}

// Only the GPU address is stored. The memory behind it is read when the GPU runs the commands, so
// unlike root constants its contents must stay in place until then.
void RecordedCommandList::AppendRootAddress(Kind kind, uint32_t parameter, uint64_t address) {
  *Head<RootAddressArgs>(AppendRecord(kind, sizeof(RootAddressArgs))) = {parameter, address};
}

void RecordedCommandList::D3DSetComputeRootConstantBufferView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetComputeRootConstantBufferView, parameter, address);
}
void RecordedCommandList::D3DSetGraphicsRootConstantBufferView(uint32_t parameter,
                                                               D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetGraphicsRootConstantBufferView, parameter, address);
}
void RecordedCommandList::D3DSetComputeRootShaderResourceView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetComputeRootShaderResourceView, parameter, address);
}
void RecordedCommandList::D3DSetGraphicsRootShaderResourceView(uint32_t parameter,
                                                               D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetGraphicsRootShaderResourceView, parameter, address);
}
void RecordedCommandList::D3DSetComputeRootUnorderedAccessView(uint32_t parameter,
                                                               D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetComputeRootUnorderedAccessView, parameter, address);
}
void RecordedCommandList::D3DSetGraphicsRootUnorderedAccessView(uint32_t parameter,
                                                                D3D12_GPU_VIRTUAL_ADDRESS address) {
  AppendRootAddress(Kind::kSetGraphicsRootUnorderedAccessView, parameter, address);
}

// Stores the handle of the table and not its descriptors. It refers to the shader-visible heap
// bound at that point of the replay, so the matching SetDescriptorHeaps record has to come first.
void RecordedCommandList::D3DSetComputeRootDescriptorTable(uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE base) {
  *Head<RootDescriptorTableArgs>(AppendRecord(Kind::kSetComputeRootDescriptorTable,
                                              sizeof(RootDescriptorTableArgs))) = {parameter, base};
}

void RecordedCommandList::D3DSetGraphicsRootDescriptorTable(uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE base) {
  *Head<RootDescriptorTableArgs>(AppendRecord(Kind::kSetGraphicsRootDescriptorTable,
                                              sizeof(RootDescriptorTableArgs))) = {parameter, base};
}

void RecordedCommandList::D3DSetComputeRootSignature(ID3D12RootSignature* signature) {
  *Head<ID3D12RootSignature*>(AppendRecord(Kind::kSetComputeRootSignature, sizeof(signature))) = signature;
}

void RecordedCommandList::D3DSetGraphicsRootSignature(ID3D12RootSignature* signature) {
  *Head<ID3D12RootSignature*>(AppendRecord(Kind::kSetGraphicsRootSignature, sizeof(signature))) = signature;
}

// Both heaps go into one record because the Direct3D 12 call replaces the whole set of bound
// heaps; two separate records would leave only the later heap bound.
void RecordedCommandList::SetDescriptorHeaps(ID3D12DescriptorHeap* view_heap, ID3D12DescriptorHeap* sampler_heap) {
  *Head<DescriptorHeapsArgs>(AppendRecord(Kind::kSetDescriptorHeaps, sizeof(DescriptorHeapsArgs))) = {view_heap,
                                                                                                       sampler_heap};
}

// Fixes the pipeline at recording time. A null pipeline is allowed and makes the replay drop draws
// and dispatches until the next pipeline record.
void RecordedCommandList::D3DSetPipelineState(ID3D12PipelineState* pipeline) {
  *Head<ID3D12PipelineState*>(AppendRecord(Kind::kSetPipelineState, sizeof(pipeline))) = pipeline;
}

// Records the address of the slot and not its content, so a pipeline that is put into the slot
// between recording and replay is still picked up. The slot must stay at the same address until
// the last replay.
void RecordedCommandList::SetPipelineStateHandle(const PipelineSlot* slot) {
  *Head<const PipelineSlot*>(AppendRecord(Kind::kSetPipelineStateHandle, sizeof(slot))) = slot;
}

void RecordedCommandList::D3DSetSamplePositions(uint32_t samples_per_pixel, uint32_t pixel_count,
                                                const D3D12_SAMPLE_POSITION* positions) {
  // The array holds one position for each sample of each pixel: 4 samples and 1 pixel give 4
  // positions, 8 bytes behind the 8-byte head, so two argument words.
  const uint32_t count = positions ? samples_per_pixel * pixel_count : 0;
  auto* args = Head<SamplePositionsArgs>(
      AppendRecord(Kind::kSetSamplePositions, sizeof(SamplePositionsArgs) + sizeof(D3D12_SAMPLE_POSITION) * count));
  *args = {samples_per_pixel, pixel_count};
  CopyTail(args, positions, count);
}

// Copies the text with its terminating zero, so the caller's string may be temporary. It must not
// be null, since strlen reads it. For "abc" the record needs 4 + 3 + 1 = 8 bytes, a single
// argument word.
void RecordedCommandList::AppendText(Kind kind, const char* text) {
  const uint32_t length = uint32_t(std::strlen(text));
  auto* args = Head<TextArgs>(AppendRecord(kind, sizeof(TextArgs) + length + 1));
  args->length = length;
  std::memcpy(reinterpret_cast<uint8_t*>(args) + sizeof(TextArgs), text, length + 1);
}

void RecordedCommandList::BeginEvent(const char* text) { AppendText(Kind::kBeginEvent, text); }
// The record is a lone header with a length of zero, so the pointer AppendRecord returns is not
// used.
void RecordedCommandList::EndEvent() { AppendRecord(Kind::kEndEvent, 0); }
void RecordedCommandList::SetMarker(const char* text) { AppendText(Kind::kSetMarker, text); }

// Replays all records on a list that must be open for recording. list_1 may be null, which costs
// only the sample positions. No state carries over from an earlier replay: the current pipeline
// starts as null, so draws ahead of the first pipeline record are dropped even if the list already
// has a pipeline bound.
void RecordedCommandList::Execute(ID3D12GraphicsCommandList* list, ID3D12GraphicsCommandList1* list_1) const {
  if (words_.empty()) return;
  ID3D12PipelineState* current_pipeline = nullptr;
  ComPtr<ID3D12GraphicsCommandList8> list_8;
  // Remembers that the newer interface was asked for, so that a failed query is not repeated for
  // each stencil record of this replay.
  bool list_8_asked = false;
  const uint64_t* at = words_.data();
  const uint64_t* const end = at + words_.size();
  while (at < end) {
    const Kind kind = Kind(uint8_t(*at));
    const uint32_t argument_words = uint32_t(*at >> 32);
    const void* block = at + 1;
    // Moves to the next header before the record is handled, so that a break from any case, or a
    // kind that is not known, still leaves the walk in step. For an indexed draw it moves on 1 + 3
    // = 4 words.
    at += 1 + size_t(argument_words);
    switch (kind) {
      case Kind::kClearDepthStencilView: {
        auto* args = static_cast<const ClearDepthStencilViewArgs*>(block);
        list->ClearDepthStencilView(args->view, D3D12_CLEAR_FLAGS(args->flags), args->depth, args->stencil,
                                    args->rect_count, Tail<D3D12_RECT>(args, args->rect_count));
        break;
      }
      case Kind::kClearRenderTargetView: {
        auto* args = static_cast<const ClearRenderTargetViewArgs*>(block);
        list->ClearRenderTargetView(args->view, args->color, args->rect_count,
                                    Tail<D3D12_RECT>(args, args->rect_count));
        break;
      }
      case Kind::kClearUnorderedAccessViewUint: {
        auto* args = static_cast<const ClearUnorderedAccessViewUintArgs*>(block);
        list->ClearUnorderedAccessViewUint(args->gpu_handle, args->cpu_handle, args->resource, args->values,
                                           args->rect_count, Tail<D3D12_RECT>(args, args->rect_count));
        break;
      }
      case Kind::kCopyBufferRegion: {
        auto* args = static_cast<const CopyBufferRegionArgs*>(block);
        list->CopyBufferRegion(args->destination, args->destination_offset, args->source, args->source_offset,
                               args->byte_count);
        break;
      }
      case Kind::kCopyResource: {
        auto* args = static_cast<const CopyResourceArgs*>(block);
        list->CopyResource(args->destination, args->source);
        break;
      }
      case Kind::kCopyTexture: {
        auto* args = static_cast<const CopyTextureArgs*>(block);
        // The destination offsets of zero and the null box are what the short record leaves out.
        list->CopyTextureRegion(&args->destination, 0, 0, 0, &args->source, nullptr);
        break;
      }
      case Kind::kCopyTextureRegion: {
        auto* args = static_cast<const CopyTextureRegionArgs*>(block);
        list->CopyTextureRegion(&args->destination, args->x, args->y, args->z, &args->source,
                                args->box_present ? &args->source_box : nullptr);
        break;
      }
      case Kind::kDispatch: {
        auto* args = static_cast<const DispatchArgs*>(block);
        // Direct3D 12 needs a pipeline for this call, so work recorded behind an empty slot is
        // skipped. Clears, copies, barriers and state changes are still replayed, so the state
        // later commands depend on is kept.
        if (current_pipeline) list->Dispatch(args->x, args->y, args->z);
        break;
      }
      case Kind::kDrawIndexedInstanced: {
        auto* args = static_cast<const DrawIndexedInstancedArgs*>(block);
        if (current_pipeline) {
          list->DrawIndexedInstanced(args->index_count, args->instance_count, args->start_index, args->base_vertex,
                                     args->start_instance);
        }
        break;
      }
      case Kind::kDrawInstanced: {
        auto* args = static_cast<const DrawInstancedArgs*>(block);
        if (current_pipeline) {
          list->DrawInstanced(args->vertex_count, args->instance_count, args->start_vertex, args->start_instance);
        }
        break;
      }
      case Kind::kBeginQuery: {
        auto* args = static_cast<const QueryArgs*>(block);
        list->BeginQuery(args->heap, D3D12_QUERY_TYPE(args->type), args->index);
        break;
      }
      case Kind::kEndQuery: {
        auto* args = static_cast<const QueryArgs*>(block);
        list->EndQuery(args->heap, D3D12_QUERY_TYPE(args->type), args->index);
        break;
      }
      case Kind::kResolveQueryData: {
        auto* args = static_cast<const ResolveQueryDataArgs*>(block);
        list->ResolveQueryData(args->heap, D3D12_QUERY_TYPE(args->type), args->start_index, args->count,
                               args->destination, args->destination_offset);
        break;
      }
      case Kind::kSetIndexBuffer: {
        auto* view = static_cast<const D3D12_INDEX_BUFFER_VIEW*>(block);
        // Turns the zeroed block of a null view back into null, which unbinds the index buffer.
        list->IASetIndexBuffer(view->Format != DXGI_FORMAT_UNKNOWN ? view : nullptr);
        break;
      }
      case Kind::kSetPrimitiveTopology:
        list->IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY(*static_cast<const uint32_t*>(block)));
        break;
      case Kind::kSetVertexBuffers: {
        auto* args = static_cast<const VertexBuffersArgs*>(block);
        list->IASetVertexBuffers(args->start_slot, args->count,
                                 Tail<D3D12_VERTEX_BUFFER_VIEW>(args, args->count));
        break;
      }
      case Kind::kSetBlendFactor:
        list->OMSetBlendFactor(static_cast<const float*>(block));
        break;
      case Kind::kSetRenderTargets: {
        auto* args = static_cast<const RenderTargetsArgs*>(block);
        // The handle pointer leads into the stream itself, which is sound because nothing is
        // appended during the replay.
        list->OMSetRenderTargets(args->count, args->render_targets, args->single_handle_to_range ? TRUE : FALSE,
                                 args->depth_stencil_present ? &args->depth_stencil : nullptr);
        break;
      }
      case Kind::kSetStencilRef:
        list->OMSetStencilRef(*static_cast<const uint32_t*>(block));
        break;
      case Kind::kSetFrontAndBackStencilRef: {
        auto* args = static_cast<const StencilRefsArgs*>(block);
        if (!list_8_asked) {
          list_8_asked = true;
          // The interface is asked for at the first record that needs it, so lists without such
          // records skip the query. The result is not checked because a failure leaves list_8
          // empty, and the reference taken on success is dropped when Execute returns.
          list->QueryInterface(kIIDGraphicsCommandList8, list_8.ReleaseAndGetVoidAddress());
        }
        if (list_8) {
          list_8->OMSetFrontAndBackStencilRef(args->front, args->back);
        } else {
          // Without the newer interface a single reference serves both faces. The front value is
          // used and the back value is lost, so front 1 and back 2 act as 1 on both.
          list->OMSetStencilRef(args->front);
        }
        break;
      }
      case Kind::kResourceBarrier: {
        const uint32_t count = *static_cast<const uint32_t*>(block);
        // The offset of 8 has to match the one in D3DResourceBarrier. All barriers of a record go
        // out in one call, as they were recorded.
        list->ResourceBarrier(
            count, reinterpret_cast<const D3D12_RESOURCE_BARRIER*>(static_cast<const uint8_t*>(block) + 8));
        break;
      }
      case Kind::kSetScissorRect:
        list->RSSetScissorRects(1, static_cast<const D3D12_RECT*>(block));
        break;
      case Kind::kSetViewport:
        list->RSSetViewports(1, static_cast<const D3D12_VIEWPORT*>(block));
        break;
      case Kind::kSetComputeRoot32BitConstants:
      case Kind::kSetGraphicsRoot32BitConstants: {
        auto* args = static_cast<const Root32BitConstantsArgs*>(block);
        // Compute and graphics share the block layout, so the values are found once and only the
        // final call depends on the kind.
        const uint32_t* values = Tail<uint32_t>(args, args->count);
        if (kind == Kind::kSetComputeRoot32BitConstants) {
          list->SetComputeRoot32BitConstants(args->parameter, args->count, values, args->offset);
        } else {
          list->SetGraphicsRoot32BitConstants(args->parameter, args->count, values, args->offset);
        }
        break;
      }
      case Kind::kSetComputeRootConstantBufferView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetComputeRootConstantBufferView(args->parameter, args->address);
        break;
      }
      case Kind::kSetGraphicsRootConstantBufferView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetGraphicsRootConstantBufferView(args->parameter, args->address);
        break;
      }
      case Kind::kSetComputeRootDescriptorTable: {
        auto* args = static_cast<const RootDescriptorTableArgs*>(block);
        list->SetComputeRootDescriptorTable(args->parameter, args->base);
        break;
      }
      case Kind::kSetGraphicsRootDescriptorTable: {
        auto* args = static_cast<const RootDescriptorTableArgs*>(block);
        list->SetGraphicsRootDescriptorTable(args->parameter, args->base);
        break;
      }
      case Kind::kSetComputeRootShaderResourceView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetComputeRootShaderResourceView(args->parameter, args->address);
        break;
      }
      case Kind::kSetGraphicsRootShaderResourceView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetGraphicsRootShaderResourceView(args->parameter, args->address);
        break;
      }
      case Kind::kSetComputeRootSignature:
        // The block is the pointer itself, so it is read through a pointer to a pointer.
        list->SetComputeRootSignature(*static_cast<ID3D12RootSignature* const*>(block));
        break;
      case Kind::kSetGraphicsRootSignature:
        list->SetGraphicsRootSignature(*static_cast<ID3D12RootSignature* const*>(block));
        break;
      case Kind::kSetComputeRootUnorderedAccessView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetComputeRootUnorderedAccessView(args->parameter, args->address);
        break;
      }
      case Kind::kSetGraphicsRootUnorderedAccessView: {
        auto* args = static_cast<const RootAddressArgs*>(block);
        list->SetGraphicsRootUnorderedAccessView(args->parameter, args->address);
        break;
      }
      case Kind::kSetDescriptorHeaps: {
        auto* args = static_cast<const DescriptorHeapsArgs*>(block);
        // Packs the heaps that are present to the front, as the call takes no null entries. With
        // only a sampler heap it lands in heaps[0] and the count is 1; with neither the count is
        // 0.
        ID3D12DescriptorHeap* heaps[2];
        uint32_t count = 0;
        if (args->view_heap) heaps[count++] = args->view_heap;
        if (args->sampler_heap) heaps[count++] = args->sampler_heap;
        list->SetDescriptorHeaps(count, heaps);
        break;
      }
      case Kind::kSetPipelineState:
        current_pipeline = *static_cast<ID3D12PipelineState* const*>(block);
        // A null pipeline is not passed on. The list keeps the pipeline it had, but
        // current_pipeline is now null, and that alone holds back the draws that follow.
        if (current_pipeline) list->SetPipelineState(current_pipeline);
        break;
      case Kind::kSetPipelineStateHandle: {
        // What the slot holds now, not when it was recorded; an empty slot
        // drops the draws and dispatches until the next pipeline.
        const PipelineSlot* slot = *static_cast<const PipelineSlot* const*>(block);
        // Loaded once into a local, so the pipeline that is tested, bound and used to let draws
        // through is the same one even if another thread changes the slot meanwhile. The acquire
        // order makes the pipeline's set-up visible here when the slot was filled with a release
        // store.
        current_pipeline = slot->load(std::memory_order_acquire);
        if (current_pipeline) list->SetPipelineState(current_pipeline);
        break;
      }
      case Kind::kSetSamplePositions: {
        // The call belongs to the ID3D12GraphicsCommandList1 interface; without it the record is
        // passed over and the sample positions stay as they were.
        if (!list_1) break;
        auto* args = static_cast<const SamplePositionsArgs*>(block);
        const uint32_t count = args->samples_per_pixel * args->pixel_count;
        // The cast is needed because the Direct3D 12 call takes a non-const pointer, although the
        // positions are only an input. Counts of zero give a null array, which puts the default
        // positions back.
        list_1->SetSamplePositions(args->samples_per_pixel, args->pixel_count,
                                   const_cast<D3D12_SAMPLE_POSITION*>(Tail<D3D12_SAMPLE_POSITION>(args, count)));
        break;
      }
      case Kind::kBeginEvent:
      case Kind::kSetMarker: {
        auto* args = static_cast<const TextArgs*>(block);
        const void* text = reinterpret_cast<const uint8_t*>(args) + sizeof(TextArgs);
        if (kind == Kind::kBeginEvent) {
          // The size passed is in bytes and includes the terminating zero, hence the one added to
          // the stored length: "abc" is passed as 4 bytes.
          list->BeginEvent(1, text, args->length + 1);
        } else {
          list->SetMarker(1, text, args->length + 1);
        }
        break;
      }
      case Kind::kEndEvent:
        list->EndEvent();
        break;
      default:
        // Kinds this list does not know are skipped.
        break;
    }
  }
}

}  // namespace qel::gpu::d3d12
