/*
 * Checks that commands packed into a list of 64-bit words come out of a replay with their fields
 * and arrays intact. Commands go in through the Record helpers or as raw payloads written at byte
 * offsets, and the list is replayed into a function table whose entries append what they receive
 * to a global. The tests then compare those notes, in order, with the expected calls. The offsets
 * and sizes written here repeat the list's payload layouts, so a change of layout has to be made
 * in both places.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/vulkan/recorded_command_list.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {
namespace {

using Command = RecordedCommandList::Command;

// What the replay called: the function's name and the pointer arguments
// that matter (null or not), with a few decoded values.
struct Call {
  std::string name;
  // Values are widened to 64 bits so that handles, counts, flags and float bits share one list;
  // whether a pointer was null becomes 0 or 1.
  std::vector<uint64_t> values;
};
// Global, because the table's entries are lambdas without captures. Those entries only append, so
// a test empties it before the replay whose calls it counts.
std::vector<Call> g_calls;

template <typename T>
uint64_t Bits(T value) {
  // The value's bytes land at the low end on a little-endian host and the rest stays zero, so
  // Bits(0.25f) is 0x3E800000. A type wider than 8 bytes is cut to its first 8.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T) < 8 ? sizeof(T) : 8);
  return bits;
}

// A table whose command entries only note their calls.
DeviceFunctions RecordingFunctions() {
  // Entries not assigned below stay null, so a replay reaching for another function would crash.
  // The assigned ones ignore the command buffer, which lets the tests pass a null one.
  DeviceFunctions f{};
  // Looks at the second clear value, so a recorded pass with clear values needs at least two.
  // Reading past the first element shows that the array kept its spacing.
  f.vkCmdBeginRenderPass = [](VkCommandBuffer, const VkRenderPassBeginInfo* info, VkSubpassContents contents) {
    g_calls.push_back({"BeginRenderPass", {Bits(info->renderPass), Bits(info->framebuffer), info->renderArea.extent.width,
                                           info->clearValueCount, info->pClearValues != nullptr,
                                           info->pClearValues ? info->pClearValues[1].color.uint32[2] : 0, contents}});
  };
  f.vkCmdBeginQuery = [](VkCommandBuffer, VkQueryPool pool, uint32_t query, VkQueryControlFlags flags) {
    g_calls.push_back({"BeginQuery", {Bits(pool), query, flags}});
  };
  f.vkCmdBindDescriptorSets = [](VkCommandBuffer, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t first,
                                 uint32_t count, const VkDescriptorSet* sets, uint32_t offset_count,
                                 const uint32_t* offsets) {
    // Notes the last set rather than the first, which shows that the array was found and runs to
    // its full count. The null test on the offsets is value 6, which the second test reads by
    // index.
    g_calls.push_back({"BindDescriptorSets", {point, Bits(layout), first, count, Bits(sets ? sets[count - 1] : nullptr),
                                              offset_count, offsets != nullptr, offsets ? offsets[0] : 0}});
  };
  f.vkCmdBindIndexBuffer = [](VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
    g_calls.push_back({"BindIndexBuffer", {Bits(buffer), offset, uint64_t(type)}});
  };
  f.vkCmdBindPipeline = [](VkCommandBuffer, VkPipelineBindPoint point, VkPipeline pipeline) {
    g_calls.push_back({"BindPipeline", {point, Bits(pipeline)}});
  };
  f.vkCmdBindVertexBuffers = [](VkCommandBuffer, uint32_t first, uint32_t count, const VkBuffer* buffers,
                                const VkDeviceSize* offsets) {
    // The second element of both arrays: the offsets' start depends on the number of buffers, so a
    // miscounted start shows here.
    g_calls.push_back({"BindVertexBuffers", {first, count, Bits(buffers[1]), offsets[1]}});
  };
  f.vkCmdClearAttachments = [](VkCommandBuffer, uint32_t count, const VkClearAttachment* attachments,
                               uint32_t rect_count, const VkClearRect* rects) {
    g_calls.push_back({"ClearAttachments", {count, attachments[0].colorAttachment, rect_count, rects[0].layerCount}});
  };
  f.vkCmdClearColorImage = [](VkCommandBuffer, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                              uint32_t count, const VkImageSubresourceRange* ranges) {
    g_calls.push_back({"ClearColorImage", {Bits(image), uint64_t(layout), color->uint32[3], count, ranges[0].levelCount}});
  };
  f.vkCmdCopyBuffer = [](VkCommandBuffer, VkBuffer source, VkBuffer destination, uint32_t count,
                         const VkBufferCopy* regions) {
    g_calls.push_back({"CopyBuffer", {Bits(source), Bits(destination), count, regions[0].size}});
  };
  f.vkCmdCopyBufferToImage = [](VkCommandBuffer, VkBuffer source, VkImage image, VkImageLayout layout, uint32_t count,
                                const VkBufferImageCopy* regions) {
    g_calls.push_back({"CopyBufferToImage", {Bits(source), Bits(image), uint64_t(layout), count, regions[0].imageExtent.depth}});
  };
  f.vkCmdCopyQueryPoolResults = [](VkCommandBuffer, VkQueryPool pool, uint32_t first, uint32_t count, VkBuffer buffer,
                                   VkDeviceSize offset, VkDeviceSize stride, VkQueryResultFlags flags) {
    g_calls.push_back({"CopyQueryPoolResults", {Bits(pool), first, count, Bits(buffer), offset, stride, flags}});
  };
  f.vkCmdDispatch = [](VkCommandBuffer, uint32_t x, uint32_t y, uint32_t z) {
    g_calls.push_back({"Dispatch", {x, y, z}});
  };
  f.vkCmdDraw = [](VkCommandBuffer, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    g_calls.push_back({"Draw", {a, b, c, d}});
  };
  f.vkCmdDrawIndexed = [](VkCommandBuffer, uint32_t a, uint32_t b, uint32_t c, int32_t d, uint32_t e) {
    // The signed offset is widened first so that its sign is kept: -5 is noted as the 64-bit -5,
    // not as 0xFFFFFFFB.
    g_calls.push_back({"DrawIndexed", {a, b, c, Bits(int64_t{d}), e}});
  };
  f.vkCmdEndQuery = [](VkCommandBuffer, VkQueryPool pool, uint32_t query) {
    g_calls.push_back({"EndQuery", {Bits(pool), query}});
  };
  f.vkCmdEndRenderPass = [](VkCommandBuffer) { g_calls.push_back({"EndRenderPass", {}}); };
  f.vkCmdBeginRendering = [](VkCommandBuffer, const VkRenderingInfo* info) {
    // Reads the second colour attachment without a check, so a list replayed here needs two or
    // more. Depth may be absent and is then noted as 0.
    g_calls.push_back({"BeginRendering", {info->flags, info->renderArea.extent.height, info->layerCount, info->viewMask,
                                          info->colorAttachmentCount, Bits(info->pColorAttachments[1].imageView),
                                          info->pDepthAttachment ? Bits(info->pDepthAttachment->imageView) : 0,
                                          info->pStencilAttachment != nullptr}});
  };
  f.vkCmdEndRendering = [](VkCommandBuffer) { g_calls.push_back({"EndRendering", {}}); };
  f.vkCmdPipelineBarrier = [](VkCommandBuffer, VkPipelineStageFlags source, VkPipelineStageFlags destination,
                              VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory,
                              uint32_t buffer_count, const VkBufferMemoryBarrier* buffers, uint32_t image_count,
                              const VkImageMemoryBarrier* images) {
    // Empty arrays should arrive as null pointers, hence the null tests beside the counts.
    g_calls.push_back({"PipelineBarrier", {source, destination, flags, memory_count, memory != nullptr, buffer_count,
                                           buffers != nullptr, image_count, images ? Bits(images[0].image) : 0}});
  };
  f.vkCmdPushConstants = [](VkCommandBuffer, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                            uint32_t size, const void* values) {
    uint32_t first;
    std::memcpy(&first, values, 4);
    g_calls.push_back({"PushConstants", {Bits(layout), stages, offset, size, first}});
  };
  f.vkCmdResetQueryPool = [](VkCommandBuffer, VkQueryPool pool, uint32_t first, uint32_t count) {
    g_calls.push_back({"ResetQueryPool", {Bits(pool), first, count}});
  };
  f.vkCmdSetBlendConstants = [](VkCommandBuffer, const float constants[4]) {
    // Only the fourth component, the last 4 bytes of the payload, is noted.
    g_calls.push_back({"SetBlendConstants", {Bits(constants[3])}});
  };
  f.vkCmdSetDepthBias = [](VkCommandBuffer, float constant, float clamp, float slope) {
    g_calls.push_back({"SetDepthBias", {Bits(constant), Bits(clamp), Bits(slope)}});
  };
  f.vkCmdSetScissor = [](VkCommandBuffer, uint32_t first, uint32_t count, const VkRect2D* rects) {
    g_calls.push_back({"SetScissor", {first, count, rects[0].extent.width}});
  };
  f.vkCmdSetStencilCompareMask = [](VkCommandBuffer, VkStencilFaceFlags face, uint32_t mask) {
    g_calls.push_back({"SetStencilCompareMask", {face, mask}});
  };
  f.vkCmdSetStencilReference = [](VkCommandBuffer, VkStencilFaceFlags face, uint32_t reference) {
    g_calls.push_back({"SetStencilReference", {face, reference}});
  };
  f.vkCmdSetStencilWriteMask = [](VkCommandBuffer, VkStencilFaceFlags face, uint32_t mask) {
    g_calls.push_back({"SetStencilWriteMask", {face, mask}});
  };
  f.vkCmdSetViewport = [](VkCommandBuffer, uint32_t first, uint32_t count, const VkViewport* viewports) {
    g_calls.push_back({"SetViewport", {first, count, Bits(viewports[0].maxDepth)}});
  };
  return f;
}

template <typename T>
T Handle(uint64_t value) {
  // Makes up recognisable handles from small numbers. They are only copied and compared, as no
  // entry of the table dereferences one.
  return reinterpret_cast<T>(value);
}

// The type decides how many bytes are written, so callers name it for plain numbers. 4096 written
// as uint64_t fills 8 bytes; left to deduction, the literal is an int and fills 4.
template <typename T>
void Put(void* payload, size_t offset, const T& value) {
  std::memcpy(static_cast<uint8_t*>(payload) + offset, &value, sizeof(T));
}

TEST(RecordedCommandListTest, EveryCommandTypeReplaysWithItsFieldsAndArrays) {
  RecordedCommandList list;
  const VkClearValue clears[2] = {{}, {.color = {.uint32 = {0, 0, 7, 0}}}};
  auto begin_pass = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  begin_pass.renderPass = Handle<VkRenderPass>(0x11);
  begin_pass.framebuffer = Handle<VkFramebuffer>(0x12);
  begin_pass.renderArea = {{0, 0}, {640, 360}};
  begin_pass.clearValueCount = 2;
  begin_pass.pClearValues = clears;
  list.RecordBeginRenderPass(begin_pass, VK_SUBPASS_CONTENTS_INLINE);

  // AppendCommand returns the start of the payload, and p is taken anew for each command. Here the
  // pool takes bytes 0 to 7, the query index 8 to 11 and the flags 12 to 15.
  void* p = list.AppendCommand(Command::kVkBeginQuery, 16);
  Put(p, 0, Handle<VkQueryPool>(0x21));
  Put<uint32_t>(p, 8, 5);
  Put<uint32_t>(p, 12, 1);

  const VkDescriptorSet sets[3] = {Handle<VkDescriptorSet>(1), Handle<VkDescriptorSet>(2), Handle<VkDescriptorSet>(3)};
  const uint32_t offsets[1] = {256};
  list.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, Handle<VkPipelineLayout>(0x31), 1, 3, sets, 1, offsets);

  // 20 bytes fill two and a half words, so the payload takes three.
  p = list.AppendCommand(Command::kVkBindIndexBuffer, 20);
  Put(p, 0, Handle<VkBuffer>(0x41));
  Put<uint64_t>(p, 8, 4096);
  Put<uint32_t>(p, 16, VK_INDEX_TYPE_UINT32);

  list.RecordBindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, Handle<VkPipeline>(0x51));

  // 8 bytes for the first binding and the count, then two handles and two offsets. The offsets
  // begin at 8 + 2 * 8 = 24, so their place moves with the buffer count.
  p = list.AppendCommand(Command::kVkBindVertexBuffers, 8 + 16 + 16);
  Put<uint32_t>(p, 0, 2);
  Put<uint32_t>(p, 4, 2);
  Put(p, 8, Handle<VkBuffer>(0x61));
  Put(p, 16, Handle<VkBuffer>(0x62));
  Put<uint64_t>(p, 24, 0);
  Put<uint64_t>(p, 32, 128);

  // Both structures are 24 bytes, so the rectangles begin at 8 + 1 * 24 = 32.
  p = list.AppendCommand(Command::kVkClearAttachments, 8 + 24 + 24);
  Put<uint32_t>(p, 0, 1);
  Put<uint32_t>(p, 4, 1);
  Put<VkClearAttachment>(p, 8, {VK_IMAGE_ASPECT_COLOR_BIT, 3, {}});
  Put<VkClearRect>(p, 32, {{{0, 0}, {8, 8}}, 0, 2});

  // Image, layout, colour and count fill 8 + 4 + 16 + 4 = 32 bytes, and the one range adds five
  // 32-bit values.
  p = list.AppendCommand(Command::kVkClearColorImage, 32 + 20);
  Put(p, 0, Handle<VkImage>(0x71));
  Put<uint32_t>(p, 8, VK_IMAGE_LAYOUT_GENERAL);
  Put<VkClearColorValue>(p, 12, {.uint32 = {0, 0, 0, 9}});
  Put<uint32_t>(p, 28, 1);
  Put<VkImageSubresourceRange>(p, 32, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 4, 0, 1});

  // The fields end at byte 20; the regions hold 64-bit values and start at the next multiple of 8,
  // which is 24.
  p = list.AppendCommand(Command::kVkCopyBuffer, 24 + 24);
  Put(p, 0, Handle<VkBuffer>(0x81));
  Put(p, 8, Handle<VkBuffer>(0x82));
  Put<uint32_t>(p, 16, 1);
  Put<VkBufferCopy>(p, 24, {0, 16, 1000});

  // Layout and count fill bytes 16 to 23, so the region follows with no gap.
  p = list.AppendCommand(Command::kVkCopyBufferToImage, 24 + 56);
  Put(p, 0, Handle<VkBuffer>(0x91));
  Put(p, 8, Handle<VkImage>(0x92));
  Put<uint32_t>(p, 16, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  Put<uint32_t>(p, 20, 1);
  VkBufferImageCopy region = {};
  region.imageExtent = {4, 4, 6};
  Put(p, 24, region);

  p = list.AppendCommand(Command::kVkCopyQueryPoolResults, 48);
  Put(p, 0, Handle<VkQueryPool>(0xA1));
  Put<uint32_t>(p, 8, 2);
  Put<uint32_t>(p, 12, 1);
  Put(p, 16, Handle<VkBuffer>(0xA2));
  Put<uint64_t>(p, 24, 16);
  Put<uint64_t>(p, 32, 8);
  Put<uint32_t>(p, 40, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);

  p = list.AppendCommand(Command::kVkDispatch, 12);
  Put<uint32_t>(p, 0, 4);
  Put<uint32_t>(p, 4, 5);
  Put<uint32_t>(p, 8, 6);
  p = list.AppendCommand(Command::kVkDraw, 16);
  Put<uint32_t>(p, 0, 3);
  Put<uint32_t>(p, 4, 1);
  Put<uint32_t>(p, 8, 7);
  Put<uint32_t>(p, 12, 0);
  p = list.AppendCommand(Command::kVkDrawIndexed, 20);
  Put<uint32_t>(p, 0, 6);
  Put<uint32_t>(p, 4, 2);
  Put<uint32_t>(p, 8, 3);
  Put<int32_t>(p, 12, -5);
  Put<uint32_t>(p, 16, 1);
  p = list.AppendCommand(Command::kVkEndQuery, 16);
  Put(p, 0, Handle<VkQueryPool>(0x21));
  Put<uint32_t>(p, 8, 5);
  list.AppendCommand(Command::kVkEndRenderPass, 0);

  VkRenderingAttachmentInfo colors[2] = {MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO),
                                         MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO)};
  colors[1].imageView = Handle<VkImageView>(0xB2);
  VkRenderingAttachmentInfo depth = MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  depth.imageView = Handle<VkImageView>(0xB3);
  auto rendering = MakeStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
  rendering.flags = 0;
  rendering.renderArea = {{0, 0}, {32, 24}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 2;
  rendering.pColorAttachments = colors;
  rendering.pDepthAttachment = &depth;
  const size_t before_rendering = list.words().size();
  list.RecordBeginRendering(rendering);
  // One header word, 40 bytes of fields, two colour attachments of 72 bytes and one for depth: 256
  // bytes are 32 words, 33 in all. The missing stencil attachment takes no room.
  EXPECT_EQ(list.words().size() - before_rendering, 1 + (40 + 144 + 72) / 8u);
  list.AppendCommand(Command::kVkEndRendering, 0);

  auto image_barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  image_barrier.image = Handle<VkImage>(0xC1);
  const size_t before_barrier = list.words().size();
  list.RecordPipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &image_barrier);
  // Only image barriers: right behind the 24 bytes of fields.
  EXPECT_EQ(list.words().size() - before_barrier, 1 + 3 + 9u);
  // Skips the header and the three field words to look at the barrier where it is stored, without
  // going through the replay.
  VkImageMemoryBarrier stored;
  std::memcpy(&stored, list.words().data() + before_barrier + 1 + 3, sizeof(stored));
  EXPECT_EQ(stored.image, image_barrier.image);

  // The size ends at byte 20 and the values start at 24. Only the first 4 of the 8 value bytes are
  // written; the table's entry reads just those.
  p = list.AppendCommand(Command::kVkPushConstants, 24 + 8);
  Put(p, 0, Handle<VkPipelineLayout>(0xD1));
  Put<uint32_t>(p, 8, VK_SHADER_STAGE_COMPUTE_BIT);
  Put<uint32_t>(p, 12, 0);
  Put<uint32_t>(p, 16, 8);
  Put<uint32_t>(p, 24, 0xCAFE);
  p = list.AppendCommand(Command::kVkResetQueryPool, 16);
  Put(p, 0, Handle<VkQueryPool>(0x21));
  Put<uint32_t>(p, 8, 5);
  Put<uint32_t>(p, 12, 1);
  // The first three components keep the zeros that a new payload holds.
  p = list.AppendCommand(Command::kVkSetBlendConstants, 16);
  Put<float>(p, 12, 0.25f);
  p = list.AppendCommand(Command::kVkSetDepthBias, 12);
  Put<float>(p, 0, 1.0f);
  Put<float>(p, 4, 2.0f);
  Put<float>(p, 8, 3.0f);
  const VkRect2D scissor = {{0, 0}, {99, 1}};
  list.RecordSetScissor(0, 1, &scissor);
  for (Command type : {Command::kVkSetStencilCompareMask, Command::kVkSetStencilReference,
                       Command::kVkSetStencilWriteMask}) {
    // Each payload carries its own type number as the value, so a mix-up of the three would show.
    // The expected 24, 25 and 26 therefore also fix these enum values.
    p = list.AppendCommand(type, 8);
    Put<uint32_t>(p, 0, VK_STENCIL_FACE_BACK_BIT);
    Put<uint32_t>(p, 4, uint32_t(type));
  }
  const VkViewport viewport = {0, 0, 16, 16, 0, 0.5f};
  list.RecordSetViewport(0, 1, &viewport);
  // A type this list does not know is passed over by its length.
  p = list.AppendCommand(static_cast<Command>(200), 24);
  // No expected entry matches this command, so a call made for it would fail the size check below.
  Put<uint32_t>(p, 0, 0xDEAD);

  g_calls.clear();
  list.Replay(RecordingFunctions(), VK_NULL_HANDLE);
  // One entry for each known command above, in recorded order, with the values the table's entries
  // note. For the first: handles 0x11 and 0x12, width 640, 2 clear values, pointer present, 7 from
  // the second clear value, and the subpass contents.
  const std::vector<std::pair<std::string, std::vector<uint64_t>>> expected = {
      {"BeginRenderPass", {0x11, 0x12, 640, 2, 1, 7, VK_SUBPASS_CONTENTS_INLINE}},
      {"BeginQuery", {0x21, 5, 1}},
      {"BindDescriptorSets", {VK_PIPELINE_BIND_POINT_COMPUTE, 0x31, 1, 3, 3, 1, 1, 256}},
      {"BindIndexBuffer", {0x41, 4096, VK_INDEX_TYPE_UINT32}},
      {"BindPipeline", {VK_PIPELINE_BIND_POINT_GRAPHICS, 0x51}},
      {"BindVertexBuffers", {2, 2, 0x62, 128}},
      {"ClearAttachments", {1, 3, 1, 2}},
      {"ClearColorImage", {0x71, VK_IMAGE_LAYOUT_GENERAL, 9, 1, 4}},
      {"CopyBuffer", {0x81, 0x82, 1, 1000}},
      {"CopyBufferToImage", {0x91, 0x92, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, 6}},
      {"CopyQueryPoolResults", {0xA1, 2, 1, 0xA2, 16, 8, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT}},
      {"Dispatch", {4, 5, 6}},
      {"Draw", {3, 1, 7, 0}},
      {"DrawIndexed", {6, 2, 3, Bits(int64_t{-5}), 1}},
      {"EndQuery", {0x21, 5}},
      {"EndRenderPass", {}},
      {"BeginRendering", {0, 24, 1, 0, 2, 0xB2, 0xB3, 0}},
      {"EndRendering", {}},
      {"PipelineBarrier", {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, 0, 0, 0, 1, 0xC1}},
      {"PushConstants", {0xD1, VK_SHADER_STAGE_COMPUTE_BIT, 0, 8, 0xCAFE}},
      {"ResetQueryPool", {0x21, 5, 1}},
      {"SetBlendConstants", {Bits(0.25f)}},
      {"SetDepthBias", {Bits(1.0f), Bits(2.0f), Bits(3.0f)}},
      {"SetScissor", {0, 1, 99}},
      {"SetStencilCompareMask", {VK_STENCIL_FACE_BACK_BIT, 24}},
      {"SetStencilReference", {VK_STENCIL_FACE_BACK_BIT, 25}},
      {"SetStencilWriteMask", {VK_STENCIL_FACE_BACK_BIT, 26}},
      {"SetViewport", {0, 1, Bits(0.5f)}},
  };
  // Stops the test on a different count, because the loop indexes g_calls by the expected length.
  ASSERT_EQ(g_calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_calls[i].name, expected[i].first) << i;
    EXPECT_EQ(g_calls[i].values, expected[i].second) << expected[i].first;
  }
}

TEST(RecordedCommandListTest, LayoutsOfSetsWithoutOffsetsAndAnEmptyList) {
  RecordedCommandList list;
  g_calls.clear();
  list.Replay(RecordingFunctions(), VK_NULL_HANDLE);
  EXPECT_TRUE(g_calls.empty()) << "an empty list makes no call";

  const VkDescriptorSet sets[3] = {Handle<VkDescriptorSet>(1), Handle<VkDescriptorSet>(2), Handle<VkDescriptorSet>(3)};
  list.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, Handle<VkPipelineLayout>(9), 0, 3, sets, 0, nullptr);
  ASSERT_EQ(list.words().size(), 1 + 7u) << "32 bytes of fields and 24 bytes of sets";
  // The header keeps the payload length in words in its upper 32 bits and the type in the lowest
  // byte. A reader steps to the next command by 1 plus that length.
  EXPECT_EQ(list.words()[0], uint64_t{7} << 32 | uint8_t(Command::kVkBindDescriptorSets));
  // g_calls is still empty from the replay above, so exactly one call is counted.
  list.Replay(RecordingFunctions(), VK_NULL_HANDLE);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].values[6], 0u) << "no dynamic offsets: a null array";

  // A payload of 12 bytes takes two words, zero-filled.
  list.Clear();
  EXPECT_TRUE(list.empty());
  void* p = list.AppendCommand(Command::kVkDispatch, 12);
  ASSERT_EQ(list.words().size(), 3u);
  // The second word holds the third group count and 4 bytes of padding. Nothing has been written
  // to it yet, so both must read as zero.
  EXPECT_EQ(static_cast<uint64_t*>(p)[1], 0u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
