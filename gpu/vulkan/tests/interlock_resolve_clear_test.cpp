// Resolve clears on the fragment shader interlock path, over a device record
// that claims the interlock: what the command list records for the EDRAM
// clear dispatches (pipelines, push constants, group counts).

#include <vector>

#include <gtest/gtest.h>

#include "gpu/core/registers.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;
using Command = RecordedCommandList::Command;

// Fills the registers that every case shares. The clear values have a different pattern in each
// register, so a swapped or misplaced word can be seen in the push constants.
class InterlockResolveClearTest : public testing::InterlockResolveFixture {
 protected:
  void SetUp() override {
    InterlockResolveFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // asked for here before registers are written.
    if (IsSkipped() || HasFatalFailure()) return;
    Write(reg::RB_DEPTH_INFO, 200);
    Write(reg::RB_COPY_DEST_INFO, 6u << 7);
    Write(reg::RB_DEPTH_CLEAR, 0xDDCCBBAA);
    Write(reg::RB_COLOR_CLEAR, 0x11112222);
    Write(reg::RB_COLOR_CLEAR_LO, 0x33334444);
  }
};

TEST_F(InterlockResolveClearTest, ClearsRecordTheirDispatchesAndPushConstants) {
  if (!processor_) return;
  struct Case {
    const char* name;
    uint32_t copy_control;
    uint32_t color_format;
    bool depth, color, color_64bpp;
  };
  // Bit 8 of the copy control asks for a color clear and bit 9 for a depth clear, so 3 << 8 asks
  // for both. Color format 7 is the 64bpp one.
  const Case cases[] = {
      {"depth", 1u << 9, 0, true, false, false},
      {"color, 32bpp", 1u << 8, 0, false, true, false},
      {"color, 64bpp", 1u << 8, 7, false, true, true},
      {"depth and 32bpp color", 3u << 8, 0, true, true, false},
      {"depth and 64bpp color", 3u << 8, 7, true, true, true},
  };
  // Taken from the first depth clear and compared with each later case; 0 means not taken yet.
  uint32_t depth_coordinates = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(reg::RB_COLOR_INFO, c.color_format << 16);
    Write(reg::RB_COPY_CONTROL, c.copy_control);
    // The command list keeps growing over the cases, so the commands of this resolve are those
    // after the old end.
    const size_t before = testing::Commands(processor_->command_list()).size();
    ASSERT_TRUE(processor_->IssueCopy());
    std::vector<testing::Recorded> all = testing::Commands(processor_->command_list());
    std::vector<testing::Recorded> commands(all.begin() + before, all.end());
    // The clears come last: one push and one dispatch each.
    std::vector<size_t> pushes, dispatches;
    for (size_t i = 0; i < commands.size(); ++i) {
      if (commands[i].type == Command::kVkPushConstants) pushes.push_back(i);
      if (commands[i].type == Command::kVkDispatch) dispatches.push_back(i);
    }
    const size_t clears = size_t(c.depth) + size_t(c.color);
    // These have to be fatal: taking the last entries below would step before the beginning of a
    // shorter list.
    ASSERT_GE(pushes.size(), clears);
    ASSERT_GE(dispatches.size(), clears);
    std::vector<size_t> clear_pushes(pushes.end() - clears, pushes.end());
    std::vector<size_t> clear_dispatches(dispatches.end() - clears, dispatches.end());
    // A push constant payload has its byte size at offset 16 and its data from offset 24, so word
    // 3 is read at 36.
    auto word = [&](size_t command, uint32_t k) { return testing::At<uint32_t>(commands[command].payload, 24 + 4 * k); };
    auto size = [&](size_t command) { return testing::At<uint32_t>(commands[command].payload, 16); };
    for (size_t k = 0; k < clears; ++k) {
      EXPECT_LT(clear_pushes[k], clear_dispatches[k]);
      // A dispatch payload starts with its three group counts.
      const uint8_t* d = commands[clear_dispatches[k]].payload;
      EXPECT_GT(testing::At<uint32_t>(d, 0), 0u);
      EXPECT_GT(testing::At<uint32_t>(d, 4), 0u);
      EXPECT_EQ(testing::At<uint32_t>(d, 8), 1u);
      // Both clears of one resolve cover the same rectangle.
      EXPECT_EQ(testing::At<uint64_t>(d, 0), testing::At<uint64_t>(commands[clear_dispatches[0]].payload, 0));
    }
    // With both clears the depth one comes first, so the color one takes the next index.
    size_t at = 0;
    if (c.depth) {
      const size_t p = clear_pushes[at++];
      EXPECT_EQ(size(p), 16u);
      // The depth clear value fills both value words, where a color clear has two different
      // halves.
      EXPECT_EQ(word(p, 0), 0xDDCCBBAAu);
      EXPECT_EQ(word(p, 1), 0xDDCCBBAAu);
      // Word 2 holds the pitch in its low 10 bits, 640 / 80 = 8, and the 64bpp flag in bit 28.
      EXPECT_EQ(word(p, 2) & 0x3FF, 640u / 80) << "the pitch in tiles";
      EXPECT_EQ(word(p, 2) >> 28 & 1, 0u);
      if (!depth_coordinates) depth_coordinates = word(p, 3);
      EXPECT_EQ(word(p, 3), depth_coordinates);
    }
    if (c.color) {
      const size_t p = clear_pushes[at++];
      // After a depth clear the coordinates stay pushed.
      EXPECT_EQ(size(p), c.depth ? 12u : 16u);
      // RB_COLOR_CLEAR first, then RB_COLOR_CLEAR_LO.
      EXPECT_EQ(word(p, 0), 0x11112222u);
      EXPECT_EQ(word(p, 1), 0x33334444u);
      EXPECT_EQ(word(p, 2) >> 28 & 1, uint32_t(c.color_64bpp));
      // A color clear alone has to push the same rectangle that the depth clears used.
      if (!c.depth && depth_coordinates) {
        EXPECT_EQ(word(p, 3), depth_coordinates);
      }
    }
    if (c.depth && c.color) {
      // A 64bpp color clear binds its own pipeline after the depth clear.
      bool bound = false;
      // Looks between the depth dispatch and the color push. A 32bpp color clear shares the depth
      // clear's pipeline, so there a bind would be needless.
      for (size_t i = clear_dispatches[0]; i < clear_pushes[1]; ++i) bound |= commands[i].type == Command::kVkBindPipeline;
      EXPECT_EQ(bound, c.color_64bpp);
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

}  // namespace
}  // namespace qel::gpu::vulkan
