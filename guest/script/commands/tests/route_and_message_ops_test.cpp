// The route request op: bounds empty in none to all three axes, the hand-over
// and report options, the flags handed to the linked state and each refusal.
// The object message op: the four delivery modes under the script filter
// off, on and by the object flag 0x10000, the parameters and the context.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;

constexpr float kRadiusFactor = 0.375f;  // the title's half, at a test value
// The test's live route record is registered under this handle. The value 0x00090007 used below
// has the same low half but another upper half, and finds no live record.
constexpr u32 kRouteHandle = 0x00020007;
constexpr float kRouteValue = 7.5f;
// Planted in the report field before a run, so an unwritten field can be told from a reported K0.
constexpr float kUntouched = -99.0f;

// What the route service was asked: the two points, the handle word, the
// height and the radius.
struct RouteAsk {
  // These are guest addresses, not contents: tests compare them with the buffers the points were
  // resolved into and with the word that receives the route handle.
  u32 a, b, handle_word;
  float height, radius;
};

class RouteRequestOpTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, kRadiusFactor);
    op = env.Alloc(256);
    object = LiveObject(0x00010005);
    motion = env.Alloc(256);
    // The motion record hangs off object +748 and keeps its route handle at +200. The marker
    // 0x5555 shows whether a request replaced that handle.
    g.Write<u32>(object + 748, motion);
    g.Write<u32>(motion + 200, 0x5555);
    Names(op + 16, object);
    route = LiveObject(kRouteHandle);
    g.Write<float>(route + 92, kRouteValue);

    // When mover is set, r3 is left alone, so the cast hands back the pointer it was given.
    // Otherwise it answers null.
    cast = &env.FakeAt(AddressOf(cr::FamilyF12BaseDynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      if (!mover) c.r3.u64 = 0;
    });
    // The two points are told apart by their element slot, op +76 being the second. The first gets
    // 0, 1, 2, 3 and the second 10, 11, 12, 13. With resolves at 1 the first succeeds and the
    // second fails; at 0 both fail.
    points = &env.FakeAt(AddressOf(sr::ResolvePointParam), "point").Does([this](PPCContext& c, u8*) {
      const u32 which = c.r5.u32 == op + 76 ? 1 : 0;
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r8.u32 + 4 * i, static_cast<float>(10 * which + i));
      c.r3.u64 = which < resolves ? 1 : 0;
    });
    // The lower corner goes to the start of the output and the upper one 16 bytes on. The fourth
    // float of each is not written.
    env.FakeAt(AddressOf(guest::render::routine::SlottedNodeComputeBounds), "bounds").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) {
        g.Write<float>(c.r4.u32 + 4 * i, lo[i]);
        g.Write<float>(c.r4.u32 + 16 + 4 * i, hi[i]);
      }
    });
    // The handle is written even when the service fails, which lets a test check that a failed
    // request still releases it. Both answers carry 0x100, so the caller has to judge by the low
    // byte.
    find = &env.FakeAt(AddressOf(guest::effects::routine::NavMeshFindPath), "find").Does([this](PPCContext& c, u8*) {
      asks.push_back({c.r3.u32, c.r4.u32, c.r7.u32, static_cast<float>(c.f[1]), static_cast<float>(c.f[2])});
      g.Write<u32>(c.r7.u32, made);
      c.r3.u64 = found ? 0x100 | 1 : 0x100;
    });
    // Arguments beyond r10 are passed on the stack, so they are read here, during the call, while
    // the caller's outgoing area still holds them.
    start = &env.FakeAt(AddressOf(cr::StartOwnerMotion), "start").Does([this](PPCContext& c, u8*) {
      stacked.push_back({g.Read<u32>(c.r1.u32 + 84), g.Read<u32>(c.r1.u32 + 92)});
    });
    // The handle is noted before its word is zeroed; in the other order each entry would read 0.
    release = &env.FakeAt(AddressOf(guest::render::routine::ResolveHandleChecked), "release").Does([this](PPCContext& c, u8*) {
      released.push_back(g.Read<u32>(c.r3.u32));
      g.Write<u32>(c.r3.u32, 0);
    });
  }
  float Execute() { return env.Call<float>(AddressOf(routine::RouteRequestOpExecute), op); }

  u32 op = 0, object = 0, motion = 0, route = 0;
  bool mover = true, found = true;
  u32 resolves = 2, made = kRouteHandle;
  float lo[3] = {1.0f, 2.0f, 3.0f}, hi[3] = {4.0f, 6.0f, 5.5f};
  FakeFunction *cast = nullptr, *points = nullptr, *find = nullptr, *start = nullptr, *release = nullptr;
  std::vector<RouteAsk> asks;
  std::vector<std::pair<u32, u32>> stacked;  // the fifth flag and the record
  std::vector<u32> released;
};

// Squaring drops the sign, so an empty axis counts as much as a full one. The default extents 3
// and 4 give 5 * 0.375 = 1.875, and so do -3 and 4.
float Radius(float ex, float ey) { return std::sqrt(ex * ex + ey * ey) * kRadiusFactor; }

TEST_F(RouteRequestOpTest, EmptyBoundsInAllThreeAxesAloneSkipTheRequest) {
  EnterFrame();
  g.Write<float>(results + 24, kUntouched);
  // Option 0x40 asks for the report at results +24, which makes a skipped request visible as an
  // untouched field.
  g.Write<u32>(op + 12, 0x40);
  struct Case {
    const char* name;
    float lo[3], hi[3];
    bool asks;
  };
  // An axis is empty when its upper bound is below its lower one, and the request is skipped when
  // all three are. A comparison with NaN is false, so the last case has two empty axes and still
  // asks.
  const Case cases[] = {
      {"no axis empty", {1, 2, 3}, {4, 6, 5.5f}, true},
      {"x empty", {4, 2, 3}, {1, 6, 5.5f}, true},
      {"x and y empty", {4, 6, 3}, {1, 2, 5.5f}, true},
      {"z empty", {1, 2, 5.5f}, {4, 6, 3}, true},
      {"all three empty", {4, 6, 5.5f}, {1, 2, 3}, false},
      {"a NaN extent is not empty", {4, 6, std::numeric_limits<float>::quiet_NaN()}, {1, 2, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 3; ++i) lo[i] = c.lo[i], hi[i] = c.hi[i];
    asks.clear();
    g.Write<float>(results + 24, kUntouched);
    // The inner routine tells a made request (1) from a skipped one (0xFFFFFFFF), while the outer
    // one answers K1 for both: empty bounds are not a failure.
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::RouteRequestOpRun), op), c.asks ? 1u : 0xFFFFFFFFu);
    EXPECT_EQ(Execute(), kK1);
    if (!c.asks) {
      EXPECT_TRUE(asks.empty());
      EXPECT_EQ(g.Read<float>(results + 24), kUntouched);
      continue;
    }
    // One request comes from the direct call of the inner routine and one from Execute.
    ASSERT_EQ(asks.size(), 2u);
    const float ex = c.hi[0] - c.lo[0], ey = c.hi[1] - c.lo[1], ez = c.hi[2] - c.lo[2];
    // The radius is the horizontal extents' alone; the height passes apart,
    // negative when that axis is empty.
    EXPECT_EQ(asks[0].radius, Radius(ex, ey));
    // NaN is unequal to itself, so an equality check would fail even on the right value.
    if (std::isnan(ez)) {
      EXPECT_TRUE(std::isnan(asks[0].height));
    } else {
      EXPECT_EQ(asks[0].height, ez);
    }
    EXPECT_EQ(g.Read<float>(results + 24), kRouteValue);
  }
}

TEST_F(RouteRequestOpTest, TheHandOverAndReportOptions) {
  EnterFrame();
  struct Case {
    const char* name;
    u32 options;
    u32 made;      // the handle the route service writes
    bool framed;   // a current evaluation frame
    float report;  // the status record's value afterwards
  };
  // Option 0x8 hands the route to the linked state and 0x40 reports the value at route +92. The
  // options are independent, and 0x48 does both. A report whose handle finds no live record gives
  // K0, and without a frame there is nowhere to write it.
  const Case cases[] = {
      {"kept in the motion record", 0x0, kRouteHandle, true, kUntouched},
      {"kept and reported", 0x40, kRouteHandle, true, kRouteValue},
      {"reported without a live route record", 0x40, 0x00090007, true, kK0},
      {"reported outside any frame", 0x40, kRouteHandle, false, kUntouched},
      {"handed over", 0x8, kRouteHandle, true, kUntouched},
      {"handed over and reported", 0x48, kRouteHandle, true, kRouteValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 12, c.options);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, c.framed ? frame : 0);
    g.Write<float>(results + 24, kUntouched);
    // A case that keeps the route replaces this handle, so the marker has to be planted again each
    // time.
    g.Write<u32>(motion + 200, 0x5555);
    made = c.made;
    asks.clear();
    released.clear();
    const size_t starts = start->calls().size();
    EXPECT_EQ(Execute(), kK1);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(g.Read<float>(results + 24), c.report);
    // Each run resolves two points, so the last two calls belong to this case. The route service
    // must be given the same output buffers, the first point in r3 and the second in r4.
    EXPECT_EQ(asks[0].a, points->calls()[points->calls().size() - 2].r[5]);
    EXPECT_EQ(asks[0].b, points->calls().back().r[5]);
    ASSERT_EQ(released.size(), 1u);
    if ((c.options & 0x8) != 0) {
      // A temporary handle on the stack: handed to the linked state, then
      // released; the motion record keeps its own.
      EXPECT_NE(asks[0].handle_word, motion + 200);
      EXPECT_EQ(g.Read<u32>(motion + 200), 0x5555u);
      EXPECT_EQ(released[0], c.made);
      ASSERT_EQ(start->calls().size(), starts + 1);
      EXPECT_EQ(start->calls().back().r[1], c.made == kRouteHandle ? route : 0u);
    } else {
      EXPECT_EQ(asks[0].handle_word, motion + 200);
      EXPECT_EQ(g.Read<u32>(motion + 200), c.made);
      // When the motion record keeps the route, a release still happens once, but on a word
      // holding 0, so the kept handle is unaffected.
      EXPECT_EQ(released[0], 0u);
      EXPECT_EQ(start->calls().size(), starts);
    }
  }
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
  EXPECT_EQ(g.Read<float>(24), 0.0f);  // nothing written through a missing record
}

TEST_F(RouteRequestOpTest, ThePointsAndTheFlagsHandedToTheLinkedState) {
  struct Case {
    u32 options;
    std::vector<u64> flags;  // r7..r10
    u32 fifth;
    bool floats;
  };
  // Option 0x8 is set throughout, since without it the linked state is not started. The others map
  // out of order: 0x2 goes to r7, 0x1 to r8, 0x4 to r9, 0x10 to r10 and 0x20 to the stacked flag.
  // The last case sets them all: 0x37 = 0x20 + 0x10 + 0x4 + 0x2 + 0x1.
  const Case cases[] = {
      {0x8, {0, 0, 0, 0}, 0, false},
      {0x8 | 0x2, {1, 0, 0, 0}, 0, true},
      {0x8 | 0x1, {0, 1, 0, 0}, 0, false},
      {0x8 | 0x4, {0, 0, 1, 0}, 0, false},
      {0x8 | 0x10, {0, 0, 0, 1}, 0, false},
      {0x8 | 0x20, {0, 0, 0, 0}, 1, true},
      {0x8 | 0x37, {1, 1, 1, 1}, 1, false},
  };
  // These two words choose the kind of each point. Differing values let the check at the end of
  // the test show that they are not swapped.
  g.Write<u32>(op + 64, 1);
  g.Write<u32>(op + 68, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    g.Write<u32>(op + 12, c.options);
    if (c.floats) {
      SetValue(op + 168, 2.5f);
      SetValue(op + 172, -4.0f);
    } else {
      // An absent element can be a zero word or a word with bit 0 set; one of each is used. The
      // defaults then differ: K0 for the first float and K1 for the second.
      g.Write<u32>(op + 168, 0);
      g.Write<u32>(op + 172, 1);  // bit 0 set: no element
    }
    stacked.clear();
    EXPECT_EQ(Execute(), kK1);
    const auto& call = start->calls().back();
    EXPECT_EQ(call.r[0], object);
    // Entry 0 of the recorded registers is r3, so entries 4 to 7 are r7 to r10.
    EXPECT_EQ(std::vector<u64>(call.r.begin() + 4, call.r.end()), c.flags);
    EXPECT_EQ(static_cast<float>(call.f[0]), c.floats ? 2.5f : kK0);
    EXPECT_EQ(static_cast<float>(call.f[1]), c.floats ? -4.0f : kK1);
    ASSERT_EQ(stacked.size(), 1u);
    EXPECT_EQ(stacked[0], (std::pair<u32, u32>{c.fifth, op + 176}));
  }
  // The two points: (op, kind, element slot, name, index slot, output).
  const auto& calls = points->calls();
  const auto& a = calls[calls.size() - 2];
  const auto& b = calls.back();
  EXPECT_EQ(std::vector<u64>(a.r.begin(), a.r.begin() + 5), (std::vector<u64>{op, 1, op + 72, op + 80, op + 160}));
  EXPECT_EQ(std::vector<u64>(b.r.begin(), b.r.begin() + 5), (std::vector<u64>{op, 0, op + 76, op + 120, op + 164}));
}

TEST_F(RouteRequestOpTest, EachRefusalAnswersK0) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // How often the route service is asked. It is 0 for refusals that come before the request and
    // 1 when the service itself fails.
    size_t asks;
  };
  const Case cases[] = {
      {"disabled", [this] { g.Write<u32>(op + 60, 1); }, 0},
      {"no object", [this] { Names(op + 16, 0); }, 0},
      {"not a FamilyF12Base", [this] { mover = false; }, 0},
      {"no motion record", [this] { g.Write<u32>(object + 748, 0); }, 0},
      {"point A unresolved", [this] { resolves = 0; }, 0},
      {"point B unresolved", [this] { resolves = 1; }, 0},
      {"the route service fails", [this] { found = false; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything an earlier case may have changed is restored here, so that each case meets
    // exactly one reason to refuse.
    g.Write<u32>(op + 60, 0);
    Names(op + 16, object);
    mover = found = true;
    resolves = 2;
    g.Write<u32>(object + 748, motion);
    // Both handing over and reporting are requested, so a refusal has to hold back the start of
    // the linked state as well.
    g.Write<u32>(op + 12, 0x48);
    c.arrange();
    asks.clear();
    released.clear();
    const size_t starts = start->calls().size();
    EXPECT_EQ(Execute(), kK0);
    EXPECT_EQ(asks.size(), c.asks);
    EXPECT_EQ(start->calls().size(), starts);
    // A temporary made by a failed request is released all the same.
    EXPECT_EQ(released, c.asks != 0 ? std::vector<u32>{kRouteHandle} : std::vector<u32>{});
  }
}

// ---------------------------------------------------------------------------

constexpr float kAnswer = 4.25f;
constexpr u32 kKeyWord0 = 0xAAAA0001, kKeyWord1 = 0x0000BEEF;

class ObjectMessageOpTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    op = env.Alloc(128);
    object = LiveObject(0x00030009);
    Names(op + 12, object);
    const u32 arguments = env.Alloc(16);
    const float values[] = {1.5f, 0.0f, 2.5f, 3.5f};
    // The op holds a table of four element pointers. The second is null, to show that a missing
    // argument still takes up its place in the parameters.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(arguments + 4 * i, i == 1 ? 0 : Element(values[i]));
    g.Write<u32>(op + 80, arguments);
    list = Element(0.0);

    keys = &env.FakeAt(AddressOf(sr::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r4.u32, kKeyWord0);
      g.Write<u32>(c.r4.u32 + 4, kKeyWord1);
    });
    // The context and the parameters are copied during the call, so the checks see them as the
    // list saw them and not as later steps may leave them. The key count taken here gives the
    // order of the two evaluations.
    each = &env.FakeAt(AddressOf(sr::EvaluateEachInList), "each").Does([this](PPCContext& c, u8*) {
      keys_before_list = keys->calls().size();
      context = Snapshot(c.r4.u32, 28);
      params = Snapshot(c.r5.u32, 24);
    });
    active = &env.FakeAt(AddressOf(sr::IsObjectActive), "active").Returns(1);
    // The fake builds nothing, since the test looks just at whether it was called and with which
    // arguments.
    build = &env.FakeAt(AddressOf(guest::script::ops::routine::WordRecordBundleConstruct), "build").Does(
        [](PPCContext&, u8*) {});
    write = &env.FakeAt(AddressOf(sr::QueueDeferredEvent), "write");
    deliver = &env.FakeAt(AddressOf(sr::ResolveHandleAt88), "deliver").ReturnsFloat(kAnswer);
  }
  std::vector<u32> Snapshot(u32 at, u32 bytes) {
    std::vector<u32> words;
    for (u32 i = 0; i < bytes; i += 4) words.push_back(g.Read<u32>(at + i));
    return words;
  }
  float Execute() { return env.Call<float>(AddressOf(routine::ObjectMessageOpExecute), op); }

  u32 op = 0, object = 0, list = 0;
  FakeFunction *keys = nullptr, *each = nullptr, *active = nullptr, *build = nullptr, *write = nullptr, *deliver = nullptr;
  // Starts at a count the test never reaches, so a list that was not evaluated cannot pass for one
  // that ran before the first key.
  size_t keys_before_list = 99;
  std::vector<u32> context, params;
};

u32 Bits(float f) { return std::bit_cast<u32>(f); }

TEST_F(ObjectMessageOpTest, DeliveryModesUnderTheScriptFilter) {
  struct Case {
    const char* name;
    u32 mode, filter, flags;
    u64 active;
    bool posts, writes;
  };
  // Mode 2 posts locally as well as queueing when the filter is on and the object qualifies. Under
  // 0x1 it qualifies by flag 0x4000 or by being inactive. Under 0x9 the clear flag 0x10000 decides
  // alone, so the last case does not post although 0x4000 is set and the object is inactive. Mode
  // 1 queues without posting, and modes 0 and 3 deliver at once.
  const Case cases[] = {
      {"mode 0, filter off", 0, 0x0, 0x4000, 1, false, false},
      {"mode 0, filter on", 0, 0x1, 0x4000, 0, false, false},
      {"mode 3 acts as 0", 3, 0x1, 0x4000, 0, false, false},
      {"mode 1, filter on", 1, 0x1, 0x4000, 0, false, true},
      {"mode 1, filter by flag", 1, 0x9, 0x0, 1, false, true},
      {"mode 2, filter off: as mode 1", 2, 0x0, 0x4000, 0, false, true},
      {"mode 2, filter on, object flag 0x4000", 2, 0x1, 0x4000, 1, true, true},
      {"mode 2, filter on, inactive object", 2, 0x1, 0x0, 0, true, true},
      {"mode 2, filter on, active object", 2, 0x1, 0x10000, 1, false, true},
      {"mode 2, filter by flag, 0x10000 clear", 2, 0x9, 0x4000, 1, true, true},
      {"mode 2, filter by flag, 0x10000 set", 2, 0x9, 0x10000 | 0x4000, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 92, c.mode);
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<u32>(object + 140, c.flags);
    active->Returns(c.active);
    const size_t builds = build->calls().size(), writes = write->calls().size(), delivers = deliver->calls().size();
    const float answer = Execute();
    // A queued message has no answer yet, so the op gives K0. Direct delivery passes on the
    // receiver's answer.
    EXPECT_EQ(answer, c.writes ? kK0 : kAnswer);
    EXPECT_EQ(build->calls().size() - builds, c.posts ? 1u : 0u);
    EXPECT_EQ(write->calls().size() - writes, c.writes ? 1u : 0u);
    EXPECT_EQ(deliver->calls().size() - delivers, c.writes ? 0u : 1u);
    // The object, the flag 1, the key, the context and the parameters go to
    // whichever service takes the message; the local post names the sender.
    const auto& taken = c.writes ? write->calls().back() : deliver->calls().back();
    EXPECT_EQ(taken.r[0], object);
    // The flag is compared by its low byte, so the upper bits of the register do not matter.
    EXPECT_EQ(taken.r[1] & 0xFF, 1u);
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(taken.r[2])), kKeyWord0);
    if (c.posts) {
      // The first argument of the build call is skipped. Then come the object's handle and the
      // same key, context and parameter pointers that the queue received.
      const auto& built = build->calls().back();
      EXPECT_EQ(std::vector<u64>(built.r.begin() + 1, built.r.begin() + 5),
                (std::vector<u64>{0x00030009, taken.r[2], taken.r[3], taken.r[4]}));
    }
  }
}

TEST_F(ObjectMessageOpTest, ParametersAndContextAreBuiltBeforeTheListAndTheKey) {
  g.Write<u32>(op + 88, list);
  // Mode 0 delivers directly, so the pointers can be compared with those the delivery service
  // gets.
  g.Write<u32>(op + 92, 0);
  for (const bool framed : {true, false}) {
    SCOPED_TRACE(framed ? "in a frame" : "outside any frame");
    if (framed) {
      EnterFrame();
    } else {
      g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
    }
    EXPECT_EQ(Execute(), kAnswer);
    // The key calls add up over both passes, hence the total less this run's one: 0 = 1 - 1 in the
    // first pass and 1 = 2 - 1 in the second.
    EXPECT_EQ(keys_before_list, keys->calls().size() - 1);  // the list ran before the key
    // The context: four zero words, the current context's matrix word (0
    // outside a frame), a zero word and the flag byte 1.
    EXPECT_EQ(context, (std::vector<u32>{0, 0, 0, 0, framed ? 0xC0DE0010u : 0u, 0, 0x01000000}));
    // The parameters: status 0, result K0, then the four arguments with K0
    // for the empty one.
    EXPECT_EQ(params, (std::vector<u32>{0, Bits(kK0), Bits(1.5f), Bits(kK0), Bits(2.5f), Bits(3.5f)}));
    const auto& call = each->calls().back();
    EXPECT_EQ(call.r[0], list);
    EXPECT_EQ(call.r[4], 256u);
    // Delivery must get the very context and parameter blocks the list was evaluated with, not
    // copies, so that what the list writes there reaches the receiver.
    EXPECT_EQ(deliver->calls().back().r[3], call.r[1]);
    EXPECT_EQ(deliver->calls().back().r[4], call.r[2]);
  }
  // Without a list element nothing is evaluated through it.
  g.Write<u32>(op + 88, 1);
  const size_t lists = each->calls().size();
  EXPECT_EQ(Execute(), kAnswer);
  EXPECT_EQ(each->calls().size(), lists);
}

TEST_F(ObjectMessageOpTest, NoObjectEvaluatesNothing) {
  Names(op + 12, 0);
  // The list is set on purpose: had it been left empty, its not being evaluated would prove
  // nothing about the missing object.
  g.Write<u32>(op + 88, list);
  evaluated.clear();
  EXPECT_EQ(Execute(), kK0);
  EXPECT_TRUE(evaluated.empty());
  EXPECT_TRUE(keys->calls().empty());
  EXPECT_TRUE(each->calls().empty());
  EXPECT_TRUE(deliver->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
