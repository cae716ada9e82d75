// Sized forms of the world's loadable classes read nothing: they align the
// stream and visit their handle members in their classes' orders. And the
// template attachment's Load with an attached node, live or dead template.
#include <algorithm>
#include <functional>

#include "guest/world/tests/load_fixture.h"
#include "guest/world/world_loads.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {
namespace {

using testing::ChunkLoadTest;
using testing::Writer;

struct SizedCase {
  const char* name;
  std::function<void(Guest&, u32, u32)> sized;
  std::vector<u32> handles;  // offsets, in visit order
};

std::function<void(Guest&, u32, u32)> At(u32 address) {
  return [address](Guest& g, u32 o, u32 h) { g.CallAt(address, o, h); };
}

class SizedFormsTest : public ChunkLoadTest {};

TEST_F(SizedFormsTest, OnlyTheAlignmentAndTheHandleVisitsInTheClassOrder) {
  const SizedCase cases[] = {
      {"Class76", At(0x820BEB68), {}},
      {"Class76090933", At(0x820FC4A0), {}},
      {"Class467", At(0x820FE938), {92}},
      {"PackedArrayObject", At(0x820FB8D8), {}},
      {"ParamObjectA", At(0x82102050), {152, 160, 180, 248, 260, 284, 300, 316, 344, 324, 336,
                                         372, 392, 420, 436, 468, 484, 500, 508, 520, 528}},
      {"ParamObjectB", At(0x821046D0), {88, 140}},
      {"ParamObjectC", At(0x82102E00), {124}},
      {"Class53", Class53LoadSized, {92}},
      {"Class73CEB6A4", Class73CEB6A4LoadSized, {128}},
      {"FourHandleObject", FourHandleObjectLoadSized, {88, 92, 100, 96}},
      {"TemplateAttachment", TemplateAttachmentLoadSized, {88, 136, 140, 144}},
  };
  for (const SizedCase& c : cases) {
    const u32 handle = OpenUnaligned(16);
    const u32 object = Object(540);
    g.Write<u32>(object + 172, 0);  // the attachment's node slot: empty
    g.Write<u32>(object + 120, 0);  // ParamObjectD's array: none
    handle_visits.clear();
    c.sized(g, object, handle);
    std::vector<u32> expected;
    for (const u32 at : c.handles) expected.push_back(object + at);
    EXPECT_EQ(handle_visits, expected) << c.name;
    EXPECT_EQ(Tell(handle), 16u) << c.name << ": aligned, nothing read";
    Close(handle);
  }
}

// The D class hands its counted array to the two-value trace; the packed
// array class passes a length of 0 for its u16 array when its flag is clear.
TEST_F(SizedFormsTest, ArrayMembersGoToTheirTraces) {
  auto& two_values = env.FakeAt(0x8216FD88, "trace two values");
  const u32 object = Object(160);
  Writer w;
  w.Header();
  const u32 handle = Open(w);
  env.Call(0x82103828u, object, handle);
  ASSERT_EQ(two_values.calls().size(), 1u);
  EXPECT_EQ(two_values.calls()[0].r[0], object + 120);

  std::vector<std::pair<u32, u32>> traced;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { traced.emplace_back(c.r3.u32, c.r4.u32); });
  g.Write<u16>(object + 96, 9);
  g.Write<u8>(object + 103, 0);
  g.Write<u32>(object + 140, 0x4140);
  env.Call(0x820FB8D8u, object, handle);
  EXPECT_NE(std::find(traced.begin(), traced.end(), std::pair<u32, u32>{0, 0x4140}), traced.end());
  traced.clear();
  g.Write<u8>(object + 103, 1);
  env.Call(0x820FB8D8u, object, handle);
  EXPECT_NE(std::find(traced.begin(), traced.end(), std::pair<u32, u32>{18, 0x4140}), traced.end());
  Close(handle);
}

TEST_F(SizedFormsTest, TheAttachmentTracesItsNodeLast) {
  auto& polymorphic = env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject), "node");
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    handle_visits.push_back(c.r3.u32);
    EXPECT_TRUE(polymorphic.calls().empty()) << "handles before the node";
  });
  const u32 object = Object(200);
  g.Write<u32>(object + 172, 0x4444);
  Writer w;
  w.Header();
  const u32 handle = Open(w);
  TemplateAttachmentLoadSized(g, object, handle);
  ASSERT_EQ(polymorphic.calls().size(), 1u);
  EXPECT_EQ(polymorphic.calls()[0].r[1], 0x4444u);
  EXPECT_EQ(handle_visits.size(), 4u);
  Close(handle);
}

// ---------------------------------------------------------------------------
// The attachment's node on Load: its chunk follows the node's type word and
// is read only when the template is live; a dead template leaves the stream
// in step all the same.
class AttachmentLoadTest : public ChunkLoadTest {
 protected:
  void SetUp() override {
    ChunkLoadTest::SetUp();
    node_load = &env.AddFake("node load");
    node_table = env.Alloc(4 * 64);
    for (u32 i = 0; i < 64; ++i) g.Write<u32>(node_table + 4 * i, node_load->address());
    node = env.Alloc(600);
    g.Write<u32>(node, node_table);
    // The typed-object loader: reads the type word and puts the node in the slot.
    env.FakeAt(AddressOf(guest::core::routine::CreateObjectFromStream)).Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      GuestFrame frame(gg, 16);
      gg.Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, frame.Locals());
      gg.Write<u32>(c.r6.u32, node);
    });
  }
  // A version-11 chunk whose template word is `template_handle` and whose
  // node chunk (version 3, three words) follows the type word.
  Writer Chunk(u32 template_handle) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(11);
    w.Word(template_handle);
    w.Word(0x148), w.Byte(1), w.Byte(1), w.Word(0x156);
    for (u32 i = 0; i < 10; ++i) w.Word(0x92 + i);
    w.Byte(1);
    w.Word(0), w.Word(0), w.Word(0);
    w.Byte(1);
    w.Word(0x160), w.Word(0x164);
    w.Word(0x1D);  // the node's type
    const size_t node_end = w.Begin(3);
    w.Word(1), w.Word(2), w.Word(3);
    w.End(node_end);
    w.End(end);
    return w;
  }

  guest::testing::FakeFunction* node_load = nullptr;
  u32 node_table = 0;
  u32 node = 0;
};

TEST_F(AttachmentLoadTest, ALiveTemplateLoadsTheNodeAndADeadOneLeavesTheStreamInStep) {
  auto& flag_mode = env.FakeAt(0x820D62E0, "apply flag mode");
  const u32 live = Object(112);
  g.Write<u32>(live + 68, 0x00030005);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, live);
  for (const bool template_live : {true, false}) {
    const u32 template_handle = template_live ? 0x00030005u : 0x00030006u;
    Writer w = Chunk(template_handle);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    const u32 handle = Open(w);
    const u32 object = Object(200);
    g.Write<u32>(object + 172, 0);
    const size_t loads = node_load->calls().size();
    EXPECT_EQ(TemplateAttachmentLoad(g, object, handle, 0xC0C0), 1u);
    EXPECT_EQ(Tell(handle), after) << template_live;
    EXPECT_EQ(g.Read<u32>(object + 172), node);
    EXPECT_EQ(g.Read<u32>(object + 164), 0x164u);
    ASSERT_EQ(node_load->calls().size() - loads, template_live ? 1u : 0u);
    if (template_live) {
      EXPECT_EQ(node_load->calls().back().r[0], node);
      EXPECT_EQ(node_load->calls().back().r[1], handle);
      EXPECT_EQ(node_load->calls().back().r[2], 0xC0C0u);
      ASSERT_EQ(flag_mode.calls().size(), 1u);
      EXPECT_EQ(flag_mode.calls()[0].r[1], template_handle);
      EXPECT_EQ(flag_mode.calls()[0].r[2], 0u);
    }
    EXPECT_EQ(slot6->calls().back().r[0], object);
    EXPECT_EQ(slot6->calls().back().r[2], 0u);
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::world
