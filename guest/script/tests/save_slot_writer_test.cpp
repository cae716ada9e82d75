// The save slot writer over the front end's save content, rooted at a
// temporary folder: slots tried from the highest down, slots in use skipped
// without overwrite, the stop word, and data that does not fit the buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guest/platform/saves.h"
#include "guest/script/tests/save_content_fixture.h"
#include "guest/script/save/save.h"
#include "guest/script/services/save_slot_writer.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

namespace fs = std::filesystem;

constexpr u32 kManagerSize = 852768;
constexpr u32 kSlots = 4;
constexpr u32 kHeader = save::kSaveRecordSize;

class SaveSlotWriterTest : public testing::SaveContentTest {
 protected:
  void SetUp() override {
    SaveContentTest::SetUp();
    manager = env.Alloc(kManagerSize);
    env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Returns(manager);
    slots = testing::CountedWords(env, g, std::vector<u32>(kSlots, 0));
    writer = env.Alloc(256);
    g.Write<u32>(writer + 104, testing::CountedWords(env, g, {1}));
    context = env.Alloc(512);
    std::strcpy(reinterpret_cast<char*>(g.Host(context + 8)), "slotA");
    image.name_pattern = env.AddText("save%d");
    image.stop_word = env.Alloc(4);
    // The save data's size (the writer's first buffer's byte count): its
    // second call for a slot (after the header) stands for what fills the
    // buffer, marks the data with the slot's turn and may set the stop word.
    env.FakeAt(AddressOf(guest::script::routine::GetSnapshotCapacity), "save data size").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, writer);
      c.r3.u64 = size;
      if (++size_calls % 2 != 0) return;
      const u32 turn = size_calls / 2;
      if (size > kHeader) g.Write<u8>(manager + offsetof(save::SaveManager, data_buffer) + kHeader, static_cast<u8>(turn));
      if (turn == stop_after && image.stop_word != 0) g.Write<u32>(image.stop_word, 1);
    });
  }

  // The slot array's word lies behind the header in the save buffer, so each
  // write's data covers it: it is put back before every write.
  void Write(u8 overwrite) {
    g.Write<u32>(manager + 92, slots);
    SaveSlotWriterWrite(g, writer, context, overwrite, image);
  }
  fs::path Slot(u32 i) { return folder / "corvale" / "slotA" / ("save" + std::to_string(i)); }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The turn in which slot i was written (its mark), 0 when it was not.
  int Turn(u32 i) {
    if (!fs::exists(Slot(i))) return 0;
    const std::string bytes = Contents(Slot(i));
    EXPECT_EQ(bytes.size(), 4 + size);
    EXPECT_EQ(bytes.substr(4, kHeader), std::string(kHeader, '\0')) << "the cleared header";
    return bytes.size() > 4 + kHeader ? static_cast<u8>(bytes[4 + kHeader]) : -1;
  }
  std::vector<int> Turns() {
    std::vector<int> turns;
    for (u32 i = 0; i < kSlots; ++i) turns.push_back(Turn(i));
    return turns;
  }

  u32 manager = 0;
  u32 slots = 0;
  u32 writer = 0;
  u32 context = 0;
  SaveSlotWriterImage image;
  u32 size = 64;
  u32 size_calls = 0;
  u32 stop_after = 0;
};

TEST_F(SaveSlotWriterTest, SlotsAreWrittenFromTheHighestDownUntilTheStopWord) {
  stop_after = 2;
  Write(1);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 2, 1})) << "slot 3 first, then slot 2, then the stop word";
  EXPECT_EQ(g.Read<u32>(manager + offsetof(save::SaveManager, descriptor) + offsetof(platform::SaveRequest, length)), size)
      << "the request went through the manager's descriptor";

  // Without a stop word every slot is written, over the ones in use.
  g.Write<u32>(image.stop_word, 0);
  stop_after = 0;
  size_calls = 0;
  Write(1);
  EXPECT_EQ(Turns(), (std::vector<int>{4, 3, 2, 1}));
}

// The image data without an address: no slot-name format writes nothing,
// no stop word ends the writes after the first slot.
TEST_F(SaveSlotWriterTest, WithoutANameFormatNothingIsWrittenAndWithoutAStopWordOneSlotIs) {
  const u32 pattern = image.name_pattern;
  image.name_pattern = kNoText;
  Write(1);
  EXPECT_EQ(size_calls, 0u);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 0, 0}));

  image.name_pattern = pattern;
  image.stop_word = 0;
  Write(1);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 0, 1})) << "the highest slot alone";
  Write(0);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 2, 1})) << "the highest free slot alone";
}

TEST_F(SaveSlotWriterTest, WithoutOverwriteSlotsInUseAreSkipped) {
  Write(1);
  ASSERT_EQ(Turns(), (std::vector<int>{4, 3, 2, 1}));
  size_calls = 0;
  Write(0);
  EXPECT_EQ(size_calls, 0u) << "every slot in use: nothing is written";
  EXPECT_EQ(Turns(), (std::vector<int>{4, 3, 2, 1}));

  fs::remove(Slot(2));
  fs::remove(Slot(0));
  Write(0);
  EXPECT_EQ(Turns(), (std::vector<int>{2, 3, 1, 1})) << "the free slots 2 and 0, in that order";
}

TEST_F(SaveSlotWriterTest, NothingIsWrittenWithoutRecordsOrWithDataPastTheSaveBuffer) {
  g.Write<u32>(writer + 104, testing::CountedWords(env, g, {}));
  Write(1);
  EXPECT_EQ(size_calls, 0u);
  g.Write<u32>(writer + 104, 0);
  Write(1);
  EXPECT_EQ(size_calls, 0u);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 0, 0}));

  g.Write<u32>(writer + 104, testing::CountedWords(env, g, {1}));
  size = save::kDataBufferSize + 1;
  Write(1);
  EXPECT_EQ(size_calls, 1u) << "the first size ends the write";
  EXPECT_FALSE(fs::exists(Slot(3)));

  // A size of the whole buffer fits.
  size = save::kDataBufferSize;
  size_calls = 0;
  stop_after = 1;
  Write(1);
  EXPECT_EQ(Turns(), (std::vector<int>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace corvale::guest::script
