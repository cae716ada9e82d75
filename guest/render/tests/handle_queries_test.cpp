// The render context's queries over the scene services' handle slots and
// the OR of an object's live handle targets' flags.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// Each routine is called at its guest address with a context, a block of handle slots and a
// resource object that the fixture builds in guest memory. A slot query turns its selectors into
// one slot, resolves the handle there and passes the target to the resource object's slot 12,
// whose fake writes a word made from that target. Ask returns both the target and the word, so a
// null target passed on can be told from a resource object that was not called. The last test
// gives an object its own handle array and checks the OR of the targets' halfwords at +114.
constexpr u32 kA = 0x820B6B98, kB = 0x820B6C98, kC = 0x820B6D88, kD = 0x820B6F20;
constexpr u32 kSlotA = 0x820B6AD0, kSlotB = 0x820B6A08, kSlotC = 0x820B6938, kSlotD = 0x820B6E30;
constexpr u32 kCombine = 0x820B4B20;

class HandleQueriesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    context = env.Alloc(19408);
    services = env.Alloc(512);
    result = env.Alloc(4);
    // Slot +o holds a handle to object o (index o / 4); +300 names a
    // replaced object.
    for (u32 o = 296; o <= 428; o += 4) {
      // The low half indexes the handle table and the upper half must match the handle the object
      // itself holds at +68. Slot +372 thus holds 0x0001005D, table entry 93.
      const u32 handle = 0x00010000 | (o / 4);
      targets[o] = Object(handle);
      g.Write<u32>(services + o, handle);
    }
    // Table entry 75 still leads to this object, but its own handle is now 0x0005004B, so the
    // 0x0001004B in slot +300 no longer resolves.
    g.Write<u32>(targets[300] + 68, 0x00050000 | 75);
    g.Write<u32>(guest::core::title::kSceneServices, services);
    resolve = &env.AddFake("resource slot 12");
    resolve->Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      // A null target gives 0x77000000, which differs from the plain 0 of a query that stops
      // before this call.
      gg.Write<u32>(c.r3.u32, 0x77000000 | (c.r5.u32 & 0xFFFF));
    });
    resource = env.Alloc(8);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(resource, vtable);
    g.Write<u32>(vtable + 48, resolve->address());
    g.Write<u32>(context + 19376, resource);
  }
  u32 Object(u32 handle) {
    const u32 o = env.Alloc(128);
    g.Write<u32>(o + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), o);
    return o;
  }
  // The target the resource object was asked for (~0: not asked), and the
  // result word.
  std::pair<u32, u32> Ask(u32 address, std::vector<u32> selectors) {
    // A marker, so that a zero read back later must have been written by the query.
    g.Write<u32>(result, 0xEEEEEEEE);
    const size_t before = resolve->calls().size();
    u32 answer = 0;
    // With more than two selectors no call is made and the answer of 0 fails the check below.
    if (selectors.empty()) answer = env.Call<u32>(address, result, context);
    if (selectors.size() == 1) answer = env.Call<u32>(address, result, context, selectors[0]);
    if (selectors.size() == 2) answer = env.Call<u32>(address, result, context, selectors[0], selectors[1]);
    EXPECT_EQ(answer, result);
    if (resolve->calls().size() == before) return {~0u, g.Read<u32>(result)};
    const auto& r = resolve->calls().back().r;
    EXPECT_EQ(r[0], result);
    EXPECT_EQ(r[1], resource);
    return {static_cast<u32>(r[2]), g.Read<u32>(result)};
  }

  u32 context = 0, services = 0, result = 0, resource = 0;
  // Keyed by slot offset, not by handle table index.
  std::map<u32, u32> targets;
  FakeFunction* resolve = nullptr;
};

TEST_F(HandleQueriesTest, EachQueryTakesItsSlot) {
  struct Row {
    const char* name;
    u32 address;
    std::vector<u32> selectors;
    u32 slot;  // 0: a null target
  };
  // Selectors outside a query's range still reach the resource object, with a null target. Most
  // queries count from 0, so slot A 2 is 396 + 2 * 4 = 404 and index 3 is null; slot C counts from
  // 1, so there 0 is null and 3 gives +428.
  const Row rows[] = {
      {"A mode 0 side 0", kA, {0, 0}, 372},     {"A mode 1 side 0", kA, {1, 0}, 376},
      {"A mode 2 side 0", kA, {2, 0}, 388},     {"A mode 0 side -1", kA, {0, 0xFFFFFFFF}, 384},
      {"A mode 1 side 2", kA, {1, 2}, 380},     {"A mode 2 side 2", kA, {2, 2}, 392},
      {"A mode 3", kA, {3, 0}, 0},              {"B index 0", kB, {0, 0}, 296},
      {"B index 2", kB, {2, 0}, 304},           {"B alternate", kB, {1, 1}, 312},
      {"B index 3", kB, {3, 0}, 0},             {"B replaced object", kB, {1, 0}, 0},
      {"C", kC, {}, 320},                       {"D index 0", kD, {0, 0}, 348},
      {"D alternate 2", kD, {2, 1}, 368},       {"D index 3", kD, {3, 1}, 0},
      {"slot A 0", kSlotA, {0}, 396},           {"slot A 2", kSlotA, {2}, 404},
      {"slot A 3", kSlotA, {3}, 0},             {"slot B 1", kSlotB, {1}, 412},
      {"slot C 0", kSlotC, {0}, 0},             {"slot C 1", kSlotC, {1}, 420},
      {"slot C 3", kSlotC, {3}, 428},           {"slot D 0", kSlotD, {0, 0}, 324},
      {"slot D 2", kSlotD, {2, 0}, 332},        {"slot D alternate 1", kSlotD, {1, 1}, 340},
      {"slot D 3", kSlotD, {3, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 target = r.slot != 0 ? targets.at(r.slot) : 0;
    EXPECT_EQ(Ask(r.address, r.selectors), std::make_pair(target, 0x77000000 | (target & 0xFFFF)));
  }
}

TEST_F(HandleQueriesTest, NoResourceObjectNoServicesOrSideOneWriteZero) {
  // Side 1 stops before the resource object for all modes, whereas mode 3 with side 0 still calls
  // it with a null target.
  for (u32 mode = 0; mode < 4; ++mode) EXPECT_EQ(Ask(kA, {mode, 1}), std::make_pair(~0u, 0u)) << mode;
  g.Write<u32>(context + 19376, 0);
  for (const u32 address : {kA, kB, kD, kSlotA, kSlotB, kSlotC, kSlotD}) {
    EXPECT_EQ(Ask(address, {1, 0}), std::make_pair(~0u, 0u)) << std::hex << address;
  }
  EXPECT_EQ(Ask(kC, {}), std::make_pair(~0u, 0u));
  // The resource object goes back in, so the zeros below come from the missing services alone.
  g.Write<u32>(context + 19376, resource);
  g.Write<u32>(guest::core::title::kSceneServices, 0);
  for (const u32 address : {kA, kB, kD, kSlotA, kSlotB, kSlotC, kSlotD}) {
    EXPECT_EQ(Ask(address, {1, 0}), std::make_pair(~0u, 0u)) << std::hex << address;
  }
}

TEST_F(HandleQueriesTest, CombinedFlagsOfTheLiveTargets) {
  const u32 object = env.Alloc(128);
  EXPECT_EQ(env.Call<u32>(kCombine, object), 0u);  // no array
  // The array pointer points past its count word, which lies at -4; 20 bytes hold the count and
  // four handles.
  const u32 array = env.Alloc(20) + 4;
  g.Write<u32>(array - 4, 0x80000000 | 4);
  const u32 handles[4] = {0x00010000 | 74, 0x00010000 | 75, 0x00010000 | 76, 0};  // 75 names a replaced object
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(array + 4 * i, handles[i]);
  g.Write<u16>(targets[296] + 114, 0x0101);
  g.Write<u16>(targets[300] + 114, 0x0202);
  g.Write<u16>(targets[304] + 114, 0x8040);
  g.Write<u32>(object + 88, array);
  // 0x0101 | 0x8040 = 0x8141. The replaced object's 0x0202 would have made it 0x8343, and the zero
  // handle adds nothing.
  EXPECT_EQ(env.Call<u32>(kCombine, object), 0x8141u);
  g.Write<u32>(array - 4, 0);
  EXPECT_EQ(env.Call<u32>(kCombine, object), 0u);
}

}  // namespace
}  // namespace corvale::guest::render
