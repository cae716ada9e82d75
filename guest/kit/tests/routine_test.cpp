// This file leaves the records of its declarations, as a folder's
// declarations.cpp does.
#define QEL_GUEST_DECLARATION_RECORDS

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest {
namespace {

// Test bodies at test addresses, each declared as the title's routines are.
u32 Scale(Guest&, u32 x, u32 y) { return x * 10 + y; }
GUEST_FUNCTION(0x82100200, Scale);
GUEST_ROUTINE(ScaleRoutine, 0x82100200, u32(u32 x, u32 y));
// Of Scale's signature, bound nowhere.
u32 NotBound(Guest&, u32 x, u32) { return x; }

void SwapRegisters(PPCContext& ctx, u8*) { std::swap(ctx.r3.u64, ctx.r4.u64); }
GUEST_FUNCTION(0x82100210, SwapRegisters);
GUEST_ROUTINE(SwapRoutine, 0x82100210, u32(u32 a, u32 b));

float Halve(Guest&, float x) { return x / 2; }
GUEST_FUNCTION(0x82100220, Halve);
GUEST_ROUTINE(HalveRoutine, 0x82100220, float(float x));

u32 Base(Guest&, u32 x) { return x + 1; }
GUEST_FUNCTION(0x82100230, Base);
u32 Overridden(Guest& g, u32 x) { return Base(g, x) + 1000; }
HOST_OVERRIDE(0x82100230, Overridden);
GUEST_ROUTINE(OverriddenRoutine, 0x82100230, u32(u32 x));

// Declared with another signature than the body's: reached through the table.
u32 Pair(Guest&, u32 a, u32 b) { return a - b; }
GUEST_FUNCTION(0x82100240, Pair);
GUEST_ROUTINE(PairAsSingle, 0x82100240, u32(u32 a));

Ptr<u32> Next(Guest&, Ptr<u32> p) { return p + 1; }
GUEST_FUNCTION(0x82100250, Next);
GUEST_ROUTINE(NextRoutine, 0x82100250, Ptr<u32>(Ptr<u32> p));

// Reached only through registers: declared without a typed signature.
void Clear(PPCContext& ctx, u8*) { ctx.r3.u64 = 0; }
GUEST_FUNCTION(0x82100260, Clear);
GUEST_RAW_ROUTINE(ClearRoutine, 0x82100260);

// A typed body declared as raw: refused.
u32 Twice(Guest&, u32 x) { return 2 * x; }
GUEST_FUNCTION(0x82100270, Twice);
GUEST_RAW_ROUTINE(TwiceAsRaw, 0x82100270);

GUEST_TITLE_DATA(kTestConstant, 0x82000100);
GUEST_TITLE_DATA_LEAST_FORM(kGuessedConstant, 0x82000110, "read by the test area; nothing gives its address");

using RoutineTest = testing::GuestTest;

constexpr u64 kUntouched = 0xDEAD'BEEF'0000'0001;

// The direct path leaves the registers alone; the table path loads them.
TEST_F(RoutineTest, ABoundTypedBodyRunsDirectly) {
  for (int round = 0; round < 2; ++round) {
    ctx.r4.u64 = kUntouched;
    ctx.r3.u64 = kUntouched;
    EXPECT_EQ(g.Call(ScaleRoutine, 4u, 2u), 42u);
    EXPECT_EQ(ctx.r4.u64, kUntouched) << "round " << round;
    EXPECT_EQ(ctx.r3.u64, kUntouched);
  }
  EXPECT_EQ(ScaleRoutine.DirectThunk(), env.LinkedBody(0x82100200));
}

TEST_F(RoutineTest, CallsGoThroughTheTableWhenTheEntryHoldsSomethingElse) {
  struct Case {
    const char* what;
    u32 (*call)(Guest&);
    u32 expected;
  };
  const Case cases[] = {
      {"raw body", [](Guest& g) { return g.Call(SwapRoutine, 1u, 2u); }, 2},
      {"host override", [](Guest& g) { return g.Call(OverriddenRoutine, 1u); }, 1002},
      {"other signature", [](Guest& g) { return g.Call(PairAsSingle, 9u); }, 9u - static_cast<u32>(kUntouched)},
  };
  for (const Case& c : cases) {
    ctx.r4.u64 = kUntouched;
    EXPECT_EQ(c.call(g), c.expected) << c.what;
  }
}

TEST_F(RoutineTest, AnEntryPatchedAfterTheFirstCallRunsUntilItIsPutBack) {
  EXPECT_EQ(g.Call(ScaleRoutine, 1u, 2u), 12u);
  testing::FakeFunction& fake = env.FakeAt(0x82100200).Returns(7);
  EXPECT_EQ(g.Call(ScaleRoutine, 3u, 4u), 7u);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].r[0], 3u);
  EXPECT_EQ(fake.calls()[0].r[1], 4u);
  env.RestoreLinked(0x82100200);
  ctx.r4.u64 = kUntouched;
  EXPECT_EQ(g.Call(ScaleRoutine, 3u, 4u), 34u);
  EXPECT_EQ(ctx.r4.u64, kUntouched);
  EXPECT_EQ(fake.calls().size(), 1u);
}

// Routines that only the next test calls, so that its first call of each is
// the first of the program: a typed body bound at its address, a raw body,
// and an address that nothing binds (declared without a record, since the
// declarations' check refuses a routine that nothing binds).
u32 Offset(Guest&, u32 x) { return x + 5; }
GUEST_FUNCTION(0x82100290, Offset);
GUEST_ROUTINE(OffsetRoutine, 0x82100290, u32(u32 x));
void Negate(PPCContext& ctx, u8*) { ctx.r3.u64 = 0 - ctx.r3.u32; }
GUEST_FUNCTION(0x821002A0, Negate);
GUEST_ROUTINE(NegateRoutine, 0x821002A0, u32(u32 x));
constinit Routine<0x821002B0, u32(u32 x)> UnboundRoutine{"UnboundRoutine"};

// A declaration is resolved by its first call, which then takes the path of
// every later one: the typed body directly, the raw body through the
// registers, and at an empty entry the runtime's miss, as every later call
// there until a fake takes the address.
TEST_F(RoutineTest, AFirstCallResolvesItsDeclarationAndTakesTheLaterCallsPath) {
  const RoutineDeclaration* const routines[] = {&OffsetRoutine, &NegateRoutine, &UnboundRoutine};
  for (const RoutineDeclaration* routine : routines) {
    ASSERT_TRUE(RoutineDeclaration::IsUnresolved(routine->DirectThunk())) << routine->name();
  }
  for (int round = 0; round < 2; ++round) {
    ctx.r3.u64 = kUntouched;
    EXPECT_EQ(g.Call(OffsetRoutine, 1u), 6u) << "round " << round;
    EXPECT_EQ(ctx.r3.u64, kUntouched) << "round " << round;
    EXPECT_EQ(g.Call(NegateRoutine, 2u), 0u - 2u) << "round " << round;
    EXPECT_EQ(ctx.r3.u64, 0u - 2u) << "round " << round;
    ctx.r3.u64 = kUntouched;
    EXPECT_EQ(g.Call(UnboundRoutine, 7u), 7u) << "round " << round;
    ASSERT_EQ(env.traps().size(), round + 1u);
    EXPECT_EQ(env.traps()[round].code, qel::ppc::kTrapUnresolvedCall);
    EXPECT_EQ(env.traps()[round].miss_target, 0x821002B0u);
  }
  EXPECT_EQ(OffsetRoutine.DirectThunk(), env.LinkedBody(0x82100290));
  EXPECT_FALSE(RoutineDeclaration::IsUnresolved(UnboundRoutine.DirectThunk()));

  testing::FakeFunction& fake = env.FakeAt(0x821002B0).Returns(3);
  EXPECT_EQ(g.Call(UnboundRoutine, 8u), 3u);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].r[0], 8u);
  EXPECT_EQ(env.traps().size(), 2u);
}

// A caller may do a body's work in place of its call only while the call
// would run that body: not through a host override, nor an entry patched at
// run time until it is put back, nor for another function of the signature.
// CallBody runs the body by name then (the registers left alone), and makes
// the call otherwise.
TEST_F(RoutineTest, RunsBodyAndCallBodyHoldWhileTheEntryHoldsThatBody) {
  EXPECT_TRUE(g.RunsBody<&Scale>(ScaleRoutine));
  EXPECT_FALSE(g.RunsBody<&Base>(OverriddenRoutine));
  EXPECT_FALSE(g.RunsBody<&Overridden>(OverriddenRoutine));
  EXPECT_FALSE(g.RunsBody<&NotBound>(ScaleRoutine));
  // The same test without naming the body: the entry is the linked body's
  // own, not an override's, nor one of another signature's.
  EXPECT_TRUE(g.RunsLinkedBody(ScaleRoutine));
  EXPECT_FALSE(g.RunsLinkedBody(OverriddenRoutine));
  EXPECT_FALSE(g.RunsLinkedBody(PairAsSingle));
  ctx.r4.u64 = kUntouched;
  EXPECT_EQ(g.CallBody<&Scale>(ScaleRoutine, 4u, 2u), 42u);
  EXPECT_EQ(ctx.r4.u64, kUntouched);
  EXPECT_EQ(g.CallBody<&Base>(OverriddenRoutine, 1u), 1002u);
  EXPECT_EQ(g.CallBody<&NotBound>(ScaleRoutine, 4u, 2u), 42u);

  testing::FakeFunction& fake = env.FakeAt(0x82100200).Returns(7);
  EXPECT_FALSE(g.RunsBody<&Scale>(ScaleRoutine));
  EXPECT_FALSE(g.RunsLinkedBody(ScaleRoutine));
  EXPECT_EQ(g.CallBody<&Scale>(ScaleRoutine, 3u, 4u), 7u);
  EXPECT_EQ(fake.calls().size(), 1u);
  env.RestoreLinked(0x82100200);
  EXPECT_TRUE(g.RunsBody<&Scale>(ScaleRoutine));
  EXPECT_TRUE(g.RunsLinkedBody(ScaleRoutine));
  EXPECT_EQ(g.CallBody<&Scale>(ScaleRoutine, 3u, 4u), 34u);
}

TEST_F(RoutineTest, CallThroughTableLoadsTheArgumentRegisters) {
  ctx.r4.u64 = kUntouched;
  EXPECT_EQ(g.CallThroughTable(ScaleRoutine, 5u, 6u), 56u);
  EXPECT_EQ(ctx.r4.u64, 6u);
  EXPECT_EQ(ctx.r3.u64, 56u);
}

TEST_F(RoutineTest, FloatCallsKeepDenormalsInScalarModeOnBothPaths) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 6;
  for (const bool faked : {false, true}) {
    if (faked) {
      env.FakeAt(0x82100220).Does([](PPCContext& c, u8* b) { RunBody<Halve>(c, b); });
    }
    SetDenormalFlushMode(&ctx.fpscr, true);
    _mm_setcsr(ctx.fpscr);
    EXPECT_EQ(g.Call(HalveRoutine, tiny), std::numeric_limits<float>::denorm_min() * 3) << "faked " << faked;
  }
}

TEST_F(RoutineTest, ArgumentsConvertToTheDeclaredTypes) {
  EXPECT_EQ(g.Call(NextRoutine, 0x1000u).address, 0x1004u);
  EXPECT_EQ(g.Call(NextRoutine, Ptr<u32>(0x2000)).address, 0x2004u);
  EXPECT_EQ(g.Call(ScaleRoutine, s32{-1}, u8{5}), static_cast<u32>(-10 + 5));
  static_assert(AddressOf(ScaleRoutine) == 0x82100200);
  static_assert(AddressOf(ClearRoutine) == 0x82100260);
  static_assert(kTestConstant == 0x82000100);
}

// A kept table entry's typed body: typed bodies of two signatures, an
// override and a raw body.
u32 Weigh(Guest& g, u32 object, u32 x) { return g.Read<u32>(object + 4) * x; }
GUEST_FUNCTION(0x82100A00, Weigh);
u32 WeighOverridden(Guest& g, u32 object, u32 x) { return Weigh(g, object, x) + 1000; }
GUEST_FUNCTION(0x82100A10, Weigh);
HOST_OVERRIDE(0x82100A10, WeighOverridden);

// A caller that keeps a table entry across calls learns its typed body only
// for the signature it names, and never for an override, a raw body or an
// empty entry.
TEST_F(RoutineTest, AKeptEntryNamesItsTypedBodyOnlyForItsOwnSignature) {
  EXPECT_EQ(TypedEntryOf<u32(u32, u32)>(env.LinkedBody(0x82100A00)), reinterpret_cast<TypedEntry>(&Weigh));
  EXPECT_EQ(TypedEntryOf<u32(u32)>(env.LinkedBody(0x82100A00)), nullptr);
  EXPECT_EQ(TypedEntryOf<u32(u32, u32)>(LookupFunction(base, 0x82100A10)), nullptr) << "the override";
  EXPECT_EQ(TypedEntryOf<u32(u32, u32)>(env.LinkedBody(0x82100210)), nullptr) << "the raw body";
  EXPECT_EQ(TypedEntryOf<u32(u32, u32)>(nullptr), nullptr);
}

// ---- Virtual calls (Guest::CallVirtualAs) ----------------------------------------

// Slot 3 of an object's table names the body under test; the object holds a
// word at +4 and a float at +8.
u32 Measure(Guest& g, u32 object, u32 x) { return g.Read<u32>(object + 4) * 100 + x; }
GUEST_FUNCTION(0x82100B00, Measure);
u32 MeasureAlone(Guest& g, u32 object) { return g.Read<u32>(object + 4) + 7; }
GUEST_FUNCTION(0x82100B10, MeasureAlone);
// Leaves the flushing vector mode in force, in which widening its result
// would flush it.
float Quarter(Guest& g, u32 object) {
  EnterScalarFloatMode(g.ctx);
  float quarter = g.Read<float>(object + 8) / 4;
  detail::FloatModeFence(quarter);
  EnterVectorFloatMode(g.ctx);
  return quarter;
}
GUEST_FUNCTION(0x82100B20, Quarter);
u32 MeasureTwice(Guest& g, u32 object, u32 x) { return 2 * Measure(g, object, x); }
GUEST_FUNCTION(0x82100B40, MeasureTwice);

class VirtualCallTest : public testing::GuestTest {
 protected:
  VirtualCallTest() {
    object = env.Alloc(16);
    g.Write<u32>(object, kTable);
    g.Write<u32>(object + 4, 3);
  }
  void Target(u32 address) { env.PutTitle<u32>(kTable + 4 * 3, address); }
  // Slot 3 called with x, at the fixture's site or without a site.
  u32 Call(bool at_site, u32 x) {
    return at_site ? g.CallVirtualAs<u32(u32)>(site, object, 3, x) : g.CallVirtualAs<u32(u32)>(object, 3, x);
  }
  static constexpr u32 kTable = 0x82000200;
  u32 object = 0;
  VirtualCallSite site;
};

// A call made at a site and one made without: the typed body bound at the
// slot's target runs as a host function, with all the arguments or with the
// object alone, and the registers are left as they were.
TEST_F(VirtualCallTest, TheTypedBodyBoundAtTheTargetRunsWithTheRegistersLeftAlone) {
  for (const bool at_site : {false, true}) {
    SCOPED_TRACE(at_site ? "at a site" : "without a site");
    for (const auto& [target, expected] : {std::pair{0x82100B00u, 305u}, std::pair{0x82100B10u, 10u}}) {
      Target(target);
      ctx.r3.u64 = ctx.r4.u64 = ctx.ctr.u64 = kUntouched;
      EXPECT_EQ(Call(at_site, 5), expected) << std::hex << target;
      EXPECT_EQ(ctx.r3.u64, kUntouched);
      EXPECT_EQ(ctx.r4.u64, kUntouched);
      EXPECT_EQ(ctx.ctr.u64, kUntouched);
    }
  }
}

// A float result taken as the register would hold it: a denormal that the
// body leaves with the flushing mode in force keeps its bits, directly and
// through the table (a fake that runs the body).
TEST_F(VirtualCallTest, AFloatResultKeepsItsBitsOnBothPaths) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 12;
  g.Write<float>(object + 8, tiny);
  Target(0x82100B20);
  for (const bool faked : {false, true}) {
    SCOPED_TRACE(faked ? "through the table" : "directly");
    if (faked) env.FakeAt(0x82100B20).Does([](PPCContext& c, u8* b) { RunBody<Quarter>(c, b); });
    for (const bool at_site : {false, true}) {
      ctx.vscr_nj = 1;
      const double quarter = at_site ? g.CallVirtualAs<double()>(site, object, 3) : g.CallVirtualAs<double()>(object, 3);
      EXPECT_EQ(quarter, static_cast<double>(std::numeric_limits<float>::denorm_min() * 3)) << at_site;
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u) << "the result is taken in the scalar mode";
    }
  }
}

// Whatever the table entry holds now wins, on every call and at a site that
// kept the body of an earlier one: a host override bound at the target, a
// typed body bound there since (run as a host function), a fake (run with
// its registers) and, put back, the body linked there.
TEST_F(VirtualCallTest, AnOverrideARebindingAndAFakeAtTheTargetWin) {
  for (const bool at_site : {false, true}) {
    SCOPED_TRACE(at_site ? "at a site" : "without a site");
    const auto call = [&](u32 x) { return Call(at_site, x); };
    Target(0x82100A10);  // Weigh, with its override bound at the address
    EXPECT_EQ(call(2), 3u * 2 + 1000);
    Target(0x82100B00);
    EXPECT_EQ(call(5), 305u);
    const qel::ppc::PPCFuncMapping rebound[] = {{0x82100B00, 0, env.LinkedBody(0x82100B40)}};
    ASSERT_TRUE(env.binding().Patch(rebound));
    ctx.r4.u64 = kUntouched;
    EXPECT_EQ(call(5), 610u);
    EXPECT_EQ(ctx.r4.u64, kUntouched);
    testing::FakeFunction& fake = env.FakeAt(0x82100B00).Returns(77);
    EXPECT_EQ(call(5), 77u);
    ASSERT_FALSE(fake.calls().empty());
    EXPECT_EQ(fake.calls().back().r[0], object);
    EXPECT_EQ(fake.calls().back().r[1], 5u);
    EXPECT_EQ(fake.calls().back().ctr, 0x82100B00u);
    env.RestoreLinked(0x82100B00);
    EXPECT_EQ(call(5), 305u);
  }
}

// Two objects of two classes called in turn, at one site and without one,
// whose targets (Weigh, Measure) share the line that calls without a site
// keep their targets in: each call runs its own class's body.
TEST_F(VirtualCallTest, CallsOfTwoClassesInTurnEachRunTheirOwnBody) {
  constexpr u32 kOtherTable = 0x82000300;
  Target(0x82100A00);
  env.PutTitle<u32>(kOtherTable + 4 * 3, 0x82100B00);
  const u32 other = env.Alloc(16);
  g.Write<u32>(other, kOtherTable);
  g.Write<u32>(other + 4, 4);
  for (const bool at_site : {false, true}) {
    SCOPED_TRACE(at_site ? "at a site" : "without a site");
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Call(at_site, 5), 3u * 5);
      EXPECT_EQ(at_site ? g.CallVirtualAs<u32(u32)>(site, other, 3, 5u) : g.CallVirtualAs<u32(u32)>(other, 3, 5u), 405u);
    }
  }
}

// A body that takes more than the object and the arguments given, and a raw
// body, run through the table: the registers the call does not give are as
// the context holds them.
TEST_F(VirtualCallTest, OtherBodiesRunThroughTheTableWithTheirRegisters) {
  for (const bool at_site : {false, true}) {
    SCOPED_TRACE(at_site ? "at a site" : "without a site");
    Target(0x82100240);  // Pair (a, b) -> a - b
    for (int round = 0; round < 2; ++round) {
      ctx.r4.u64 = 1;
      EXPECT_EQ(at_site ? g.CallVirtualAs<u32()>(site, object, 3) : g.CallVirtualAs<u32()>(object, 3), object - 1);
    }
    Target(0x82100210);  // SwapRegisters
    EXPECT_EQ(Call(at_site, 9), 9u);
    EXPECT_EQ(ctx.r4.u64, object);
  }
}

// A target whose entry is empty reaches the runtime's miss as CallVirtual's
// call does, and a fake at the end of the lookup range (where the fixture
// keeps them) runs with its registers. The signature is one no other call
// of this program makes, so that the first of these calls is its first.
TEST_F(VirtualCallTest, AnEmptyEntryMissesAndAFakeAtTheRangesEndRuns) {
  Target(0x82100B70);  // bound to nothing
  g.CallVirtualAs<void(u32, u32, u32)>(object, 3, 1u, 2u, 3u);
  ASSERT_EQ(env.traps().size(), 1u);
  EXPECT_EQ(env.traps()[0].miss_target, 0x82100B70u);
  testing::FakeFunction& fake = env.AddFake("at the end").Returns(41);
  Target(fake.address());
  EXPECT_EQ(g.CallVirtualAs<u32(u32, u32, u32)>(object, 3, 1u, 2u, 3u), 41u);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].r[3], 3u);
}

// A site is one thread's. In the checked builds a call at a site by a second
// thread stops the program, also once the first thread is done with it;
// each thread at a site of its own runs its calls.
TEST_F(VirtualCallTest, ASecondThreadsCallAtASiteStopsTheProgramInCheckedBuilds) {
#if !defined(QEL_GUEST_CHECKED_SITES)
  GTEST_SKIP() << "only the checked builds (the sanitizer presets) check the thread of a site";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Target(0x82100B00);
  EXPECT_EQ(Call(true, 5), 305u);
  EXPECT_DEATH(std::thread([&] { Call(true, 5); }).join(), "a virtual call site is used by two threads");
  u32 other_result = 0;
  std::thread([&] {
    VirtualCallSite own;
    other_result = g.CallVirtualAs<u32(u32)>(own, object, 3, 6u);
  }).join();
  EXPECT_EQ(other_result, 306u);
  EXPECT_EQ(Call(true, 7), 307u);
#endif
}

// ---- Float bits on every path ------------------------------------------------

// Gives back its float argument: as a declared routine, and as slot 3 of a
// class, also as a double (the result register read whole).
float Echo(Guest&, float x) { return x; }
GUEST_FUNCTION(0x82100320, Echo);
GUEST_ROUTINE(EchoRoutine, 0x82100320, float(float x));
float EchoMember(Guest&, u32, float x) { return x; }
GUEST_FUNCTION(0x82100B80, EchoMember);

// A single and its register, which holds it widened exactly: sign and
// exponent kept (an all-ones exponent stays all ones), the fraction moved up
// 29 bits. A move keeps every bit, a signalling NaN's included.
struct SingleAndRegister {
  u32 single;
  u64 in_register;
  const char* what;
};
constexpr SingleAndRegister kSinglesInRegisters[] = {
    {0x7F800001, 0x7FF0000020000000, "signalling NaN"},
    {0x7F800008, 0x7FF0000100000000, "signalling NaN, its payload's lowest bit clear"},
    {0xFFBFFFFF, 0xFFF7FFFFE0000000, "negative signalling NaN, every payload bit"},
    {0x7FC00001, 0x7FF8000020000000, "quiet NaN with a payload"},
    {0x3FC00000, 0x3FF8000000000000, "1.5"},
    {0x00000003, 0x36B8000000000000, "denormal"},
};

// Every way of calling gives the single's bits back, through a typed body
// run directly and through the registers (to the body, or to a fake that
// runs it), and the register in between holds its exact widening.
TEST_F(VirtualCallTest, AFloatKeepsItsBitsOnEveryPath) {
  Target(0x82100B80);
  struct Way {
    const char* what;
    std::function<float(float)> call;
    bool through_registers;
  };
  const Way ways[] = {
      {"declared call", [&](float x) { return g.Call(EchoRoutine, x); }, false},
      {"declared call through the table", [&](float x) { return g.CallThroughTable(EchoRoutine, x); }, true},
      {"call at the address", [&](float x) { return g.CallAt<float>(0x82100320, x); }, true},
      {"virtual call of the signature", [&](float x) { return g.CallVirtualAs<float(float)>(object, 3, x); }, false},
      {"virtual call at a site", [&](float x) { return g.CallVirtualAs<float(float)>(site, object, 3, x); }, false},
      {"virtual call through the registers", [&](float x) { return g.CallVirtual<float>(object, 3, x); }, true},
  };
  for (const bool faked : {false, true}) {
    if (faked) {
      env.FakeAt(0x82100320).Does([](PPCContext& c, u8* b) { RunBody<Echo>(c, b); });
      env.FakeAt(0x82100B80).Does([](PPCContext& c, u8* b) { RunBody<EchoMember>(c, b); });
    }
    for (const Way& way : ways) {
      for (const SingleAndRegister& value : kSinglesInRegisters) {
        SCOPED_TRACE(fmt::format("{}{}, {}", way.what, faked ? " to a fake" : "", value.what));
        ctx.f[1] = 0.0;
        EXPECT_EQ(std::bit_cast<u32>(way.call(std::bit_cast<float>(value.single))), value.single);
        if (faked || way.through_registers) {
          EXPECT_EQ(std::bit_cast<u64>(ctx.f[1]), value.in_register);
        }
      }
    }
  }
  // The result read whole, as the register holds it, directly and through
  // the registers.
  env.RestoreLinked(0x82100B80);
  for (const SingleAndRegister& value : kSinglesInRegisters) {
    SCOPED_TRACE(value.what);
    const float x = std::bit_cast<float>(value.single);
    EXPECT_EQ(std::bit_cast<u64>(g.CallVirtualAs<double(float)>(object, 3, x)), value.in_register);
    EXPECT_EQ(std::bit_cast<u64>(g.CallVirtual<double>(object, 3, x)), value.in_register);
  }
}

// A float result taken from a register that a raw body left: a single's
// exact widening gives that single, NaN or not; any other double rounds as
// the host conversion does, a NaN staying a NaN (quieted) where its
// fraction has no bit in the single's 23. The expected bits of those that
// are no widening are what the hardware's own conversion gives, and what
// rounding to single gives on the console (a signalling NaN quieted, its
// fraction cut to the single's 23 bits).
TEST_F(RoutineTest, AFloatResultOfARawBodyIsTheSingleItsRegisterHolds) {
  struct Case {
    u64 left;
    u32 expected;
  };
  const Case cases[] = {
      {0x7FF0000020000000, 0x7F800001}, {0x7FF0000100000000, 0x7F800008}, {0xFFF7FFFFE0000000, 0xFFBFFFFF},
      {0x7FF8000020000000, 0x7FC00001},
      {0x7FF0000000000001, 0x7FC00000}, {0xFFF4000000000001, 0xFFE00000}, {0x3FF0000000000001, 0x3F800000},
      // The highest fraction bit that the single has no place for.
      {0x7FF0000010000000, 0x7FC00000},
      {0x7FF0000000000000, 0x7F800000},
  };
  for (const Case& c : cases) {
    env.FakeAt(0x82100320).ReturnsFloat(std::bit_cast<double>(c.left));
    EXPECT_EQ(std::bit_cast<u32>(g.Call(EchoRoutine, 1.0f)), c.expected) << std::hex << c.left;
  }
}

// Where a call without a site looks first: at the address of every typed body
// the program links in the lookup range, the table's slot of that body; at
// any other code word, a slot whose function no table entry holds.
TEST(BoundTypedThunks, EveryBoundAddressNamesItsBodysSlotAndNoOtherDoes) {
  const TypedThunks& thunks = ProgramTypedThunks();
  size_t bound = 0;
  for (const BindingRecord& record : LinkedBindings()) {
    const u32 offset = record.address - kCodeBase;
    if (record.kind != BindingKind::kBody || record.entry == nullptr || offset >= kLookupRange) continue;
    const TypedThunkSlot* slot = BoundTypedThunk(offset);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot, thunks.Find(record.function)) << std::hex << record.address;
    EXPECT_EQ(slot->entry, record.entry());
    ++bound;
  }
  EXPECT_GE(bound, 4u);
  for (const u32 unbound : {0x82100B70u, 0x82100B04u, kCodeBase}) {
    const TypedThunkSlot* slot = BoundTypedThunk(unbound - kCodeBase);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->thunk, &detail::NoTypedThunk) << std::hex << unbound;
    EXPECT_EQ(slot->entry, nullptr);
  }
}

TEST(Declarations, EachDeclarationLeavesOneRecord) {
  int scale = 0, data = 0;
  for (const DeclarationRecord& d : LinkedDeclarations()) {
    if (d.address == 0x82100200) {
      ++scale;
      EXPECT_EQ(d.kind, DeclarationKind::kRoutine);
      EXPECT_STREQ(d.signature, ScaleRoutine.signature());
    }
    if (d.address == 0x82000100) {
      ++data;
      EXPECT_EQ(d.kind, DeclarationKind::kTitleData);
      EXPECT_STREQ(d.name, "kTestConstant");
    }
  }
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(data, 1);
  // Title data whose address nothing gives is declared like the rest and
  // leaves a note of its own.
  int guessed = 0;
  for (const DeclarationRecord& d : LinkedDeclarations()) {
    if (d.address == 0x82000110) guessed += d.kind == DeclarationKind::kTitleData ? 1 : 100;
  }
  EXPECT_EQ(guessed, 1);
  std::vector<std::string> notes;
  for (const least::LeastFormNote& note : least::LinkedLeastFormNotes()) {
    if (note.kind == least::LeastFormKind::kTitleData && std::string_view(note.file).ends_with("routine_test.cpp")) {
      notes.push_back(fmt::format("{:08X} {} {}", note.address, note.name, note.reason));
    }
  }
  EXPECT_EQ(notes, std::vector<std::string>{"82000110 kGuessedConstant read by the test area; nothing gives its address"});
  static_assert(kGuessedConstant == 0x82000110);
  EXPECT_EQ(SignatureName(ScaleRoutine.signature()), "unsigned int(unsigned int, unsigned int)");
}

TEST(Declarations, TheCheckNamesEveryPlaceOfEachFault) {
  auto resolved = ResolveBindings(LinkedBindings());
  ASSERT_TRUE(resolved);
  std::vector<DeclarationRecord> declarations(LinkedDeclarations().begin(), LinkedDeclarations().end());
  declarations.push_back({0x82000100, 7, DeclarationKind::kTitleData, {}, "kOther", "guest/a/title_data.h", nullptr});
  declarations.push_back({0x82100200, 9, DeclarationKind::kTitleData, {}, "kCodeAsData", "guest/b/title_data.h", nullptr});
  const auto checked = CheckDeclarations(*resolved, declarations);
  ASSERT_FALSE(checked);
  const std::string& message = checked.error().message;
  EXPECT_NE(message.find("82000100 is declared twice: kTestConstant"), std::string::npos) << message;
  EXPECT_NE(message.find("and kOther (guest/a/title_data.h:7)"), std::string::npos) << message;
  EXPECT_NE(message.find("82100200 is declared twice: ScaleRoutine"), std::string::npos) << message;
  EXPECT_NE(message.find("and kCodeAsData (guest/b/title_data.h:9)"), std::string::npos) << message;
  EXPECT_NE(message.find("routine PairAsSingle"), std::string::npos) << message;
  EXPECT_NE(message.find("is declared as unsigned int(unsigned int), but its body Pair"), std::string::npos)
      << message;
  EXPECT_NE(message.find("routine_test.cpp"), std::string::npos) << message;
  EXPECT_NE(message.find("routine TwiceAsRaw"), std::string::npos) << message;
  EXPECT_NE(message.find("is declared as raw, but its body Twice"), std::string::npos) << message;

  // Without the extra data, only the two signatures are at fault; without
  // its bindings, every routine is bound nowhere.
  const auto signatures = CheckDeclarations(*resolved, LinkedDeclarations());
  ASSERT_FALSE(signatures);
  EXPECT_EQ(std::count(signatures.error().message.begin(), signatures.error().message.end(), '\n'), 1)
      << signatures.error().message;
  const auto unbound = CheckDeclarations({}, LinkedDeclarations());
  ASSERT_FALSE(unbound);
  EXPECT_NE(unbound.error().message.find("routine ScaleRoutine"), std::string::npos);
  EXPECT_NE(unbound.error().message.find("nothing binds it"), std::string::npos);
}

TEST(Declarations, OneHeaderUnderTwoSpellingsIsOneDeclaration) {
  auto resolved = ResolveBindings(LinkedBindings());
  ASSERT_TRUE(resolved);
  const auto original = std::find_if(LinkedDeclarations().begin(), LinkedDeclarations().end(),
                                     [](const DeclarationRecord& d) { return d.address == 0x82000100; });
  ASSERT_NE(original, LinkedDeclarations().end());
  std::string stripped = original->file;
  while (stripped.starts_with("../")) stripped.erase(0, 3);
  const std::string relative = "../../" + stripped, absolute = "/home/builder/checkout/" + stripped;
  const std::string elsewhere = "/home/builder/checkout/other_" + stripped;
  std::vector<DeclarationRecord> declarations(LinkedDeclarations().begin(), LinkedDeclarations().end());
  for (const std::string* file : {&relative, &absolute}) {
    DeclarationRecord copy = *original;
    copy.file = file->c_str();
    declarations.push_back(copy);
  }
  const auto spelled = CheckDeclarations(*resolved, declarations);
  ASSERT_FALSE(spelled);  // the two signature faults of the test's own routines
  EXPECT_EQ(spelled.error().message.find("82000100 is declared twice"), std::string::npos) << spelled.error().message;

  DeclarationRecord other = *original;
  other.file = elsewhere.c_str();
  declarations.push_back(other);
  const auto twice = CheckDeclarations(*resolved, declarations);
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message.find("82000100 is declared twice"), std::string::npos) << twice.error().message;
}

}  // namespace
}  // namespace corvale::guest
