// The template attachment's rebuild: the extent limits, a node of the live
// template kept as it is, a new template rebinding the slot, the pending ring
// left, the settings and matrix pushed into the node, the naming after the
// template and the enabling.
#include <bit>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world_loads.h"
#include "guest/core/routines.h"

namespace corvale::guest::world {
namespace {

constexpr u32 kRingHead = 0x8244DE98;
constexpr u32 kContext = 0xC0C0;

// The routines and virtual slots the rebuild calls are replaced by fakes, so a test sees which
// were called and with what. Attachments and nodes are raw guest blocks with just the fields the
// rebuild needs, and each test changes a few of them before its call.
class RebuildTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x820046E4, 2.0f);  // largest ratio
    env.PutTitle<float>(0x82002404, 0.5f);  // factor on the larger extent
    flag_mode = &env.FakeAt(0x820D62E0, "flag mode");
    moved = &env.FakeAt(0x820B52E0, "moved");
    local_matrix = &env.FakeAt(0x820B5358, "local matrix");
    rebind = &env.FakeAt(0x820AA1C0, "rebind").Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r6.u32, c.r5.u32 != 0 ? new_node : 0);
    });
    env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Returns(env.AddText("Lantern"));
    enable = &env.FakeAt(0x820D8420, "enable");
    object_mark = &env.AddFake("object mark");
    object_table = env.Alloc(4 * 64);
    // All slots of the attachment's table lead to one fake, so a virtual call on the attachment is
    // counted whichever slot it uses.
    for (u32 i = 0; i < 64; ++i) g.Write<u32>(object_table + 4 * i, object_mark->address());
    for (u32 slot : {13u, 26u, 35u, 49u}) node_slots.push_back(&env.AddFake("node slot " + std::to_string(slot)));
    node_table = env.Alloc(4 * 64);
    // Slots outside the four under test share one fake, so calling one of them still reaches a
    // function.
    const u32 other_slot = env.AddFake("other node slot").address();
    for (u32 i = 0; i < 64; ++i) g.Write<u32>(node_table + 4 * i, other_slot);
    g.Write<u32>(node_table + 4 * 13, node_slots[0]->address());
    g.Write<u32>(node_table + 4 * 26, node_slots[1]->address());
    g.Write<u32>(node_table + 4 * 35, node_slots[2]->address());
    g.Write<u32>(node_table + 4 * 49, node_slots[3]->address());
    // The record is copied while the call is running, because the guest memory behind the pointer
    // may be reused once the rebuild goes on.
    node_slots[3]->Does([this](PPCContext& c, u8*) {
      settings.clear();
      for (u32 i = 0; i < 68; ++i) settings.push_back(g.Read<u8>(c.r4.u32 + i));
    });
    node_slots[2]->Does([this](PPCContext& c, u8*) { matrix_row3 = g.Read<u32>(c.r4.u32 + 48); });
    // Only handle 0x00040008 is registered in this fixture; a different nonzero handle, such as
    // 0x00050008, stands for a dead template.
    template_object = objects.Object(0x00040008);
    new_node = Node(0);
  }
  // The word at +240 is the template the node was made from, which the rebuild compares with the
  // live one. The matrix words at +128 count up from 0x1000, so a copied word shows its place, and
  // the byte at +545 starts nonzero to make its clearing visible.
  u32 Node(u32 recorded_template) {
    const u32 node = env.Alloc(560);
    g.Write<u32>(node, node_table);
    g.Write<u32>(node + 240, recorded_template);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(node + 128 + 4 * i, 0x1000 + i);
    g.Write<u8>(node + 545, 0x45);
    return node;
  }
  // Each settings word holds its own offset, so a value in the node's record tells which field it
  // came from: 0x3F000000 + 92 can only be the word at +92. The extents are then set to 1 and 1,
  // which the ratio limit leaves alone.
  u32 Attachment(u32 template_handle, u32 node) {
    const u32 object = env.Alloc(200);
    g.Write<u32>(object, object_table);
    g.Write<u32>(object + 88, template_handle);
    g.Write<u32>(object + 172, node);
    for (u32 at = 92; at < 168; at += 4) g.Write<u32>(object + at, 0x3F000000 + at);  // settings words
    g.Write<float>(object + 120, 1.0f);
    g.Write<float>(object + 124, 1.0f);
    g.Write<u8>(object + 132, 0xB0);
    g.Write<u8>(object + 154, 0xB3);
    // A nonzero name length keeps the naming step out of the tests that are not about it.
    g.Write<u16>(object + 44, 3);  // named
    return object;
  }

  testing::WorldObjects objects{env};
  guest::testing::FakeFunction *flag_mode, *moved, *local_matrix, *rebind, *enable, *object_mark;
  std::vector<guest::testing::FakeFunction*> node_slots;  // 13, 26, 35, 49
  u32 object_table = 0, node_table = 0, template_object = 0, new_node = 0;
  std::vector<u8> settings;
  u32 matrix_row3 = 0;
};

TEST_F(RebuildTest, TheExtentsRatioIsLimitedOnTheSmallerSide) {
  struct Case {
    float a, b, limited_a, limited_b;
  };
  // The smaller extent is raised to half the larger: for 4 and 1 it becomes 4 * 0.5 = 2, and for 0
  // and 3 it becomes 1.5. A ratio of exactly 2 is left as it is, and two zeros stay zero.
  const Case cases[] = {{4, 1, 4, 2}, {1, 1, 1, 1}, {0, 3, 1.5f, 3}, {1, 4, 2, 4}, {3, 0, 3, 1.5f}, {0, 0, 0, 0},
                        {2, 1, 2, 1}};
  for (const Case& c : cases) {
    const u32 object = Attachment(0, 0);
    g.Write<float>(object + 120, c.a);
    g.Write<float>(object + 124, c.b);
    TemplateAttachmentRebuild(g, object, kContext);
    EXPECT_EQ(g.Read<float>(object + 120), c.limited_a) << c.a << " " << c.b;
    EXPECT_EQ(g.Read<float>(object + 124), c.limited_b) << c.a << " " << c.b;
  }
}

TEST_F(RebuildTest, ANodeOfTheLiveTemplateIsKeptAndGetsTheSettingsAndMatrix) {
  // The node records the object that the attachment's handle resolves to, which is the condition
  // for keeping it.
  const u32 node = Node(template_object);
  g.Write<u16>(node + 200, 0x0004);
  const u32 object = Attachment(0x00040008, node);
  g.Write<float>(object + 120, 4.0f);
  // A ring of one links to itself both ways and is its own head. It has to stay like this, since
  // only the rebinding path takes the attachment out.
  g.Write<u32>(object + 176, object);
  g.Write<u32>(object + 180, object);
  g.Write<u32>(kRingHead, object);
  TemplateAttachmentRebuild(g, object, kContext);
  EXPECT_TRUE(rebind->calls().empty());
  EXPECT_TRUE(moved->calls().empty());
  EXPECT_EQ(g.Read<u32>(kRingHead), object);
  EXPECT_EQ(g.Read<u32>(object + 176), object);
  ASSERT_EQ(flag_mode->calls().size(), 1u);
  EXPECT_EQ(flag_mode->calls()[0].r[0], node);
  EXPECT_EQ(flag_mode->calls()[0].r[1], 0x00040008u);
  EXPECT_EQ(flag_mode->calls()[0].r[2], 1u);
  EXPECT_EQ(node_slots[1]->calls().size(), 1u) << "a stale local matrix is recomputed first";
  EXPECT_EQ(g.Read<u32>(object + 172), node);
  EXPECT_EQ(g.Read<u8>(node + 545), 0);
  // The settings record, field by field.
  ASSERT_EQ(settings.size(), 68u);
  // Guest words are big-endian, so the first byte captured is the highest.
  auto word = [&](u32 at) { return u32{settings[at]} << 24 | u32{settings[at + 1]} << 16 | settings[at + 2] << 8 | settings[at + 3]; };
  EXPECT_EQ(word(0), 0x3F000000u + 92);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(word(4 + 4 * i), 0x3F000000u + 96 + 4 * i);
  EXPECT_EQ(word(28), std::bit_cast<u32>(4.0f));
  EXPECT_EQ(word(32), std::bit_cast<u32>(2.0f)) << "the limited extent";
  // From here the record no longer follows the attachment's order: +160 and +164 come before the
  // two single bytes, and the three words from +136 are last.
  EXPECT_EQ(word(36), 0x3F000000u + 128);
  EXPECT_EQ(word(40), 0x3F000000u + 160);
  EXPECT_EQ(word(44), 0x3F000000u + 164);
  EXPECT_EQ(settings[48], 0xB0);
  EXPECT_EQ(settings[49], 0xB3);
  EXPECT_EQ(word(52), 0x3F000000u + 156);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(word(56 + 4 * i), 0x3F000000u + 136 + 4 * i);
  // The node's own local matrix goes back to it.
  ASSERT_EQ(local_matrix->calls().size(), 1u);
  EXPECT_EQ(local_matrix->calls()[0].r[0], node);
  // The node's matrix starts at 0x1000, and the word at +48 is its thirteenth, hence 0x1000 + 12.
  // Both calls must get the same matrix address.
  EXPECT_EQ(matrix_row3, 0x100Cu);
  EXPECT_EQ(node_slots[2]->calls()[0].r[1], local_matrix->calls()[0].r[1]);
}

TEST_F(RebuildTest, ANewTemplateRebindsTheSlotAndTheOnlyRingMemberLeavesTheRing) {
  // 0x7777 differs from the live template's object, so the old node cannot be kept.
  const u32 node = Node(0x7777);
  const u32 object = Attachment(0x00040008, node);
  g.Write<u32>(object + 176, object);
  g.Write<u32>(object + 180, object);
  g.Write<u32>(kRingHead, object);
  TemplateAttachmentRebuild(g, object, kContext);
  ASSERT_EQ(node_slots[0]->calls().size(), 1u);
  EXPECT_EQ(node_slots[0]->calls()[0].r[1], 0u);
  EXPECT_EQ(node_slots[0]->calls()[0].r[2], 3u);
  ASSERT_EQ(moved->calls().size(), 1u);
  EXPECT_EQ(moved->calls()[0].r[0], node);
  // With no other member left the head becomes zero, and so do the attachment's own links, which
  // would otherwise still point to itself.
  EXPECT_EQ(g.Read<u32>(kRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(object + 176), 0u);
  EXPECT_EQ(g.Read<u32>(object + 180), 0u);
  ASSERT_EQ(rebind->calls().size(), 1u);
  EXPECT_EQ(rebind->calls()[0].r[0], kContext);
  EXPECT_EQ(rebind->calls()[0].r[1], object);
  EXPECT_EQ(rebind->calls()[0].r[2], template_object);
  EXPECT_EQ(rebind->calls()[0].r[3], object + 172);
  EXPECT_EQ(g.Read<u32>(object + 172), new_node);
  EXPECT_EQ(node_slots[3]->calls().back().r[0], new_node) << "the settings go to the new node";
}

TEST_F(RebuildTest, LeavingARingOfThreeKeepsTheOthersLinked) {
  const u32 object = Attachment(0x00040008, Node(0x7777));
  // +176 is the previous link and +180 the next. The order is before, object, after, and the head
  // is the one leaving, so it has to move on to after.
  const u32 before = env.Alloc(200), after = env.Alloc(200);
  g.Write<u32>(before + 180, object), g.Write<u32>(object + 176, before);
  g.Write<u32>(object + 180, after), g.Write<u32>(after + 176, object);
  g.Write<u32>(after + 180, before), g.Write<u32>(before + 176, after);
  g.Write<u32>(kRingHead, object);
  TemplateAttachmentRebuild(g, object, kContext);
  EXPECT_EQ(g.Read<u32>(kRingHead), after);
  EXPECT_EQ(g.Read<u32>(before + 180), after);
  EXPECT_EQ(g.Read<u32>(after + 176), before);
  EXPECT_EQ(g.Read<u32>(object + 176), 0u);
}

TEST_F(RebuildTest, ADeadTemplateReleasesTheNodeAndNamesNothing) {
  // The node's recorded template is zero, the same as a failed lookup gives. That must not count
  // as a match: the rebind still runs with a null template and empties the slot.
  const u32 node = Node(0);
  const u32 object = Attachment(0x00050008, node);
  // The attachment is unnamed, so the length staying zero shows that a dead template gives no
  // name.
  g.Write<u16>(object + 44, 0);
  TemplateAttachmentRebuild(g, object, kContext);
  ASSERT_EQ(rebind->calls().size(), 1u);
  EXPECT_EQ(rebind->calls()[0].r[2], 0u);
  EXPECT_EQ(g.Read<u32>(object + 172), 0u);
  EXPECT_TRUE(node_slots[3]->calls().empty());
  EXPECT_TRUE(object_mark->calls().empty());
  EXPECT_EQ(g.Read<u16>(object + 44), 0);
}

TEST_F(RebuildTest, AnUnnamedAttachmentTakesItsTemplatesNameAndEnablesItsNode) {
  for (const u16 length : {u16{0}, u16{3}}) {
    // The node already belongs to the live template, so both rounds keep it and differ only in the
    // name length.
    const u32 object = Attachment(0x00040008, Node(template_object));
    g.Write<u16>(object + 44, length);
    g.Write<u8>(object + 192, 1);
    // Fakes keep their calls across both rounds, so the second one is measured against the count
    // taken here.
    const size_t marks = object_mark->calls().size();
    TemplateAttachmentRebuild(g, object, kContext);
    if (length == 0) {
      std::string name;
      // The name starts at +8 and the length lies at +44, which leaves 36 bytes. The bound stops
      // the loop there if no terminator is found.
      for (u32 i = 0; g.Read<u8>(object + 8 + i) != 0 && i < 36; ++i) name += static_cast<char>(g.Read<u8>(object + 8 + i));
      EXPECT_EQ(name, "Lantern");
      EXPECT_EQ(g.Read<u16>(object + 44), 7);
      EXPECT_EQ(object_mark->calls().size() - marks, 1u);
    } else {
      EXPECT_EQ(g.Read<u16>(object + 44), 3);
      EXPECT_EQ(object_mark->calls().size(), marks);
    }
    EXPECT_EQ(enable->calls().back().r[0], object);
    EXPECT_EQ(enable->calls().back().r[1], 1u);
  }
}

}  // namespace
}  // namespace corvale::guest::world
