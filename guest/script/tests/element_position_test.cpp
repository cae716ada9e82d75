// The element world position: the frame's argument point, the three classes
// of positioned objects and a world entity's sub-frames by name and number.
#include <cmath>
#include <limits>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kT140 = 0x1400, kT67 = 0x670, kT155 = 0x1550, kT142 = 0x1420;

class ElementPositionTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    env.FakeAt(AddressOf(sr::Class140GetType)).Returns(kT140);
    env.FakeAt(AddressOf(guest::input::routine::Class67GetType)).Returns(kT67);
    env.FakeAt(AddressOf(sr::Class155GetType)).Returns(kT155);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 8) == c.r4.u32 ? 1 : 0;
    });
    const u32 evaluate = env.AddFake("evaluate").Does([this](PPCContext& c, u8*) {
      const u32 element = c.r3.u32;
      c.r3.u64 = g.Read<u32>(element + 8);
      c.f[1] = g.Read<float>(element + 12);
    }).address();
    element_table = Table({{13, evaluate}});
    const u32 refresh = env.AddFake("refresh").Does([this](PPCContext&, u8*) { calls.push_back("refresh"); }).address();
    const u32 find = env.AddFake("find").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("find {}", g.Read<s16>(c.r4.u32 + 36)));
      c.r3.u64 = static_cast<u32>(found);
    }).address();
    const u32 matrix = env.AddFake("matrix").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, static_cast<float>(100 * c.r4.u32 + i));
    }).address();
    node_table = Table({{26, refresh}, {36, find}, {37, matrix}});
    ref = Zeroed(128);
    out = Zeroed(16);
    slot = Zeroed(8);
    index_slot = Zeroed(8);
    name = Zeroed(64);
  }
  // An element word whose evaluate answers `object` (and the float f).
  u32 Element(u32 object, float f = 0) {
    const u32 e = Zeroed(16);
    g.Write<u32>(e, element_table);
    g.Write<u32>(e + 8, object);
    g.Write<float>(e + 12, f);
    return e;
  }
  u32 Object(u32 type) {
    const u32 o = Zeroed(880);
    g.Write<u32>(o + 8, type);
    g.Write<u32>(o + 176, node_table);
    for (u32 i = 0; i < 4; ++i) {
      g.Write<float>(o + 144 + 4 * i, 67.0f);
      g.Write<float>(o + 304 + 4 * i, 155.0f);
      g.Write<float>(o + 352 + 4 * i, 3.0f + static_cast<float>(i));
    }
    return o;
  }
  u32 Position(u32 mode) { return flow::GetElementWorldPosition(g, ref, mode, slot, name, index_slot, out); }
  float Out(u32 i = 0) { return g.Read<float>(out + 4 * i); }

  u32 element_table = 0, node_table = 0, ref = 0, out = 0, slot = 0, index_slot = 0, name = 0;
  s32 found = 0;
};

TEST_F(ElementPositionTest, ModeOneTakesTheFramesArgumentPoint) {
  g.Write<float>(out, -1.0f);
  EXPECT_EQ(Position(1), 0u);  // no frame
  EXPECT_EQ(Out(), -1.0f);
  const u32 frame = Zeroed(64), argument = Zeroed(32), point = Zeroed(64);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  g.Write<u32>(frame + 12, argument);
  EXPECT_EQ(Position(1), 0u);  // no point
  g.Write<u32>(argument + 16, point);
  g.Write<float>(point + 48, 9.5f);
  EXPECT_EQ(Position(1), 1u);
  EXPECT_EQ(Out(), 9.5f);
  EXPECT_EQ(Position(2), 0u);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
}

TEST_F(ElementPositionTest, ModeZeroAnswersForTheThreePositionedClasses) {
  struct Case {
    const char* name;
    u32 type;
    bool busy;
    u32 want;
    float first;
  };
  const Case cases[] = {
      {"Class67", kT67, false, 1, 67.0f}, {"Class155", kT155, false, 1, 155.0f}, {"an entity's node", kT140, false, 1, 3.0f},
      {"another class", 0x999, false, 0, 0.0f}, {"a word at +64", kT67, true, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<float>(out, 0.0f);
    g.Write<u32>(ref + 64, c.busy ? 1 : 0);
    g.Write<u32>(slot, Element(Object(c.type)));
    EXPECT_EQ(Position(0), c.want);
    EXPECT_EQ(Out(), c.first);
  }
  g.Write<u32>(ref + 64, 0);
  for (const u32 word : {0u, 1u, Element(0)}) {
    g.Write<u32>(slot, word);
    EXPECT_EQ(Position(0), 0u);
  }
}

TEST_F(ElementPositionTest, AnEntitysSubFrameIsFoundByNameOrNumber) {
  // The name is formatted from the name record and the index slot into the
  // buffer the node is asked with (the format copies the record here).
  env.FakeAt(AddressOf(guest::script::ops::routine::FormatNameWithValue)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, ref);
    EXPECT_EQ(c.r4.u32, name);
    EXPECT_EQ(c.r5.u32, index_slot);
    calls.push_back("format");
    for (u32 i = 0; i < 40; i += 4) g.Write<u32>(c.r6.u32 + i, g.Read<u32>(c.r4.u32 + i));
  });
  const u32 entity = Object(kT140);
  g.Write<u32>(slot, Element(entity));
  // A node that asks for a refresh first.
  g.Write<u16>(entity + 176 + 200, 0x4);
  EXPECT_EQ(Position(0), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"refresh"}));
  struct Case {
    const char* name;
    bool named;
    s32 found;
    u32 number;
    u32 want;
    float first;
  };
  const Case cases[] = {
      {"a name found", true, 3, 0, 1, 312.0f},
      {"a name not found", true, -1, 0, 0, 0.0f},
      {"the number 2.9", false, 0, Element(0, 2.9f), 1, 212.0f},
      {"a negative number", false, 0, Element(0, -1.5f), 0, 0.0f},
      {"a NaN number", false, 0, Element(0, std::numeric_limits<float>::quiet_NaN()), 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<float>(out, 0.0f);
    g.Write<s16>(name + 36, c.named ? 4 : 0);
    found = c.found;
    g.Write<u32>(index_slot, c.number);
    EXPECT_EQ(Position(0), c.want);
    EXPECT_EQ(Out(), c.first);
    // The name the node is asked for is the formatted one (its length 4).
    const std::vector<std::string> want = c.named ? std::vector<std::string>{"format", "find 4"} : std::vector<std::string>{};
    EXPECT_EQ(calls, want);
  }
}

// The table-cell reference: the table by its reference words, the cell by
// the selector's value: its column the value's index among the table's word
// keys, its row the value's sub-key.
TEST_F(ElementPositionTest, ATableCellReferenceResolvesItsTableAndCell) {
  env.FakeAt(AddressOf(sr::Class142GetType)).Returns(kT142);
  const u32 table = Object(kT142), table_handle = 0x7777;
  env.FakeAt(AddressOf(sr::ResolveRefAsType)).Does([=, this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("resolve {} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
    c.r3.u64 = c.r3.u32 == 7 && c.r4.u32 == table_handle && c.r5.u32 == kT142 ? table : 0;
  });
  // The value's sub-key: the low 16 bits of its second word while its handle
  // resolves (the owner-chain test is the core's).
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset)).Does([this](PPCContext& c, u8*) {
    const u32 record = c.r3.u32;
    c.r3.u64 = core::ResolveHandle(g, g.Read<u32>(record)) != 0 ? u64{g.Read<u32>(record + 4) & 0xFFFF}
                                                                : static_cast<u64>(s64{-1});
  });
  std::pair<u32, u32> value;
  env.FakeAt(AddressOf(sr::ElementRefEvaluate)).Does([&, this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("evaluate +{}", c.r3.u32 - ref));
    g.Write<u32>(c.r4.u32, value.first);
    g.Write<u32>(c.r4.u32 + 4, value.second);
  });
  // Rows 0 and 1 of two and one cells; the last cell's object is gone.
  const u32 a = Object(kT67), b = Object(kT155), gone = Object(kT67);
  const u32 stale = Live(gone, 43);
  Live(Object(kT67), 43, 2);
  g.Write<u32>(table + 180, Counted({Counted({Live(a, 41), Live(b, 42)}), Counted({stale})}));
  // The table's members: the values' handles, in column order.
  const u32 first = Live(Object(kT67), 44), second = Live(Object(kT67), 45);
  g.Write<u32>(table + 172, Counted({first, second}));
  g.Write<u32>(ref + 32, 7);
  g.Write<u32>(ref + 36, table_handle);
  EXPECT_EQ(flow::TableCellRefResolveTable(g, ref), table);
  struct Case {
    const char* name;
    std::pair<u32, u32> value;
    u32 wanted, cell;
  };
  const Case cases[] = {
      {"row 0, column 0", {first, 0}, kT67, a},
      {"row 0, column 1", {second, 0x70000}, kT155, b},
      {"a cell of another kind", {second, 0}, kT67, 0},
      {"row 1, column 0: a gone object", {first, 1}, kT67, 0},
      {"row 1, column 1: no cell", {second, 1}, kT67, 0},
      {"a value that is no member", {Live(Object(kT67), 46), 0}, kT67, 0},
      {"a value whose object is gone", {first + 0x20000, 0}, kT67, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    value = c.value;
    calls.clear();
    EXPECT_EQ(flow::TableCellRefResolveCell(g, ref, 5, c.wanted), c.cell);
    EXPECT_EQ(calls, (std::vector<std::string>{"resolve 7 7777 1420", "evaluate +8"}));
  }
  // A reference that names no table: nothing is evaluated.
  g.Write<u32>(ref + 36, table_handle + 1);
  calls.clear();
  EXPECT_EQ(flow::TableCellRefResolveTable(g, ref), 0u);
  EXPECT_EQ(flow::TableCellRefResolveCell(g, ref, 5, kT67), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"resolve 7 7778 1420", "resolve 7 7778 1420"}));
}

}  // namespace
}  // namespace corvale::guest::script::testing
