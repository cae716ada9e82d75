// Batched object acquisition over fakes of the core's lookup and file
// routines: objects present are taken, missing ones come from their package
// or their own file (with the container arena in its locking mode only while
// a file loads), repeats resolve once and each request gets its own visit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"

namespace corvale::guest::script::managed {
namespace {

constexpr u32 kTypeA = 0xA0A0, kTypeB = 0xB0B0;

class ObjectBatchesTest : public script::testing::ManagedObjectsTest {
 protected:
  using Key = std::tuple<u32, u32, u32>;  // type, key words

  void SetUp() override {
    ManagedObjectsTest::SetUp();
    container = New(128);
    env.PutTitle<u32>(guest::core::title::kGlobalStateObject, container);
    arena = g.Read<u32>(heap + 40);
    const u32 visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("visit {:X} {:X} {} {} {} {}", c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32));
    }).address();
    vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 11, visit);

    env.FakeAt(AddressOf(guest::core::routine::FindRecordObject)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, container);
      EXPECT_EQ(c.r6.u32 & 0xFF, 1u) << "enclosing containers are searched";
      const auto it = present.find(KeyAt(c.r4.u32, c.r5.u32));
      c.r3.u64 = it != present.end() ? it->second : 0;
    });
    env.FakeAt(AddressOf(guest::core::routine::DescribeTypedId)).Does([this](PPCContext& c, u8*) {
      WriteText(c.r5.u32, fmt::format("package-{:X}-{:X}", c.r3.u32, g.Read<u32>(c.r4.u32)));
    });
    env.FakeAt(AddressOf(guest::core::routine::LoadObjectRecordFile)).Does([this](PPCContext& c, u8*) {
      const std::string path = ReadText(c.r4.u32);
      journal.push_back(fmt::format("load {}{}", path, Locked() ? " locked" : ""));
      for (const Key& k : packages[path]) present[k] = Make();
    });
    env.FakeAt(AddressOf(guest::core::routine::BuildObjectFilePath)).Does([this](PPCContext& c, u8*) {
      WriteText(c.r7.u32, fmt::format("{:X}-{:X}-{:X}", c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)));
    });
    env.FakeAt(AddressOf(guest::core::routine::LoadArchiveInfo)).Does([this](PPCContext& c, u8*) {
      const auto it = files.find(ReadText(c.r3.u32));
      if (it != files.end()) g.Write<u32>(c.r4.u32 + 56, it->second);
      c.r3.u64 = it != files.end();
    });
    env.FakeAt(AddressOf(guest::core::routine::CreateAndLoadRecordObject)).Does([this](PPCContext& c, u8*) {
      const Key k = KeyAt(c.r4.u32, c.r5.u32);
      journal.push_back(fmt::format("create {:X}-{:X} size {} {} {}{}", std::get<0>(k), std::get<1>(k), c.r6.u32, c.r7.u32,
                                    c.r8.u32, Locked() ? " locked" : ""));
      const bool makes = c.r6.u32 != 0;  // a file of size 0 stands for one that makes nothing
      c.r3.u64 = makes ? (present[k] = Make()) : 0;
    });
  }

  Key KeyAt(u32 type, u32 key) { return {type, g.Read<u32>(key), g.Read<u32>(key + 4)}; }
  bool Locked() { return (g.Read<u32>(arena + 16) & core::kArenaLocking) != 0; }
  u32 Make() {
    const u32 object = New(96);
    g.Write<u32>(object, vtable);
    return object;
  }
  void WriteText(u32 at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) g.Write<u8>(at + static_cast<u32>(i), static_cast<u8>(s[i]));
    g.Write<u8>(at + static_cast<u32>(s.size()), 0);
  }
  std::string ReadText(u32 at) {
    std::string s;
    for (u8 c; (c = g.Read<u8>(at + static_cast<u32>(s.size()))) != 0;) s += static_cast<char>(c);
    return s;
  }
  // Requests {type, result, key, 0, visitor}; the results start as garbage.
  u32 Requests(const std::vector<std::tuple<u32, u32, u32>>& r) {
    const u32 list = env.Alloc(20 * static_cast<u32>(r.size()) + 4);
    for (size_t i = 0; i < r.size(); ++i) {
      const u32 at = list + 20 * static_cast<u32>(i);
      g.Write<u32>(at, std::get<0>(r[i]));
      g.Write<u32>(at + 4, 0xBADBAD);
      g.Write<u32>(at + 8, std::get<1>(r[i]));
      g.Write<u32>(at + 12, 0);
      g.Write<u32>(at + 16, std::get<2>(r[i]));
    }
    return list;
  }
  u32 Result(u32 list, u32 i) { return g.Read<u32>(list + 20 * i + 4); }
  u32 Acquire(s32 count, u32 list) { return env.Call<u32>(AddressOf(script::routine::AcquireObjectBatch), count, list); }

  u32 container = 0, arena = 0, vtable = 0;
  std::map<Key, u32> present;
  std::map<std::string, std::vector<Key>> packages;
  std::map<std::string, u32> files;
};

TEST_F(ObjectBatchesTest, EachObjectIsResolvedOnceAndEveryRequestGetsItsOwnVisit) {
  const u32 old = Make();
  present[{kTypeA, 5, 0}] = old;
  // A package brings objects into the container, but a request the first
  // pass did not find is made from its own file in the second.
  packages["package-A0A0-7"] = {{kTypeA, 7, 0}};
  files["A0A0-7-0"] = 48;
  files["B0B0-7-0"] = 64;
  files["B0B0-B-0"] = 0;  // opens, but makes no object
  const u32 list = Requests({{kTypeA, 7, 0x20},
                             {kTypeA, 5, 0x10},
                             {kTypeB, 7, 0x30},
                             {kTypeA, 7, 0x40},
                             {kTypeA, 9, 0x50},
                             {kTypeB, 11, 0x60}});
  EXPECT_EQ(Acquire(6, list), 0u) << "a missing object file fails the batch";
  EXPECT_FALSE(Locked()) << "the locking mode is off after the loads";

  const u32 a7 = present[{kTypeA, 7, 0}], b7 = present[{kTypeB, 7, 0}];
  ASSERT_NE(a7, 0u);
  ASSERT_NE(b7, 0u);
  EXPECT_NE(a7, b7) << "one key of two types names two objects";
  EXPECT_EQ(Result(list, 0), a7);
  EXPECT_EQ(Result(list, 1), old);
  EXPECT_EQ(Result(list, 2), b7);
  EXPECT_EQ(Result(list, 3), a7);
  EXPECT_EQ(Result(list, 4), 0u);
  EXPECT_EQ(Result(list, 5), 0u);

  // The first pass loads the package of each object not present (a repeat
  // not again), all before the second pass makes what is still missing from
  // its own file and visits every request that has an object with its own
  // word. Equal keys of two types keep no set order among themselves.
  const auto visit = [](u32 object, u32 word) { return fmt::format("visit {:X} {:X} 0 0 0 1", object, word); };
  std::vector<std::string> loads(journal.begin(), journal.begin() + 4);
  std::sort(loads.begin(), loads.end());
  EXPECT_EQ(loads, (std::vector<std::string>{"load package-A0A0-7 locked", "load package-A0A0-9 locked",
                                             "load package-B0B0-7 locked", "load package-B0B0-B locked"}));
  std::vector<std::string> second(journal.begin() + 4, journal.end());
  std::sort(second.begin(), second.end());
  std::vector<std::string> want{visit(old, 0x10), visit(a7, 0x20), visit(a7, 0x40), visit(b7, 0x30),
                                "create A0A0-7 size 48 0 0 locked", "create B0B0-7 size 64 0 0 locked",
                                "create B0B0-B size 0 0 0 locked"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(second, want) << "no visit for a request without an object";
}

TEST_F(ObjectBatchesTest, NoRequestsSucceedAndTouchNothing) {
  const u32 list = Requests({{kTypeA, 1, 1}});
  for (const s32 count : {0, -1}) {
    EXPECT_EQ(Acquire(count, list), 1u);
    EXPECT_EQ(Result(list, 0), 0xBADBADu);
    EXPECT_TRUE(journal.empty());
  }
}

TEST_F(ObjectBatchesTest, ALongListIsTakenAHundredAtATime) {
  // 150 requests for one object that only its own file makes: the first
  // hundred makes it once, the rest find it.
  files["A0A0-3-0"] = 32;
  std::vector<std::tuple<u32, u32, u32>> same(150, {kTypeA, 3, 0x70});
  const u32 list = Requests(same);
  EXPECT_EQ(Acquire(150, list), 1u);
  const u32 object = present[{kTypeA, 3, 0}];
  ASSERT_NE(object, 0u);
  for (u32 i = 0; i < 150; ++i) EXPECT_EQ(Result(list, i), object) << i;
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "create A0A0-3 size 32 0 0 locked"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), fmt::format("visit {:X} 70 0 0 0 1", object)), 150);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "load package-A0A0-3 locked"), 1) << "the second hundred finds it";
  EXPECT_FALSE(Locked());

  // Past the table's hundred entries, requests for different objects are
  // all resolved.
  journal.clear();
  std::vector<std::tuple<u32, u32, u32>> distinct;
  for (u32 i = 0; i < 150; ++i) {
    present[{kTypeB, 1000 + i, 0}] = Make();
    distinct.push_back({kTypeB, 1000 + i, i});
  }
  const u32 many = Requests(distinct);
  EXPECT_EQ(Acquire(150, many), 1u);
  for (u32 i = 0; i < 150; ++i) EXPECT_EQ(Result(many, i), (present[{kTypeB, 1000 + i, 0}])) << i;
  EXPECT_EQ(journal.size(), 150u);
}

}  // namespace
}  // namespace corvale::guest::script::managed
