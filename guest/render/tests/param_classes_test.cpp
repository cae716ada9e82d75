// The small parameter classes: constructors against their defaults (title
// data set by the test), copies field by field with the bytes between the
// fields kept, the accessors, Class763's slot query and its two Loads over
// archives that the test writes, and Class32's type virtuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {
namespace {

using core::testing::Writer;

constexpr u32 kClass763Construct = 0x820D2E00, kClass763Sized = 0x820D2E48, kClass763Load = 0x820D2EA8;
constexpr u32 kIsSlotOccupied = 0x820D2F38;
constexpr u32 kUntouched = 0xEEEEEEEE;

struct Default {
  u32 offset, width, value;
};

class ParamClassesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    const std::pair<u32, u32> title[] = {{0x82000A10, 0x3F800000}, {0x82000A0C, 0x00000A0C}, {0x82002134, 0x00002134},
                                         {0x82001A38, 0x00001A38}, {0x82002948, 0x00002948}, {0x82002944, 0x00002944},
                                         {0x82001C24, 0x00001C24}, {0x82001C9C, 0x00001C9C}, {0x82003A84, 0x00003A84},
                                         {0x820025D4, 0x000025D4}, {0x820046E8, 0x000046E8}, {0x820046E4, 0x000046E4},
                                         {0x820046E0, 0x000046E0}, {0x82000A08, 0x00000A08}, {0x8200275C, 0x0000275C},
                                         {0x82002404, 0x00002404}, {0x82004444, 0x00004444}};
    for (const auto& [at, value] : title) env.PutTitle<u32>(at, value);
    env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom)).Does([this](PPCContext& c, u8*) {
      copies.push_back({c.r3.u32, c.r4.u32});
    });
  }
  u32 Object(u32 size, u32 fill = kUntouched) {
    const u32 object = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(object + i, fill);
    return object;
  }
  void ExpectDefaults(u32 object, const std::vector<Default>& defaults, const char* name) {
    for (const Default& d : defaults) {
      const u32 got = d.width == 1 ? g.Read<u8>(object + d.offset) : g.Read<u32>(object + d.offset);
      EXPECT_EQ(got, d.value) << name << " +" << d.offset;
    }
  }
  // A kernel for the managed-object base and the archives.
  core::testing::ArchiveFiles files{env, "param-classes"};
  std::vector<std::pair<u32, u32>> copies;
  u32 last = 0;
};

TEST_F(ParamClassesTest, ConstructorsStoreTheirTablesAndDefaults) {
  struct Case {
    const char* name;
    u32 routine, size, vtable;
    std::vector<Default> defaults;
  };
  const Case cases[] = {
      {"Class76090933", 0x820D30F0, 108, 0x82004250,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0x3F800000}, {100, 4, 0x3F800000}, {104, 4, 0x3F800000}}},
      {"Class4240F7C5", 0x820D32F8, 120, 0x820042B8,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 128}, {104, 1, 0}, {105, 1, 0xEE},
        {108, 4, 0x1A38}, {112, 4, 0x2948}, {116, 4, 0x2944}}},
      {"Class467", 0x820D6538, 144, 0x82004398,
       {{88, 4, 0x1C24}, {92, 4, 0}, {96, 4, 10}, {100, 4, 0x1C9C}, {104, 1, 1}, {105, 1, 0xEE}, {108, 4, 0x3F800000},
        {112, 4, 0x3F800000}, {116, 4, 0x3F800000}, {120, 4, 0xA0C}, {124, 4, 0xA0C}, {128, 4, 0}, {132, 1, 0},
        {133, 1, 0xEE}, {136, 4, 0xA0C}, {140, 4, 1}}},
      {"Class631", 0x820DBE48, 128, 0x82004580,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 128}, {104, 1, 0}, {108, 4, 0x1A38},
        {112, 4, 0x2948}, {116, 4, 0x2944}, {120, 1, 0}, {121, 1, 0xEE}, {124, 4, 0}}},
      {"Class73CEB6A4", 0x820DC500, 132, 0x820045E8,
       {{88, 4, 0x2134}, {92, 4, 0xFFFFFFFF}, {96, 4, 0}, {100, 4, 0}, {104, 4, 128}, {108, 4, 128}, {112, 1, 0},
        {113, 1, 0}, {114, 1, 0xEE}, {116, 4, 0x1A38}, {120, 4, 0x2948}, {124, 4, 0x2944}, {128, 4, 0}}},
      {"Class794", 0x820DD380, 144, 0x820029C0,
       {{88, 4, 0}, {92, 4, 0xFF333333}, {96, 4, 0xFF333333}, {100, 4, 0xFF000000}, {104, 4, 0}, {108, 4, 0x25D4},
        {112, 4, 0x46E8}, {116, 4, 0x3F800000}, {120, 4, 0x0FFFF0D0}, {124, 1, 0}, {125, 1, 0xEE}, {128, 4, 0x46E4},
        {132, 4, 0x46E0}, {136, 4, 0xFFFFFFFF}, {140, 4, 0}}},
      {"Class74", 0x820DD490, 144, 0x820046F0,
       {{88, 4, kUntouched}, {96, 4, kUntouched}, {104, 4, kUntouched}, {112, 4, 0}, {116, 4, 0}, {120, 4, 0},
        {124, 4, 0}, {128, 4, 0}}},
      {"Class636", 0x820D80E0, 196, 0x82004448,
       {{88, 4, 0}, {92, 4, 0xFFFFFFFF}, {96, 4, 0x3F800000}, {100, 4, 0x275C}, {104, 4, 0x2404}, {108, 4, 0x3F800000},
        {112, 4, 0x275C}, {116, 4, 0x2404}, {120, 4, 0xA08}, {124, 4, 0xA08}, {128, 4, 0x4444}, {132, 1, 0},
        {133, 1, 0xEE}, {136, 4, 0}, {140, 4, 0}, {144, 4, 0}, {148, 4, 0}, {152, 1, 1}, {153, 1, 0}, {154, 1, 1},
        {155, 1, 0xEE}, {156, 4, 0}, {160, 4, 0x3F800000}, {164, 4, 0x3F800000}, {168, 4, 0}, {172, 4, 0},
        {176, 4, 0}, {180, 4, 0}, {184, 4, 0xA0C}, {188, 4, 0x3F800000}, {192, 1, 0}, {193, 1, 0xEE}}},
      {"Class53", 0x820D6C48, 124, 0x820043E8,
       {{88, 4, 0x1C24}, {92, 4, 0}, {96, 4, 0}, {100, 4, 8}, {104, 4, 3}, {108, 4, 0x1C9C}, {112, 4, 0x3A84},
        {116, 1, 1}, {117, 1, 0xEE}, {120, 4, 0}}},
  };
  for (const Case& c : cases) {
    const u32 object = Object(c.size);
    EXPECT_EQ(env.Call<u32>(c.routine, object, 0x44), object) << c.name;
    EXPECT_EQ(g.Read<u32>(object), c.vtable) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 4), 0x44u) << c.name;
    ExpectDefaults(object, c.defaults, c.name);
  }
  const u32 table = Object(96);
  EXPECT_EQ(env.Call<u32>(kClass763Construct, table, 0x44), table);
  ExpectDefaults(table, {{0, 4, 0x82004208}, {88, 4, 0}, {92, 4, table}}, "Class763");
  // A fresh Class4240F7C5 through its accessors.
  const u32 settings = Object(120);
  env.Call(0x820D32F8, settings, 0);
  EXPECT_EQ(env.Call<u32>(0x820D3370, settings), 0u);
  EXPECT_EQ(env.Call<u32>(0x820D3378, settings), 128u);
  EXPECT_EQ(env.Call<u32>(0x820D3380, settings), 0u);
  // A fresh Class73CEB6A4 through its per-set accessors, then set 1 alone.
  const u32 sets = Object(132);
  env.Call(0x820DC500, sets, 0);
  for (const u32 set : {0u, 1u}) {
    EXPECT_EQ(env.Call<u32>(0x820DC588, sets, set), 0u);
    EXPECT_EQ(env.Call<u32>(0x820DC598, sets, set), 128u);
    EXPECT_EQ(env.Call<u32>(0x820DC5A8, sets, set), 0u);
  }
  g.Write<u32>(sets + 100, 7);
  g.Write<u32>(sets + 108, 9);
  g.Write<u8>(sets + 113, 0xFF);
  EXPECT_EQ(env.Call<u32>(0x820DC588, sets, 1), 7u);
  EXPECT_EQ(env.Call<u32>(0x820DC598, sets, 1), 9u);
  EXPECT_EQ(env.Call<u32>(0x820DC5A8, sets, 1), 0xFFu);
}

TEST_F(ParamClassesTest, CopiesTakeEachListedFieldAndKeepTheBytesBetween) {
  struct Case {
    const char* name;
    u32 routine, size;
    std::vector<u32> kept;  // bytes of the destination the copy leaves alone
  };
  const Case cases[] = {
      {"Class76090933", 0x820D3158, 108, {}},
      {"Class4240F7C5", 0x820D33A8, 120, {105, 106, 107}},
      {"Class467", 0x820D65D8, 144, {105, 106, 107, 133, 134, 135}},
      {"Class53", 0x820D6CD0, 124, {117, 118, 119}},
      {"Class631", 0x820DBEC8, 128, {105, 106, 107, 121, 122, 123}},
      {"Class73CEB6A4", 0x820DC5D8, 132, {114, 115}},
  };
  for (const Case& c : cases) {
    const u32 d = Object(c.size, 0xDDDDDDDD), s = Object(c.size);
    for (u32 i = 88; i < c.size; ++i) g.Write<u8>(s + i, static_cast<u8>(i));
    copies.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, d, s), d) << c.name;
    EXPECT_EQ(copies, (std::vector<std::pair<u32, u32>>{{d, s}})) << c.name << ": the managed-object part first";
    for (u32 i = 88; i < c.size; ++i) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      EXPECT_EQ(g.Read<u8>(d + i), kept ? 0xDDu : static_cast<u8>(i)) << c.name << " +" << i;
    }
    for (u32 i = 0; i < 88; ++i) ASSERT_EQ(g.Read<u8>(d + i), 0xDDu) << c.name << " +" << i;
  }
}

TEST_F(ParamClassesTest, ThreeFloatAccessors) {
  const u32 object = Object(120), out = Object(16);
  g.Write<u32>(object + 108, 0x11);
  g.Write<u32>(object + 112, 0x22);
  g.Write<u32>(object + 116, 0x33);
  env.Call(0x820D3388, object, 0, out, out + 4, out + 8);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)}),
            (std::vector<u32>{0x11, 0x22, 0x33, kUntouched}));
  const u32 sets = Object(132);
  g.Write<u32>(sets + 116, 0x44);
  g.Write<u32>(sets + 120, 0x55);
  g.Write<u32>(sets + 124, 0x66);
  env.Call(0x820DC5B8, sets, 0, out, out + 4, out + 8);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8)}),
            (std::vector<u32>{0x44, 0x55, 0x66}));
  // Class76090933's answers the title's 0.0 whatever it holds.
  env.Call(0x820D3140, object, 0, out, out + 4, out + 8);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)}),
            (std::vector<u32>{0xA0C, 0xA0C, 0xA0C, kUntouched}));
}

TEST_F(ParamClassesTest, SlotQueryMatchesTheIdAndStaysInsideTheTable) {
  const u32 object = Object(96);
  // Four slots: 0 and 2 hold elements, 1 and 3 are empty; then a guard element.
  const u32 data = env.Alloc(4 + 4 * 5) + 4;
  const u32 id = 0x00070002;
  const u32 a = Object(64), b = Object(64), guard = Object(64);
  g.Write<u32>(a + 60, 0x00070000);
  g.Write<u32>(b + 60, id);
  const u32 slots[] = {a, 0, b, 0, guard};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(data + 4 * i, slots[i]);
  struct Case {
    const char* name;
    u32 count_word, id;
    s32 delta;
    u32 result;
  };
  for (const Case c : {Case{"id 0", 4, 0, 0, 0}, Case{"delta 0", 4, id, 0, 1}, Case{"to slot 0", 4, id, -2, 1},
                       Case{"to an empty slot", 4, id, -1, 0}, Case{"below slot 0", 4, id, -3, 0},
                       Case{"past the count", 4, id, 2, 0}, Case{"upper half differs", 4, 0x00080002, 0, 0},
                       Case{"empty slot i", 4, 0x00070001, 1, 0}, Case{"i past the count", 2, id, -2, 0},
                       Case{"flag bit 30 is not count", 0x40000004, id, 2, 0},
                       Case{"flag bits kept off the count", 0x40000003, id, -2, 1}}) {
    g.Write<u32>(data - 4, c.count_word);
    g.Write<u32>(object + 88, data);
    EXPECT_EQ(env.Call<u32>(kIsSlotOccupied, object, c.id, c.delta), c.result) << c.name;
  }
  g.Write<u32>(object + 88, 0);
  EXPECT_EQ(env.Call<u32>(kIsSlotOccupied, object, id, 0), 0u) << "no table";
}

TEST_F(ParamClassesTest, Class763LoadsItsTableOverTheContainerLevel) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  std::vector<u32> tables;
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    tables.push_back(c.r3.u32);
    const u32 member = c.r3.u32, word = env.Alloc(4);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
    guest.Write<u32>(member, guest.Read<u32>(word));
  });
  struct Case {
    u32 version, base, result;
  };
  unsigned n = 0;
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 0}, Case{1, 0, 0}}) {
    base = c.base;
    tables.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    w.Word(0x12345678);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "t" + std::to_string(n++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = Object(96);
    EXPECT_EQ(env.Call<u32>(kClass763Load, object, handle, 0), c.result) << c.version;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    EXPECT_EQ(tables, c.result ? std::vector<u32>{object + 88} : std::vector<u32>{});
    EXPECT_EQ(g.Read<u32>(object + 88), c.result ? 0x12345678u : kUntouched);
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
  // The sized form runs each element's sized form through the polymorphic
  // array and reads nothing itself.
  std::vector<u32> visited;
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    visited.push_back(c.r3.u32);
  });
  Writer w;
  w.Header();
  const u32 handle = files.OpenArchive(w.bytes, "sized.arc");
  const u32 object = Object(96);
  env.Call(kClass763Sized, object, handle);
  EXPECT_EQ(visited, std::vector<u32>{object + 88});
  EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
}

TEST_F(ParamClassesTest, Class74ReadsTheSameTwelveBytesInEveryVersion) {
  ASSERT_TRUE(files.ready());
  u32 base = 1;
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) { c.r3.u64 = base; });
  auto& slot6 = env.AddFake("after load");
  std::vector<std::vector<u32>> after;
  slot6.Does([&](PPCContext& c, u8*) { after.push_back({c.r3.u32, c.r4.u32, c.r5.u32}); });
  const u32 vtable = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(vtable + 4 * i, slot6.address());
  struct Case {
    u32 version, base, result;
  };
  unsigned n = 0;
  for (const Case c : {Case{1, 1, 1}, Case{6, 1, 1}, Case{0, 1, 0}, Case{7, 1, 0}, Case{3, 0, 0}}) {
    base = c.base;
    after.clear();
    Writer w;
    w.Header();
    const size_t e = w.Begin(c.version);
    for (u32 word : {0x11111111u, 0x22222222u, 0x33333333u}) w.Word(word);
    w.End(e);
    const u32 handle = files.OpenArchive(w.bytes, "c74-" + std::to_string(n++) + ".arc");
    const u32 object = Object(144);
    g.Write<u32>(object, vtable);
    EXPECT_EQ(env.Call<u32>(0x820DD550, object, handle, 0x0C0C), c.result) << c.version;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    const bool ok = c.result == 1;
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(object + 96), g.Read<u32>(object + 100), g.Read<u32>(object + 104),
                                g.Read<u32>(object + 108)}),
              (std::vector<u32>{ok ? 0x11111111u : kUntouched, ok ? 0x22222222u : kUntouched,
                                ok ? 0x33333333u : kUntouched, kUntouched}))
        << c.version;
    const std::vector<std::vector<u32>> expected =
        ok ? std::vector<std::vector<u32>>{{object, 0x0C0C, 0}} : std::vector<std::vector<u32>>{};
    EXPECT_EQ(after, expected) << c.version;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

TEST_F(ParamClassesTest, DeletingDestructorsResetTheTableAndFreeOnBitZero) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    calls.push_back("destroy " + std::to_string(c.r3.u32 == last));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
    calls.push_back("free " + std::to_string(c.r3.u32 == last));
  });
  for (const auto& [routine, vtable] : {std::pair<u32, u32>{0x820DD438, 0x820029C0}, {0x820D87D8, 0x82002800}}) {
    for (const u32 flags : {0u, 1u}) {
      calls.clear();
      last = Object(144);
      EXPECT_EQ(env.Call<u32>(routine, last, flags), last);
      EXPECT_EQ(g.Read<u32>(last), vtable);
      const std::vector<std::string> expected =
          flags ? std::vector<std::string>{"destroy 1", "free 1"} : std::vector<std::string>{"destroy 1"};
      EXPECT_EQ(calls, expected);
    }
  }
  // The two empty virtuals leave the registers as they were.
  for (const u32 routine : {0x820D45DCu, 0x820D46E0u}) {
    const u32 object = Object(16);
    EXPECT_EQ(env.Call<u32>(routine, object, 5, 6), object);
    EXPECT_EQ(g.Read<u32>(object + 4), kUntouched);
  }
}

TEST_F(ParamClassesTest, Class32VirtualsAnswerItsDescriptor) {
  const u32 type = env.Call<u32>(0x820B4BC8);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(env.Call<u32>(0x820D6688, 0), type);
  EXPECT_EQ(env.Call<u32>(0x820D6690, 0), g.Read<u32>(type + 20));
  EXPECT_EQ(env.Call<u32>(0x820D66B8, 0), g.Read<u32>(type + 24));
}

}  // namespace
}  // namespace corvale::guest::render
