#include "guest/render/scene_record.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/spatial_trees.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kType45 = 0x45, kTypeScene = 0x1363;
constexpr u32 kLiveHandle = 0x10000031;
constexpr u32 kDefault = 0x82000A0C;

class SceneRecordTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(kDefault, 0.25f);
    env.FakeAt(address::kClass45GetType).Returns(kType45);
    env.FakeAt(address::kClass1363F5B0GetType).Returns(kTypeScene);
    env.FakeAt(classes::address::kIsKindOf).Does([this](PPCContext& x, u8*) {
      const auto it = kinds.find(x.r3.u32);
      x.r3.u64 = it != kinds.end() && it->second == x.r4.u32 ? 1 : 0;
    });
    // The scene record with a Class45 entry; the entry's linked object holds
    // a live handle; record 2 of the entry's records has its object and byte.
    scene = env.Alloc(2096);
    g.Write<u16>(scene + scene::kFlags, scene::kHasEntry);
    entry45 = env.Alloc(528);
    kinds[entry45] = kType45;
    g.Write<u32>(scene + scene::kEntryObject, entry45);
    g.Write<u32>(scene + scene::kEntryIndex, 2);
    linked = env.Alloc(112);
    g.Write<u32>(linked + entry::kLinkedHandle, kLiveHandle);
    g.Write<u32>(core::globals::kHandleTable + 4 * (kLiveHandle & 0xFFFF), linked);
    g.Write<u32>(linked + 68, kLiveHandle);
    g.Write<u32>(entry45 + entry::kLinked, linked);
    records = env.Alloc(3 * entry::kRecordSize);
    g.Write<u32>(entry45 + entry::kRecords, records);
    const u32 record = records + 2 * entry::kRecordSize;
    const u32 holder = env.Alloc(16);
    const u32 vtable = env.Alloc(4 * 27);
    g.Write<u32>(holder, vtable);
    g.Write<u32>(vtable + 4 * entry::kRecordVectorSlot, vector_slot.address());
    vector_slot.Does([this](PPCContext& x, u8*) {
      for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(x.r6.u32 + 4 * lane, 1.0f + static_cast<float>(lane));
    });
    g.Write<u32>(record + entry::kRecordObject, holder);
    g.Write<u8>(record + entry::kRecordValue, 7);
    holder_object = holder;
    // Elements of the entry: [0, a Class1363F5B0, another object].
    scene_element = env.Alloc(16);
    kinds[scene_element] = kTypeScene;
    other_element = env.Alloc(16);
    const u32 elements = env.Alloc(12);
    g.Write<u32>(elements + 4, scene_element);
    g.Write<u32>(elements + 8, other_element);
    g.Write<u32>(entry45 + entry::kElements, elements);
  }

  std::array<float, 4> Vector() {
    const u32 out = env.Alloc(16);
    g.Call(address::kQuerySceneEntryVector, scene, out);
    std::array<float, 4> v{};
    for (u32 lane = 0; lane < 4; ++lane) v[lane] = g.Read<float>(out + 4 * lane);
    return v;
  }

  std::map<u32, u32> kinds;  // object -> the type it is a kind of
  guest::testing::FakeFunction& vector_slot = env.AddFake("slot 26");
  u32 scene = 0, entry45 = 0, linked = 0, records = 0, holder_object = 0, scene_element = 0, other_element = 0;
};

TEST_F(SceneRecordTest, EntryVectorComesFromTheEntryRecordOrStaysTheDefault) {
  const std::array<float, 4> asked{1.0f, 2.0f, 3.0f, 4.0f}, fallback{0.25f, 0.25f, 0.25f, 0.25f};
  EXPECT_EQ(Vector(), asked);
  ASSERT_EQ(vector_slot.calls().size(), 1u);
  const auto& call = vector_slot.calls()[0];
  EXPECT_EQ(call.r[0], holder_object);
  EXPECT_EQ(call.r[1], 7u);
  EXPECT_EQ(call.r[2], scene + scene::kEntryBlock);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"entry flag clear", [this] { g.Write<u16>(scene + scene::kFlags, 0x00FF); }},
      {"entry not a Class45", [this] { kinds.erase(entry45); }},
      {"linked handle dead", [this] { g.Write<u32>(linked + entry::kLinkedHandle, 0x99990031); }},
      {"no linked object", [this] { g.Write<u32>(entry45 + entry::kLinked, 0); }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.damage();
    const size_t before = vector_slot.calls().size();
    EXPECT_EQ(Vector(), fallback) << c.what;
    EXPECT_EQ(vector_slot.calls().size(), before) << c.what;
  }
}

TEST_F(SceneRecordTest, RenderKindOfTheEntry) {
  struct Case {
    const char* what;
    u16 flags;
    bool entry_is_45;
    s8 index;
    u32 want;
  };
  const Case cases[] = {
      {"entry flag clear", 0x0001, true, 1, 0},
      {"entry not a Class45", scene::kHasEntry, false, 1, 1},
      {"index -1", scene::kHasEntry, true, -1, 1},
      {"element slot 0", scene::kHasEntry, true, 0, 1},
      {"element a Class1363F5B0", scene::kHasEntry, true, 1, 0},
      {"element of another class", scene::kHasEntry, true, 2, 1},
  };
  for (const Case& c : cases) {
    g.Write<u16>(scene + scene::kFlags, c.flags);
    if (c.entry_is_45) kinds[entry45] = kType45; else kinds.erase(entry45);
    g.Write<s8>(entry45 + entry::kElementIndex, c.index);
    EXPECT_EQ(g.Call<u32>(address::kIsSceneObjectOfRenderKind, scene), c.want) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::render
