/*
 * Stores Vulkan commands as a flat array of 64-bit words and later issues them to a real command
 * buffer. Each Record method has AppendCommand reserve a header and a zeroed payload, then writes
 * its arguments at fixed byte offsets. Replay walks the headers from the front and reads the same
 * offsets back, so a change to a payload layout has to be made on both sides. Arrays passed to a
 * Record method are copied, while handles and pointers nested in the copied structures are kept as
 * they are and must still be valid at replay.
 */
#include "gpu/vulkan/recorded_command_list.h"

#include <cstring>

namespace qel::gpu::vulkan {

namespace {

// Copies through memcpy so a value can sit at an offset its type is not aligned for and no
// aliasing rule is broken.
template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// The number of bytes written is the size of T. Callers name uint32_t or uint64_t explicitly where
// the stored width must not depend on the argument's own type, such as an enum.
template <typename T>
void Write(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof(T));
}

// An array inside the payload, or null when it has no elements.
template <typename T>
const T* ArrayAt(const uint8_t* at, uint32_t count) {
  // Points into the payload instead of copying, so unlike Read it needs a suitably aligned offset.
  // Payloads start on a word boundary, and the layouts put arrays with 8-byte members at multiples
  // of 8. The pointer is good only until the word array is resized.
  return count ? reinterpret_cast<const T*>(at) : nullptr;
}

void CopyArray(uint8_t* at, const void* source, size_t bytes) {
  // Passing null to memcpy is undefined even for zero bytes, and callers may hand over null for an
  // empty array.
  if (bytes) std::memcpy(at, source, bytes);
}

}  // namespace

// The returned pointer leads into words_, and the next append may move that storage. Each Record
// method must therefore finish writing its payload before another command is added.
void* RecordedCommandList::AppendCommand(Command type, size_t payload_bytes) {
  // Rounds up to whole words: 20 bytes take (20 + 7) / 8 = 3 words, and an empty payload takes
  // none.
  const size_t payload_words = (payload_bytes + 7) / 8;
  const size_t header = words_.size();
  // The new words are zeroed, so padding and bytes a Record method does not write have a fixed
  // value.
  words_.resize(header + 1 + payload_words, 0);
  // The type is in the low byte and the payload length, in words, in the upper half. A draw with
  // 16 bytes of arguments stores 2 there, which lets Replay step over the command without knowing
  // its layout.
  words_[header] = uint64_t(static_cast<uint8_t>(type)) | uint64_t(payload_words) << 32;
  return words_.data() + header + 1;
}

// Six 32-bit fields fill the first 24 bytes, and the memory, buffer and image barriers follow
// without gaps. The structures are copied byte for byte, so a pNext chain is not followed and only
// its pointer is kept.
void RecordedCommandList::RecordPipelineBarrier(VkPipelineStageFlags source_stages,
                                                VkPipelineStageFlags destination_stages,
                                                VkDependencyFlags dependency_flags, uint32_t memory_barrier_count,
                                                const VkMemoryBarrier* memory_barriers, uint32_t buffer_barrier_count,
                                                const VkBufferMemoryBarrier* buffer_barriers,
                                                uint32_t image_barrier_count,
                                                const VkImageMemoryBarrier* image_barriers) {
  // All three sizes are multiples of 8, so each array ends where the next can start aligned,
  // whatever the counts are.
  static_assert(sizeof(VkMemoryBarrier) == 24 && sizeof(VkBufferMemoryBarrier) == 56 &&
                sizeof(VkImageMemoryBarrier) == 72);
  const size_t memory_bytes = sizeof(VkMemoryBarrier) * memory_barrier_count;
  const size_t buffer_bytes = sizeof(VkBufferMemoryBarrier) * buffer_barrier_count;
  const size_t image_bytes = sizeof(VkImageMemoryBarrier) * image_barrier_count;
  auto* p = static_cast<uint8_t*>(
      AppendCommand(Command::kVkPipelineBarrier, 24 + memory_bytes + buffer_bytes + image_bytes));
  Write<uint32_t>(p + 0, source_stages);
  Write<uint32_t>(p + 4, destination_stages);
  Write<uint32_t>(p + 8, dependency_flags);
  Write<uint32_t>(p + 12, memory_barrier_count);
  Write<uint32_t>(p + 16, buffer_barrier_count);
  Write<uint32_t>(p + 20, image_barrier_count);
  CopyArray(p + 24, memory_barriers, memory_bytes);
  // With two memory barriers this array starts at 24 + 48 = 72. Replay reaches the same place by
  // stepping over the memory barriers.
  CopyArray(p + 24 + memory_bytes, buffer_barriers, buffer_bytes);
  CopyArray(p + 24 + memory_bytes + buffer_bytes, image_barriers, image_bytes);
}

// Flattens the structure and the attachments it points to, so the caller's copies may go away
// after the call. The fields take 34 bytes, and the attachments start at 40 to stay aligned.
void RecordedCommandList::RecordBeginRendering(const VkRenderingInfo& info) {
  static_assert(sizeof(VkRenderingAttachmentInfo) == 72);
  const bool depth = info.pDepthAttachment != nullptr;
  const bool stencil = info.pStencilAttachment != nullptr;
  const size_t color_bytes = sizeof(VkRenderingAttachmentInfo) * info.colorAttachmentCount;
  // Depth and stencil each add one attachment only when present. With two colours and depth alone
  // the payload is 40 + 144 + 72 = 256 bytes.
  auto* p = static_cast<uint8_t*>(AppendCommand(
      Command::kVkBeginRendering, 40 + color_bytes + sizeof(VkRenderingAttachmentInfo) * (size_t(depth) + stencil)));
  Write<uint32_t>(p + 0, info.flags);
  Write(p + 4, info.renderArea);
  Write<uint32_t>(p + 20, info.layerCount);
  Write<uint32_t>(p + 24, info.viewMask);
  Write<uint32_t>(p + 28, info.colorAttachmentCount);
  // These two bytes record whether each pointer was set. Replay needs them both to restore the
  // pointers and to find where the stencil attachment lies.
  p[32] = depth;
  p[33] = stencil;
  uint8_t* at = p + 40;
  CopyArray(at, info.pColorAttachments, color_bytes);
  at += color_bytes;
  // Depth goes ahead of stencil, and the cursor moves only if depth was written. A stencil
  // attachment without depth therefore directly follows the colours.
  if (depth) {
    Write(at, *info.pDepthAttachment);
    at += sizeof(VkRenderingAttachmentInfo);
  }
  if (stencil) Write(at, *info.pStencilAttachment);
}

// The clear values are copied in behind a 40-byte head. contents is an argument of the command and
// not part of the structure, so it has its own field at 36.
void RecordedCommandList::RecordBeginRenderPass(const VkRenderPassBeginInfo& info, VkSubpassContents contents) {
  const size_t clear_bytes = sizeof(VkClearValue) * info.clearValueCount;
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkBeginRenderPass, 40 + clear_bytes));
  Write(p + 0, info.renderPass);
  Write(p + 8, info.framebuffer);
  Write(p + 16, info.renderArea);
  Write<uint32_t>(p + 32, info.clearValueCount);
  Write<uint32_t>(p + 36, contents);
  CopyArray(p + 40, info.pClearValues, clear_bytes);
}

// Bytes 4 to 7 and 28 to 31 are unused; the gaps keep the layout handle and the set array on
// multiples of 8.
void RecordedCommandList::RecordBindDescriptorSets(VkPipelineBindPoint bind_point, VkPipelineLayout layout,
                                                   uint32_t first_set, uint32_t set_count,
                                                   const VkDescriptorSet* sets, uint32_t dynamic_offset_count,
                                                   const uint32_t* dynamic_offsets) {
  auto* p = static_cast<uint8_t*>(
      AppendCommand(Command::kVkBindDescriptorSets, 32 + 8 * size_t{set_count} + 4 * size_t{dynamic_offset_count}));
  Write<uint32_t>(p + 0, bind_point);
  Write(p + 8, layout);
  Write<uint32_t>(p + 16, first_set);
  Write<uint32_t>(p + 20, set_count);
  Write<uint32_t>(p + 24, dynamic_offset_count);
  CopyArray(p + 32, sets, 8 * size_t{set_count});
  // The 4-byte offsets come after the 8-byte handles, because an odd number of offsets in front
  // would misalign the handles. With two sets the offsets start at 32 + 16 = 48.
  CopyArray(p + 32 + 8 * size_t{set_count}, dynamic_offsets, 4 * size_t{dynamic_offset_count});
}

// The 4-byte bind point is padded to 8 so that the handle begins on a word boundary.
void RecordedCommandList::RecordBindPipeline(VkPipelineBindPoint bind_point, VkPipeline pipeline) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkBindPipeline, 16));
  Write<uint32_t>(p + 0, bind_point);
  Write(p + 8, pipeline);
}

// The region count ends at byte 20, and the regions start at 24 because they hold 64-bit offsets
// and sizes.
void RecordedCommandList::RecordCopyBuffer(VkBuffer source, VkBuffer destination, uint32_t region_count,
                                           const VkBufferCopy* regions) {
  static_assert(sizeof(VkBufferCopy) == 24);
  const size_t region_bytes = sizeof(VkBufferCopy) * region_count;
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkCopyBuffer, 24 + region_bytes));
  Write(p + 0, source);
  Write(p + 8, destination);
  Write<uint32_t>(p + 16, region_count);
  CopyArray(p + 24, regions, region_bytes);
}

// The first index and the count fill one word, so the viewports start at byte 8. A count of 0
// leaves just that word.
void RecordedCommandList::RecordSetViewport(uint32_t first, uint32_t count, const VkViewport* viewports) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkSetViewport, 8 + sizeof(VkViewport) * count));
  Write<uint32_t>(p + 0, first);
  Write<uint32_t>(p + 4, count);
  CopyArray(p + 8, viewports, sizeof(VkViewport) * count);
}

void RecordedCommandList::RecordSetScissor(uint32_t first, uint32_t count, const VkRect2D* scissors) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkSetScissor, 8 + sizeof(VkRect2D) * count));
  Write<uint32_t>(p + 0, first);
  Write<uint32_t>(p + 4, count);
  CopyArray(p + 8, scissors, sizeof(VkRect2D) * count);
}

// Asks for 20 bytes and gets 24, as the payload is rounded up to whole words. The last four bytes
// stay zero.
void RecordedCommandList::RecordBindIndexBuffer(VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkBindIndexBuffer, 20));
  Write<VkBuffer>(p + 0, buffer);
  Write<uint64_t>(p + 8, offset);
  Write<uint32_t>(p + 16, uint32_t(type));
}

void RecordedCommandList::RecordDraw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                                     uint32_t first_instance) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkDraw, 16));
  Write<uint32_t>(p + 0, vertex_count);
  Write<uint32_t>(p + 4, instance_count);
  Write<uint32_t>(p + 8, first_vertex);
  Write<uint32_t>(p + 12, first_instance);
}

// The values are copied now, so the caller may reuse its buffer before replay. The copy is a plain
// memcpy, unlike the array cases, so values must not be null; Vulkan itself requires a size above
// 0.
void RecordedCommandList::RecordPushConstants(VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                                              uint32_t size, const void* values) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkPushConstants, 24 + size_t{size}));
  Write<VkPipelineLayout>(p + 0, layout);
  Write<uint32_t>(p + 8, stages);
  Write<uint32_t>(p + 12, offset);
  Write<uint32_t>(p + 16, size);
  std::memcpy(p + 24, values, size);
}

void RecordedCommandList::RecordDispatch(uint32_t x, uint32_t y, uint32_t z) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkDispatch, 12));
  Write<uint32_t>(p + 0, x);
  Write<uint32_t>(p + 4, y);
  Write<uint32_t>(p + 8, z);
}

void RecordedCommandList::RecordResetQueryPool(VkQueryPool pool, uint32_t first, uint32_t count) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkResetQueryPool, 16));
  Write<VkQueryPool>(p + 0, pool);
  Write<uint32_t>(p + 8, first);
  Write<uint32_t>(p + 12, count);
}

// The 8-byte pool handle leads and the two 32-bit fields share the second word, the same shape as
// the reset command.
void RecordedCommandList::RecordBeginQuery(VkQueryPool pool, uint32_t query, VkQueryControlFlags flags) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkBeginQuery, 16));
  Write<VkQueryPool>(p + 0, pool);
  Write<uint32_t>(p + 8, query);
  Write<uint32_t>(p + 12, flags);
}

void RecordedCommandList::RecordEndQuery(VkQueryPool pool, uint32_t query) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkEndQuery, 16));
  Write<VkQueryPool>(p + 0, pool);
  Write<uint32_t>(p + 8, query);
}

// Both 64-bit values sit at multiples of 8, which puts the flags last at 40. Bytes 44 to 47 are
// padding.
void RecordedCommandList::RecordCopyQueryPoolResults(VkQueryPool pool, uint32_t first, uint32_t count,
                                                     VkBuffer buffer, VkDeviceSize offset, VkDeviceSize stride,
                                                     VkQueryResultFlags flags) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkCopyQueryPoolResults, 48));
  Write<VkQueryPool>(p + 0, pool);
  Write<uint32_t>(p + 8, first);
  Write<uint32_t>(p + 12, count);
  Write<VkBuffer>(p + 16, buffer);
  Write<uint64_t>(p + 24, offset);
  Write<uint64_t>(p + 32, stride);
  Write<uint32_t>(p + 40, flags);
}

// vertex_offset is signed and is written and read back as int32_t, so a negative offset survives
// the round trip.
void RecordedCommandList::RecordDrawIndexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                            int32_t vertex_offset, uint32_t first_instance) {
  auto* p = static_cast<uint8_t*>(AppendCommand(Command::kVkDrawIndexed, 20));
  Write<uint32_t>(p + 0, index_count);
  Write<uint32_t>(p + 4, instance_count);
  Write<uint32_t>(p + 8, first_index);
  Write<int32_t>(p + 12, vertex_offset);
  Write<uint32_t>(p + 16, first_instance);
}

// Issues the commands in the order they were recorded and leaves the list unchanged, so it can be
// replayed again. The array arguments point straight into words_, which must not be altered during
// the call.
void RecordedCommandList::Replay(const DeviceFunctions& f, VkCommandBuffer cb) const {
  size_t i = 0;
  while (i < words_.size()) {
    const uint64_t header = words_[i];
    const size_t payload_words = size_t(header >> 32);
    const auto* p = reinterpret_cast<const uint8_t*>(words_.data() + i + 1);
    // Moves on to the next header before the switch, so each case can simply break and none has to
    // know its own length.
    i += 1 + payload_words;
    switch (static_cast<Command>(header & 0xFF)) {
      case Command::kVkBeginRenderPass: {
        // Rebuilds the structure on the stack; only the clear values are still read from the
        // payload. Both outlive the call that uses them.
        VkRenderPassBeginInfo info = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        info.renderPass = Read<VkRenderPass>(p);
        info.framebuffer = Read<VkFramebuffer>(p + 8);
        info.renderArea = Read<VkRect2D>(p + 16);
        info.clearValueCount = Read<uint32_t>(p + 32);
        info.pClearValues = ArrayAt<VkClearValue>(p + 40, info.clearValueCount);
        f.vkCmdBeginRenderPass(cb, &info, VkSubpassContents(Read<uint32_t>(p + 36)));
        break;
      }
      case Command::kVkBeginQuery:
        f.vkCmdBeginQuery(cb, Read<VkQueryPool>(p), Read<uint32_t>(p + 8), Read<uint32_t>(p + 12));
        break;
      case Command::kVkBindDescriptorSets: {
        // The set count is needed twice: as an argument, and to find the dynamic offsets that
        // follow the handles.
        const uint32_t set_count = Read<uint32_t>(p + 20);
        const uint32_t offset_count = Read<uint32_t>(p + 24);
        f.vkCmdBindDescriptorSets(cb, VkPipelineBindPoint(Read<uint32_t>(p)), Read<VkPipelineLayout>(p + 8),
                                  Read<uint32_t>(p + 16), set_count, ArrayAt<VkDescriptorSet>(p + 32, set_count),
                                  offset_count, ArrayAt<uint32_t>(p + 32 + 8 * size_t{set_count}, offset_count));
        break;
      }
      case Command::kVkBindIndexBuffer:
        f.vkCmdBindIndexBuffer(cb, Read<VkBuffer>(p), Read<uint64_t>(p + 8), VkIndexType(Read<uint32_t>(p + 16)));
        break;
      case Command::kVkBindPipeline:
        f.vkCmdBindPipeline(cb, VkPipelineBindPoint(Read<uint32_t>(p)), Read<VkPipeline>(p + 8));
        break;
      // Two arrays of equal length follow each other, first the buffers and then their offsets.
      // For three buffers the offsets start at 8 + 24 = 32.
      case Command::kVkBindVertexBuffers: {
        const uint32_t count = Read<uint32_t>(p + 4);
        f.vkCmdBindVertexBuffers(cb, Read<uint32_t>(p), count, ArrayAt<VkBuffer>(p + 8, count),
                                 ArrayAt<VkDeviceSize>(p + 8 + 8 * size_t{count}, count));
        break;
      }
      case Command::kVkClearAttachments: {
        const uint32_t attachments = Read<uint32_t>(p);
        const uint32_t rects = Read<uint32_t>(p + 4);
        // The rectangles lie behind the attachments, so their position depends on the first count.
        f.vkCmdClearAttachments(cb, attachments, ArrayAt<VkClearAttachment>(p + 8, attachments), rects,
                                ArrayAt<VkClearRect>(p + 8 + sizeof(VkClearAttachment) * attachments, rects));
        break;
      }
      case Command::kVkClearColorImage: {
        const uint32_t ranges = Read<uint32_t>(p + 28);
        // The command takes the colour by pointer, so it is copied into a local. Its 16 bytes fill
        // 12 to 27, which places the range count at 28 and the ranges at 32.
        const VkClearColorValue color = Read<VkClearColorValue>(p + 12);
        f.vkCmdClearColorImage(cb, Read<VkImage>(p), VkImageLayout(Read<uint32_t>(p + 8)), &color, ranges,
                               ArrayAt<VkImageSubresourceRange>(p + 32, ranges));
        break;
      }
      case Command::kVkCopyBuffer: {
        const uint32_t regions = Read<uint32_t>(p + 16);
        f.vkCmdCopyBuffer(cb, Read<VkBuffer>(p), Read<VkBuffer>(p + 8), regions,
                          ArrayAt<VkBufferCopy>(p + 24, regions));
        break;
      }
      case Command::kVkCopyBufferToImage: {
        const uint32_t regions = Read<uint32_t>(p + 20);
        f.vkCmdCopyBufferToImage(cb, Read<VkBuffer>(p), Read<VkImage>(p + 8), VkImageLayout(Read<uint32_t>(p + 16)),
                                 regions, ArrayAt<VkBufferImageCopy>(p + 24, regions));
        break;
      }
      case Command::kVkCopyQueryPoolResults:
        // The fields are read in argument order: pool, first query, count, buffer, offset, stride
        // and flags.
        f.vkCmdCopyQueryPoolResults(cb, Read<VkQueryPool>(p), Read<uint32_t>(p + 8), Read<uint32_t>(p + 12),
                                    Read<VkBuffer>(p + 16), Read<uint64_t>(p + 24), Read<uint64_t>(p + 32),
                                    Read<uint32_t>(p + 40));
        break;
      case Command::kVkDispatch:
        f.vkCmdDispatch(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4), Read<uint32_t>(p + 8));
        break;
      case Command::kVkDraw:
        f.vkCmdDraw(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4), Read<uint32_t>(p + 8), Read<uint32_t>(p + 12));
        break;
      case Command::kVkDrawIndexed:
        f.vkCmdDrawIndexed(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4), Read<uint32_t>(p + 8),
                           Read<int32_t>(p + 12), Read<uint32_t>(p + 16));
        break;
      case Command::kVkEndQuery:
        f.vkCmdEndQuery(cb, Read<VkQueryPool>(p), Read<uint32_t>(p + 8));
        break;
      case Command::kVkEndRenderPass:
        f.vkCmdEndRenderPass(cb);
        break;
      case Command::kVkBeginRendering: {
        VkRenderingInfo info = MakeStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
        info.flags = Read<uint32_t>(p);
        info.renderArea = Read<VkRect2D>(p + 4);
        info.layerCount = Read<uint32_t>(p + 20);
        info.viewMask = Read<uint32_t>(p + 24);
        info.colorAttachmentCount = Read<uint32_t>(p + 28);
        const uint8_t* at = p + 40;
        info.pColorAttachments = ArrayAt<VkRenderingAttachmentInfo>(at, info.colorAttachmentCount);
        at += sizeof(VkRenderingAttachmentInfo) * info.colorAttachmentCount;
        // The same steps as in RecordBeginRendering: the cursor passes the depth attachment only
        // if one was stored. When a flag is 0, its pointer stays as MakeStruct left it.
        if (p[32]) {
          info.pDepthAttachment = reinterpret_cast<const VkRenderingAttachmentInfo*>(at);
          at += sizeof(VkRenderingAttachmentInfo);
        }
        if (p[33]) info.pStencilAttachment = reinterpret_cast<const VkRenderingAttachmentInfo*>(at);
        f.vkCmdBeginRendering(cb, &info);
        break;
      }
      case Command::kVkEndRendering:
        f.vkCmdEndRendering(cb);
        break;
      case Command::kVkPipelineBarrier: {
        // All three counts are read first, since each array begins where the one before it ends. A
        // zero count adds nothing to the cursor and passes a null array.
        const uint32_t memory = Read<uint32_t>(p + 12);
        const uint32_t buffer = Read<uint32_t>(p + 16);
        const uint32_t image = Read<uint32_t>(p + 20);
        const uint8_t* at = p + 24;
        const auto* memory_barriers = ArrayAt<VkMemoryBarrier>(at, memory);
        at += sizeof(VkMemoryBarrier) * memory;
        const auto* buffer_barriers = ArrayAt<VkBufferMemoryBarrier>(at, buffer);
        at += sizeof(VkBufferMemoryBarrier) * buffer;
        f.vkCmdPipelineBarrier(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4), Read<uint32_t>(p + 8), memory,
                               memory_barriers, buffer, buffer_barriers, image,
                               ArrayAt<VkImageMemoryBarrier>(at, image));
        break;
      }
      case Command::kVkPushConstants:
        // The values are passed straight from the payload at byte 24, and the stored size limits
        // how many bytes are read.
        f.vkCmdPushConstants(cb, Read<VkPipelineLayout>(p), Read<uint32_t>(p + 8), Read<uint32_t>(p + 12),
                             Read<uint32_t>(p + 16), p + 24);
        break;
      case Command::kVkResetQueryPool:
        f.vkCmdResetQueryPool(cb, Read<VkQueryPool>(p), Read<uint32_t>(p + 8), Read<uint32_t>(p + 12));
        break;
      case Command::kVkSetBlendConstants:
        // The payload itself is the array of four floats the command expects, so nothing is
        // copied.
        f.vkCmdSetBlendConstants(cb, reinterpret_cast<const float*>(p));
        break;
      case Command::kVkSetDepthBias:
        f.vkCmdSetDepthBias(cb, Read<float>(p), Read<float>(p + 4), Read<float>(p + 8));
        break;
      case Command::kVkSetScissor: {
        const uint32_t count = Read<uint32_t>(p + 4);
        f.vkCmdSetScissor(cb, Read<uint32_t>(p), count, ArrayAt<VkRect2D>(p + 8, count));
        break;
      }
      case Command::kVkSetStencilCompareMask:
        f.vkCmdSetStencilCompareMask(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4));
        break;
      case Command::kVkSetStencilReference:
        f.vkCmdSetStencilReference(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4));
        break;
      case Command::kVkSetStencilWriteMask:
        f.vkCmdSetStencilWriteMask(cb, Read<uint32_t>(p), Read<uint32_t>(p + 4));
        break;
      case Command::kVkSetViewport: {
        const uint32_t count = Read<uint32_t>(p + 4);
        f.vkCmdSetViewport(cb, Read<uint32_t>(p), count, ArrayAt<VkViewport>(p + 8, count));
        break;
      }
      default:
        // A type this list does not know is skipped by its length.
        break;
    }
  }
}

}  // namespace qel::gpu::vulkan
