// A slotted node's bounds and base offset: who answers first (the selected
// slot object, the shape object, the records through their definitions), the
// empty-box rule and the lowest record extent.
#include <limits>

#include "guest/math/routines.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {
namespace {

namespace title = guest::core::title;
using testing::FakeFunction;

// The tests reach both routines by guest address through env.Call, so they exercise them as guest
// code would: arguments in registers, boxes in guest memory.
constexpr u32 kBounds = AddressOf(guest::render::routine::SlottedNodeComputeBounds);
constexpr u32 kBaseOffset = AddressOf(guest::render::routine::EvaluateLinkedFloatVector);
constexpr float kMax = std::numeric_limits<float>::max();

// An object whose slots 23 (fill a box), 24 (base offset) and 36 (extent)
// are recording fakes.
struct Answerer {
  // Guest address whose first word is the vtable. The three fakes are kept beside it so a test can
  // read their call logs.
  u32 object = 0;
  FakeFunction* box = nullptr;
  FakeFunction* offset = nullptr;
  FakeFunction* extent = nullptr;
};

class BoundsTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    // Empty means inverted: every minimum is the largest float and every maximum its negative, so
    // a union with a real box yields that box. kEmpty must hold the same values.
    env.PutTitle<float>(title::kBoxEmptyMin, kMax);
    env.PutTitle<float>(title::kBoxHigh, -kMax);
    node = NewNode(sizeof(SlottedNode) + 16);
    // 0 is a valid slot index, so -1 keeps the slot object out of the way until Select runs.
    g.At<SlottedNode>(node).selected_slot = -1;
    resource = Live(31);
    linked = env.Alloc(128);
    // The node reaches its resource in two steps, linked object then handle. Clearing
    // linked_object is therefore enough to take the resource away.
    g.Write<u32>(linked + kLinkedResourceHandle, HandleOf(31));
    g.At<SpatialNode>(node).linked_object = linked;
    // With this routine faked and the box fakes writing fixed lanes, no transform reaches the
    // results; expected unions combine the definitions' boxes as given.
    relative = &env.FakeAt(AddressOf(guest::math::routine::Mat44RelativeTransform));
  }

  // min/max lanes x, y, z that the fake's slot 23 writes; slot 24's answer.
  Answerer Make(const char* name, std::array<float, 6> box, float offset, float extent = 0.0f) {
    Answerer a;
    a.object = env.Alloc(64);
    const u32 vtable = env.Alloc(4 * 40);
    // The box is captured by value because the fake runs after Make has returned. The maximum
    // starts 16 bytes after the minimum, and the fourth lane of each is left unwritten.
    a.box = &env.AddFake(std::string(name) + " box").Does([box](PPCContext& c, u8* b) {
      Guest x(c, b);
      for (u32 i = 0; i < 3; ++i) {
        x.Write<float>(c.r4.u32 + 4 * i, box[i]);
        x.Write<float>(c.r4.u32 + 16 + 4 * i, box[3 + i]);
      }
    });
    a.offset = &env.AddFake(std::string(name) + " offset").ReturnsFloat(offset);
    // The extent goes out through the pointer in r6, not as a return value.
    a.extent = &env.AddFake(std::string(name) + " extent").Does([extent](PPCContext& c, u8* b) {
      Guest(c, b).Write<float>(c.r6.u32, extent);
    });
    g.Write<u32>(vtable + 4 * 23, a.box->address());
    g.Write<u32>(vtable + 4 * 24, a.offset->address());
    g.Write<u32>(vtable + 4 * 36, a.extent->address());
    g.Write<u32>(a.object, vtable);
    return a;
  }
  void Select(u32 object) {
    // The table pointer points past a count word, so one extra word is allocated and the count is
    // written at -4.
    const u32 table = env.Alloc(8) + 4;
    g.Write<u32>(table - 4, 1);
    g.Write<u32>(table, object);
    g.At<SlottedNode>(node).slot_table = table;
    g.At<SlottedNode>(node).selected_slot = 0;
  }
  // Records whose definitions are `definitions`.
  void Records(const std::vector<u32>& definitions) {
    const u32 n = static_cast<u32>(definitions.size());
    const u32 records = env.Alloc(sizeof(NodeRecord) * n);
    const u32 array = env.Alloc(4 + 4 * n) + 4;
    g.Write<u32>(array - 4, n);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(array + 4 * i, definitions[i]);
      // Each definition is stored in its record and in the resource's counted array, so both lists
      // agree until a test changes record_count.
      g.At<NodeRecord>(records + sizeof(NodeRecord) * i).definition = definitions[i];
    }
    g.At<SlottedNode>(node).records = records;
    g.At<SlottedNode>(node).record_count = static_cast<s32>(n);
    g.At<NodeResource>(resource).definitions = array;
  }
  std::array<float, 6> Box(u32 box) {
    std::array<float, 6> out;
    for (u32 i = 0; i < 3; ++i) {
      out[i] = g.Read<float>(box + 4 * i);
      out[3 + i] = g.Read<float>(box + 16 + 4 * i);
    }
    return out;
  }

  u32 node = 0, resource = 0, linked = 0;
  FakeFunction* relative = nullptr;
};

constexpr std::array<float, 6> kEmpty{kMax, kMax, kMax, -kMax, -kMax, -kMax};

TEST_F(BoundsTest, WhoAnswersTheBounds) {
  const u32 box = env.Alloc(32);
  Answerer shape = Make("shape", {0, 0, 0, 1, 1, 0}, 0.0f);  // flat in z
  g.At<SlottedNode>(node).shape = shape.object;
  Answerer a = Make("a", {-1, -2, -3, 0, 0, 0}, 0.0f), b = Make("b", {0, 0, 0, 4, 5, 6}, 0.0f);
  Records({a.object, b.object});

  g.At<SpatialNode>(node).linked_object = 0;  // no resource: the empty box
  env.Call(kBounds, node, box);
  EXPECT_EQ(Box(box), kEmpty);
  EXPECT_TRUE(shape.box->calls().empty());
  g.At<SpatialNode>(node).linked_object = linked;

  env.Call(kBounds, node, box);  // a flat box is not empty: no union
  EXPECT_EQ(Box(box), (std::array<float, 6>{0, 0, 0, 1, 1, 0}));
  // r[0] stands for r3, so this is the third argument, after the object and the box.
  EXPECT_EQ(shape.box->calls().back().r[2], node + 128);
  EXPECT_TRUE(a.box->calls().empty());

  Answerer empty = Make("empty shape", kEmpty, 0.0f);
  g.At<SlottedNode>(node).shape = empty.object;
  g.At<SpatialNode>(node).flags = kNodeInSecondRing;
  env.Call(kBounds, node, box);
  // The inverted shape box counts as empty, so the records answer. In x, the minimum of -1 and 0
  // is -1 and the maximum of 0 and 4 is 4.
  EXPECT_EQ(Box(box), (std::array<float, 6>{-1, -2, -3, 4, 5, 6}));
  ASSERT_EQ(relative->calls().size(), 2u);
  EXPECT_EQ(relative->calls()[1].r[1], g.At<SlottedNode>(node).records + sizeof(NodeRecord));
  EXPECT_EQ(relative->calls()[1].r[2], node + 128);
  EXPECT_EQ(joined->calls().size(), 3u);  // before the shape and each definition

  // More definitions than records: only the records' definitions place.
  g.At<SlottedNode>(node).record_count = 1;
  env.Call(kBounds, node, box);
  // The resource still lists two definitions, but b has no counted record, so only a's box
  // remains.
  EXPECT_EQ(Box(box), (std::array<float, 6>{-1, -2, -3, 0, 0, 0}));

  Answerer selected = Make("selected", {7, 7, 7, 8, 8, 8}, 0.0f);
  Select(selected.object);
  // Earlier calls stay in the log, so the check compares counts before and after.
  const size_t shape_calls = empty.box->calls().size();
  env.Call(kBounds, node, box);
  EXPECT_EQ(Box(box), (std::array<float, 6>{7, 7, 7, 8, 8, 8}));
  EXPECT_EQ(empty.box->calls().size(), shape_calls);
}

TEST_F(BoundsTest, WhoAnswersTheBaseOffset) {
  for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::world::title::kThirdUnitAxis + 4 * i, i == 2 ? 1.0f : 0.0f);
  g.At<SpatialNode>(node).local_matrix[14] = 10.0f;
  Answerer shape = Make("shape", kEmpty, 0.0f);
  g.At<SlottedNode>(node).shape = shape.object;

  g.At<SpatialNode>(node).linked_object = 0;
  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 0.0f);
  g.At<SpatialNode>(node).linked_object = linked;

  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 0.0f);  // shape says 0, no records
  Answerer a = Make("a", kEmpty, 0.0f, 3.0f), b = Make("b", kEmpty, 0.0f, -2.5f);
  Records({a.object, b.object});
  // The lowest extent counts: 10 - (-2.5) = 12.5, whereas a's extent of 3 would give 7.
  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 12.5f);
  EXPECT_EQ(g.Read<float>(b.extent->calls().back().r[1] + 8), 1.0f);  // the direction copy
  EXPECT_EQ(b.extent->calls().back().r[2] + 64, b.extent->calls().back().r[1]);

  Answerer answers = Make("answering shape", kEmpty, 4.0f);
  g.At<SlottedNode>(node).shape = answers.object;
  // A nonzero offset from the shape ends the search, although the records would still give 12.5.
  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 4.0f);

  Answerer selected = Make("selected", kEmpty, 6.0f);
  Select(selected.object);
  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 4.0f);  // its byte +19 is clear
  // A selected object's offset is used only when this byte is set; until then the shape's 4
  // stands.
  g.Write<u8>(selected.object + 19, 1);
  EXPECT_EQ(env.Call<float>(kBaseOffset, node), 6.0f);
}

}  // namespace
}  // namespace corvale::guest::render
