/*
 * Checks the layer that lets typed C++ functions stand at guest addresses and lets guest-style
 * calls reach them. The macro lines bind small bodies at file scope; the KitTest cases then call
 * them by address, with the context, memory base, fakes and recorded traps coming from the
 * fixture. Those cases follow a call from registers to C++ arguments and back, then cover memory,
 * reservations, stack frames and device pages. The plain TEST cases need no fixture: they hand
 * records to ResolveBindings, run the instruction helpers, some on a local PPCContext, and count
 * the lines of the once-only log.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/testing/log_lines.h"

namespace corvale::guest {
namespace {

// Test bodies at test addresses; this program links no real guest code.
constexpr u32 kMixAddress = 0x82100000;
// These constants repeat the literals in the binding lines below, so an address has to change in
// both places.
constexpr u32 kOverriddenAddress = 0x82100010;
constexpr u32 kRawAddress = 0x82100020;
constexpr u32 kFrameUserAddress = 0x82100030;

// Gives each argument its own decimal place, so a value taken from the wrong register shows in the
// sum: 2.5, 7 and 9 make 7000 + 9 + 25 = 7034.
u32 Mix(Guest&, float a, u32 b, u32 c) { return b * 1000 + c + static_cast<u32>(a * 10.0f); }
GUEST_FUNCTION(0x82100000, Mix);

u32 Original(Guest&, u32 x) { return x * 2; }
GUEST_FUNCTION(0x82100010, Original);

// Calls Original as a plain C++ function. A call through the address would arrive back here,
// because the override is what runs there. For 5 and 1 the result is 10 + 100 + 1 = 111.
u32 Override(Guest& g, u32 x, u32 y) { return Original(g, x) + 100 + y; }
HOST_OVERRIDE(0x82100010, Override);

void RawSwap(PPCContext& ctx, u8*) { std::swap(ctx.r3.u64, ctx.r4.u64); }
GUEST_FUNCTION(0x82100020, RawSwap);

// Passes the address of a stack temporary to a callee (r3 holds the callee's
// address) and returns what the callee left there.
u32 FrameUser(Guest& g, u32 callee) {
  GuestFrame frame(g, 8);
  // Zeroed first, so a callee that stores nothing yields 0 and not what earlier use of the stack
  // left behind.
  g.Write<u32>(frame.Locals(), 0);
  g.CallAt(callee, frame.Local<u32>());
  return g.Read<u32>(frame.Locals());
}
GUEST_FUNCTION(0x82100030, FrameUser);

s32 NegativeTwo(Guest&) { return -2; }
float Half(Guest&, double x) { return static_cast<float>(x / 2); }
bool IsOdd(Guest&, u32 x) { return (x & 1) != 0; }

using KitTest = testing::GuestTest;

TEST(BigEndian, FieldsLieInGuestByteOrder) {
  struct Record {
    be<u32> word;
    be<u16> half;
    be<s16> signed_half;
    be<float> value;
    be<Ptr<Record>> next;
  };
  // The fields fill the record without padding: 4 + 2 + 2 + 4 bytes put next at offset 12, and its
  // 4 bytes end at 16.
  GUEST_SIZE(Record, 16);
  GUEST_OFFSET(Record, next, 12);
  Record r;
  r.word = 0x11223344;
  r.half = 0xAABB;
  r.signed_half = -2;
  r.value = 1.0f;
  r.next = Ptr<Record>(0x82001000);
  const u8 expected[16] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xFF, 0xFE,
                           0x3F, 0x80, 0x00, 0x00, 0x82, 0x00, 0x10, 0x00};
  EXPECT_EQ(std::memcmp(&r, expected, 16), 0);
  EXPECT_EQ(r.signed_half, -2);
  // Pointer arithmetic counts in records, as in C++: two records of 16 bytes move the address by
  // 0x20.
  EXPECT_EQ(Ptr<Record>(r.next) + 2, Ptr<Record>(0x82001020));
  r.word += 1;
  EXPECT_EQ(r.word, 0x11223345u);
}

TEST_F(KitTest, ArgumentPositionRuleOnEntry) {
  // In the mask, bits 1 and 2 stand for r4 and r5 and bit 16 for f1; bit 0, r3, stays clear. A raw
  // body takes no typed arguments, so its mask is 0.
  EXPECT_EQ(kArgumentMask<Mix>, 0x10006u) << "f1, r4 and r5: the float uses up r3's position";
  EXPECT_EQ(kArgumentMask<RawSwap>, 0u);
  ctx.f[1] = 2.5;
  ctx.r3.u64 = 0xDEAD;  // not an argument of Mix
  ctx.r4.u64 = 7;
  ctx.r5.u64 = 0xFFFFFFFF00000009ull;  // only the low word is a u32 argument
  CallAddress(ctx, base, kMixAddress);
  EXPECT_EQ(ctx.r3.u64, 7u * 1000 + 9 + 25);
}

TEST_F(KitTest, ArgumentPositionRuleOnCalls) {
  // The 64-bit value is -2 and is read back as an s32. The recorded arrays count from zero: f[0]
  // is f1 and r[0] is r3, so the integers that follow the float appear from r[1] on.
  testing::FakeFunction& fake = env.AddFake().Returns(0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(g.CallAt<s32>(fake.address(), 1.5f, 7u, s32{-3}), -2);
  ASSERT_EQ(fake.calls().size(), 1u);
  const testing::FakeCall& call = fake.calls()[0];
  EXPECT_EQ(call.f[0], 1.5);
  EXPECT_EQ(call.r[1], 7u);
  EXPECT_EQ(call.r[2], 0xFFFFFFFFFFFFFFFDull) << "signed arguments are sign-extended";
}

TEST_F(KitTest, ResultsGoToR3OrF1) {
  RunBody<NegativeTwo>(ctx, base);
  EXPECT_EQ(ctx.r3.u64, 0xFFFFFFFFFFFFFFFEull);
  ctx.f[1] = 3.0;
  RunBody<Half>(ctx, base);
  EXPECT_EQ(ctx.f[1], 1.5);
  // The argument is even but has a bit set above the low byte. The bool result has to replace the
  // whole register: writing just the low byte would leave 0x100, which reads as true.
  ctx.r3.u64 = 0x100;  // low byte 0
  RunBody<IsOdd>(ctx, base);
  EXPECT_EQ(ctx.r3.u64, 0u);
}

TEST_F(KitTest, RawBodiesSeeTheContext) {
  ctx.r3.u64 = 1;
  ctx.r4.u64 = 2;
  CallAddress(ctx, base, kRawAddress);
  EXPECT_EQ(ctx.r3.u64, 2u);
  EXPECT_EQ(ctx.r4.u64, 1u);
}

TEST_F(KitTest, CallsToAnOverriddenAddressRunTheOverride) {
  EXPECT_EQ(g.CallAt<u32>(kOverriddenAddress, 5u, 1u), 5u * 2 + 100 + 1);
  // The body and its override are two records at one address, yet the resolved table must hold a
  // single entry for it.
  ASSERT_EQ(std::count_if(env.bindings().begin(), env.bindings().end(),
                          [](const ResolvedBinding& b) { return b.address == kOverriddenAddress; }),
            1);
  const ResolvedBinding& binding = *std::find_if(env.bindings().begin(), env.bindings().end(), [](const auto& b) {
    return b.address == kOverriddenAddress;
  });
  EXPECT_EQ(binding.kind, BindingKind::kOverride);
  EXPECT_EQ(binding.mask, kArgumentMask<Original>) << "the table keeps the replaced body's mask";
  EXPECT_EQ(env.binding().Lookup(kOverriddenAddress), binding.function);
}

TEST_F(KitTest, IndirectCallWithAFilledSlotRunsIt) {
  testing::FakeFunction& fake = env.AddFake();
  // A marker value, so that a write to the field on the successful path would be noticed.
  ctx.miss_target = 0x1234;
  CallIndirect(ctx, base, fake.address(), 0x82091234);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].ctr, fake.address());
  EXPECT_EQ(fake.calls()[0].lr, 0x82091234u);
  EXPECT_EQ(ctx.miss_target, 0x1234u) << "a served call leaves miss_target alone";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(KitTest, IndirectCallMissesGoToResolveFunction) {
  struct Case {
    u32 target;
    const char* why;
  };
  // The first two targets are 0x10000 bytes apart: the lookup range goes on that far past the
  // code. The last one is aligned, but a binding covers just the entry address of its function.
  const Case cases[] = {
      {0x8240D4C8, "first address past the code: inside the lookup range, empty slot"},
      {0x8241D4C8, "first address past the lookup range"},
      {0x82000000, "below the code"},
      {kMixAddress + 4, "inside a function's body"},
  };
  for (const Case& c : cases) {
    // Set again for each case, to show that a miss comes back to the caller with r3 untouched.
    ctx.r3.u64 = 42;
    CallIndirect(ctx, base, c.target, 0x82095550);
    EXPECT_EQ(ctx.miss_target, c.target) << c.why;
    EXPECT_EQ(ctx.ctr.u64, c.target) << c.why;
    EXPECT_EQ(ctx.r3.u64, 42u) << c.why;
  }
  // The count is asserted before the loop indexes the traps; a shorter list would otherwise be
  // read past its end.
  ASSERT_EQ(env.traps().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(env.traps()[i].code, qel::ppc::kTrapUnresolvedCall);
    EXPECT_EQ(env.traps()[i].miss_target, cases[i].target);
    EXPECT_EQ(env.traps()[i].lr, 0x82095550u) << "lr holds the return address before the runtime resolves";
  }
}

TEST_F(KitTest, TheLookupRangeRunsPastTheCode) {
  // The same address is an empty slot in the miss test above. Filling it is enough to make the
  // call work, so the range and not the end of the code limits what can be called.
  testing::FakeFunction& fake = env.FakeAt(0x8240D4C8);
  CallIndirect(ctx, base, 0x8240D4C8, 0);
  EXPECT_EQ(fake.calls().size(), 1u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(KitTest, FakesTakeThePlaceOfBoundFunctions) {
  // Mix itself would return 2000 + 3 + 10 = 2013 for these arguments, so a result of 3 proves that
  // the fake ran.
  testing::FakeFunction& fake = env.FakeAt(kMixAddress).Returns(3);
  EXPECT_EQ(g.CallAt<u32>(kMixAddress, 1.0f, 2u, 3u), 3u);
  EXPECT_EQ(fake.calls().size(), 1u);
  EXPECT_THROW(env.FakeAt(0x8241D4C8), std::invalid_argument) << "outside the lookup range";
}

TEST_F(KitTest, VirtualCallsReadTheTableFromGuestMemory) {
  testing::FakeFunction& slot0 = env.AddFake();
  testing::FakeFunction& slot2 = env.AddFake().Returns(9);
  env.PutTitleVtable(0x82004000, {slot0.address(), 0, slot2.address()});
  const u32 object = env.Alloc(16);
  // The object's first word points to its table. Index 2 then reads the word at 0x82004008, and
  // the object goes to the callee as the first argument, ahead of 55.
  g.Write<u32>(object, 0x82004000);
  EXPECT_EQ(g.CallVirtual<u32>(object, 2, 55u), 9u);
  EXPECT_TRUE(slot0.calls().empty());
  ASSERT_EQ(slot2.calls().size(), 1u);
  EXPECT_EQ(slot2.calls()[0].r[0], object);
  EXPECT_EQ(slot2.calls()[0].r[1], 55u);
  EXPECT_EQ(slot2.calls()[0].ctr, slot2.address());
}

TEST_F(KitTest, GuestFramesHoldTemporariesForCallees) {
  // Guest addresses use the low word of r1. The marked upper half shows that the frame moves the
  // low word alone and that the full 64 bits are back after the call.
  const u64 r1 = ctx.r1.u64 | 0xABCD000000000000ull;  // upper half survives
  ctx.r1.u64 = r1;
  testing::FakeFunction& callee = env.AddFake().Does([r1](PPCContext& c, u8* b) {
    Guest(c, b).Write<u32>(c.r3.u32, 0x600DF00D);
    // The frame lies below the caller's stack pointer, chained to it; the
    // register's upper half is the caller's.
    EXPECT_EQ(c.r1.u64 >> 32, r1 >> 32);
    EXPECT_EQ(c.r1.u32 % 16, 0u);
    EXPECT_EQ(Guest(c, b).Read<u32>(c.r1.u32), 0x700FFF00u);
    EXPECT_GE(c.r3.u32, c.r1.u32 + GuestFrame::kLinkageSize);
  });
  EXPECT_EQ(g.CallAt<u32>(kFrameUserAddress, callee.address()), 0x600DF00Du);
  EXPECT_EQ(ctx.r1.u64, r1);
}

TEST_F(KitTest, WordReservationTouchesOnlyTheFirstFourBytes) {
  const u32 word = env.Alloc(8);
  g.Write<u32>(word, 0xCAFEBABE);
  ctx.reservation = 0x1111111111111111ull;
  EXPECT_EQ(LoadReserved32(ctx, base, word), 0xCAFEBABEu);
  // Looks at the raw bytes because the reservation keeps them in guest memory order, while the
  // return value is already converted for the host.
  const u8* r = reinterpret_cast<const u8*>(&ctx.reservation);
  EXPECT_EQ((std::array<u8, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
            (std::array<u8, 8>{0xCA, 0xFE, 0xBA, 0xBE, 0x11, 0x11, 0x11, 0x11}));
}

TEST_F(KitTest, StoreConditionalComparesTheReservedValue) {
  const u32 word = env.Alloc(8);
  g.Write<u32>(word, 5);
  // Set beforehand to show that the store writes lt, gt and eq but leaves so as it was.
  ctx.cr0.so = 1;
  LoadReserved32(ctx, base, word);
  EXPECT_TRUE(StoreConditional32(ctx, base, word, 6));
  EXPECT_EQ((std::array{ctx.cr0.lt, ctx.cr0.gt, ctx.cr0.eq, ctx.cr0.so}), (std::array<u8, 4>{0, 0, 1, 1}));
  EXPECT_EQ(g.Read<u32>(word), 6u);

  // Another thread changes the word: the store fails and leaves it.
  LoadReserved32(ctx, base, word);
  // Joining before the store completes the other thread's write first, so the result does not
  // depend on timing.
  std::thread([&] { Guest(ctx, base).Write<u32>(word, 7); }).join();
  EXPECT_FALSE(StoreConditional32(ctx, base, word, 8));
  EXPECT_EQ(ctx.cr0.eq, 0);
  EXPECT_EQ(g.Read<u32>(word), 7u);

  // Changed and changed back: the value is what counts, so it succeeds.
  LoadReserved32(ctx, base, word);
  std::thread([&] {
    Guest other(ctx, base);
    other.Write<u32>(word, 1);
    other.Write<u32>(word, 7);
  }).join();
  EXPECT_TRUE(StoreConditional32(ctx, base, word, 9));

  const u32 dword = env.Alloc(8);
  g.Write<u64>(dword, 0x0102030405060708ull);
  EXPECT_EQ(LoadReserved64(ctx, base, dword), 0x0102030405060708ull);
  EXPECT_TRUE(StoreConditional64(ctx, base, dword, 0x1112131415161718ull));
  EXPECT_EQ(g.Read<u64>(dword), 0x1112131415161718ull);
}

TEST_F(KitTest, RestoringASavedContextKeepsTheRuntimeBytes) {
  // Two fill patterns tell the sources apart: 0x11 is what was saved, 0xEE is what the call left.
  // After the restore, bytes up to 0xA6F come from the saved copy and 0xA70 to 0xA7F still hold
  // the call's bytes.
  std::memset(&ctx.runtime_a60, 0x11, sizeof(ctx.runtime_a60));
  ctx.lr.u64 = 0x82001234;
  ctx.cr6.eq = 1;
  ctx.v[127].u32[0] = 0x5555;
  const SavedContext saved(ctx);
  testing::FakeFunction& call = env.AddFake().Does([](PPCContext& c, u8*) {
    std::memset(&c, 0xEE, sizeof(PPCContext));  // the call changes everything
  });
  g.CallAt(call.address());
  saved.RestoreTo(ctx);
  const u8* bytes = reinterpret_cast<const u8*>(&ctx);
  EXPECT_EQ(ctx.lr.u64, 0x82001234u);
  EXPECT_EQ(ctx.cr6.eq, 1);
  EXPECT_EQ(ctx.v[127].u32[0], 0x5555u);
  EXPECT_EQ(bytes[0xA6F], 0x11) << "below 0xA70 is restored";
  for (size_t i = 0xA70; i < 0xA80; ++i) EXPECT_EQ(bytes[i], 0xEE) << std::hex << i;
}

TEST_F(KitTest, DeviceAccessesGoToTheRuntimeOnlyInDevicePages) {
  // Static so that the recipient's lambdas, which capture nothing, can reach it; cleared because
  // its contents would outlast one run of the test.
  static std::vector<std::pair<u32, u32>> stores;
  stores.clear();
  // The recipient is shared beyond this test, so the earlier one is put back below. The check in
  // between is an EXPECT, which does not return early and skip that step.
  const auto previous = qel::ppc::SetMMIORecipient(
      0, {nullptr, [](void*, u32 address) { return address ^ 0xFFFFFFFF; },
          [](void*, u32 address, u32 value) { stores.push_back({address, value}); }});
  StoreDevice32(base, 0x7FC80010, 0x11223344);
  EXPECT_EQ(LoadDevice32(base, 0x7FC80010), 0x7FC80010u ^ 0xFFFFFFFF);
  // The next page up is ordinary memory: word-aligned and byte-reversed.
  StoreDevice32(base, 0x7FC90012, 0x11223344);
  qel::ppc::SetMMIORecipient(0, previous);
  EXPECT_EQ(stores, (std::vector<std::pair<u32, u32>>{{0x7FC80010, 0x11223344}}));
  // The store to 0x7FC90012 was rounded down to 0x7FC90010 and lies there with its high byte
  // first. The load from 0x7FC90011 rounds to the same word.
  EXPECT_EQ(base[0x7FC90010], 0x11);
  EXPECT_EQ(base[0x7FC90013], 0x44);
  EXPECT_EQ(LoadDevice32(base, 0x7FC90011), 0x11223344u);
}

TEST_F(KitTest, CacheBlockZeroClearsTheWholeBlock) {
  const u32 block = env.Alloc(384, 128);
  std::memset(base + block, 0xAA, 384);
  // The address is 188 bytes in, inside the middle of three 128-byte blocks. It is rounded down to
  // 128, so bytes 128 to 255 are cleared and the neighbours at 127 and 256 keep 0xAA.
  ZeroCacheBlock(base, block + 128 + 60);
  EXPECT_EQ(base[block + 127], 0xAA);
  for (u32 i = 128; i < 256; ++i) ASSERT_EQ(base[block + i], 0) << i;
  EXPECT_EQ(base[block + 256], 0xAA);
}

TEST_F(KitTest, HookSitesLowerTheStackAroundTheRoutine) {
  const u64 r1 = ctx.r1.u64;
  // The routine's return value passes through HookSite. Its change to r3 stays, while r1 is
  // lowered by 0x540 for the routine and then put back.
  const u64 seen = HookSite(ctx, [&] {
    ctx.r3.u64 = 12;
    return ctx.r1.u64;
  });
  EXPECT_EQ(seen, r1 - 0x540);
  EXPECT_EQ(ctx.r1.u64, r1);
  EXPECT_EQ(ctx.r3.u64, 12u);
}

TEST_F(KitTest, TitleDataStaysOutOfTheLookupTable) {
  env.PutTitle<float>(0x82000100, 0.5f);
  EXPECT_EQ(g.Read<float>(0x82000100), 0.5f);
  env.PutTitleText(0x82000200, "corvale");
  EXPECT_STREQ(reinterpret_cast<const char*>(base + 0x82000200), "corvale");
  EXPECT_THROW(env.PutTitle<u32>(kLookupTable, 1), std::out_of_range);
  // The last word below 0x82000000, where title data begins, is refused with an exception, as is
  // the lookup table.
  EXPECT_THROW(env.PutTitle<u32>(0x81FFFFFC, 1), std::out_of_range);
}

TEST(ResolveBindings, RefusesInconsistentBindings) {
  PPCFunc* const a = +[](PPCContext&, u8*) {};
  PPCFunc* const b = +[](PPCContext&, u8*) {};
  // Bodies carry mask 1 and by default function a; the other kinds carry mask 2 and function b. A
  // resolved entry therefore shows which record its function and its mask came from.
  const auto body = [&](u32 address, PPCFunc* fn = nullptr) {
    return BindingRecord{address, BindingKind::kBody, {}, 1, 0, fn ? fn : a, "s", "body", nullptr, nullptr, nullptr};
  };
  const auto of_kind = [&](u32 address, BindingKind kind) {
    return BindingRecord{address, kind, {}, 2, 0, b, "s", "other", nullptr, nullptr, nullptr};
  };
  struct Case {
    std::vector<BindingRecord> records;
    const char* why;
  };
  const Case refused[] = {
      {{body(0x82090000), body(0x82090000, b)}, "two bodies at one address"},
      {{of_kind(0x82090000, BindingKind::kOverride), of_kind(0x82090000, BindingKind::kOverride)}, "two overrides"},
      {{body(0x82090002)}, "misaligned"},
      {{body(0x8208FFFC)}, "below the code"},
      {{body(StandInAddress(kStandInSlots))}, "past the code and its stand-in range"},
      {{of_kind(StandInAddress(0), BindingKind::kOverride)}, "an override in the stand-in range"},
      {{body(0x823B399C), of_kind(0x823B399C, BindingKind::kImport)}, "an import thunk with a body"},
  };
  for (const Case& c : refused) EXPECT_FALSE(ResolveBindings(c.records)) << c.why;

  // Given out of address order on purpose. The five records resolve to four entries sorted by
  // address, since the override and the body at 0x82090010 merge into one.
  const std::vector<BindingRecord> good = {body(0x82090010), of_kind(0x82090004, BindingKind::kImport),
                                           of_kind(0x82090010, BindingKind::kOverride), body(0x82090000),
                                           body(StandInAddress(kStandInSlots - 1))};
  auto resolved = ResolveBindings(good);
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_EQ(resolved->size(), 4u);
  EXPECT_EQ((*resolved)[3].address, 0x8240D4C8u + 4 * (kStandInSlots - 1)) << "the stand-in range follows the code";
  EXPECT_EQ((*resolved)[0].address, 0x82090000u);
  EXPECT_EQ((*resolved)[1].address, 0x82090004u);
  EXPECT_EQ((*resolved)[1].mask, 0u) << "import thunks carry no mask";
  EXPECT_EQ((*resolved)[2].function, b) << "the override wins";
  EXPECT_EQ((*resolved)[2].mask, 1u) << "with the body's mask";
}

}  // namespace
}  // namespace corvale::guest

namespace corvale::guest {
namespace {

TEST(Instructions, IntegerEdgeCases) {
  // This quotient does not fit in 32 bits, and in C++ both this division and one by zero are
  // undefined, so the helper has to catch them before dividing. It answers 0.
  EXPECT_EQ(DivideWord(static_cast<s32>(0x80000000), -1), 0u);
  EXPECT_EQ(DivideWord(7, 0), 0u);
  EXPECT_EQ(DivideWord(-7, 2), static_cast<u32>(-3)) << "truncates toward zero";
  EXPECT_EQ(DivideWordUnsigned(7, 0), 0u);
  EXPECT_EQ(DivideDoubleword(INT64_MIN, -1), 0u);

  struct Shift {
    u64 (*fn)(u64, u64);
    u64 value;
    u64 amount;
    u64 expected;
  };
  // Word shifts use the low six bits of the amount: 32 and 40 push every bit out, while 64 + 3
  // acts as 3 and gives 8. Doubleword shifts use seven bits, so 64 and 127 give 0. Word shifts
  // also ignore the upper half of the value and leave it clear in the result.
  const Shift shifts[] = {
      {ShiftLeftWord, 0x80000001, 1, 0x2},  {ShiftLeftWord, 1, 32, 0},          {ShiftLeftWord, 1, 64 + 3, 8},
      {ShiftRightWord, 0xFFFFFFFF00000010ull, 4, 1}, {ShiftRightWord, 0x10, 40, 0},
      {ShiftLeftDoubleword, 1, 63, 0x8000000000000000ull}, {ShiftLeftDoubleword, 1, 64, 0},
      {ShiftRightDoubleword, 0x8000000000000000ull, 127, 0},
  };
  for (const Shift& s : shifts) EXPECT_EQ(s.fn(s.value, s.amount), s.expected) << s.value << " by " << s.amount;

  EXPECT_EQ(CountLeadingZerosWord(0), 32u);
  EXPECT_EQ(CountLeadingZerosDoubleword(0), 64u);
  EXPECT_EQ(CountLeadingZerosWord(0x00800000), 8u);
}

TEST(Instructions, CarryAndAlgebraicShift) {
  PPCContext ctx{};
  struct Sraw {
    u64 value;
    u64 amount;
    u64 expected;
    u8 ca;
  };
  // Carry is 1 when the value is negative and a one bit is lost. An amount of 32 or more leaves
  // copies of the sign: 0x80000000 by 40 gives all ones with carry, 0x7FFFFFFF gives 0 without.
  const Sraw cases[] = {
      {0xFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFFull, 1},  // -1 >> 1 loses a one bit
      {0xFFFFFFFE, 1, 0xFFFFFFFFFFFFFFFFull, 0},  // -2 >> 1 loses a zero bit
      {0x80000000, 40, 0xFFFFFFFFFFFFFFFFull, 1},
      {0x7FFFFFFF, 40, 0, 0},
      {0x40, 3, 8, 0},
  };
  for (const Sraw& c : cases) {
    // Neither 0 nor 1, so a shift that failed to write the carry would be caught in both
    // directions.
    ctx.xer_ca = 7;
    EXPECT_EQ(ShiftRightAlgebraicWord(ctx, c.value, c.amount), c.expected) << c.value << " by " << c.amount;
    EXPECT_EQ(ctx.xer_ca, c.ca) << c.value << " by " << c.amount;
  }
  // The carry comes out of the low word, though the returned sum keeps bit 32. The next addition
  // depends on it: 1 + 1 + carry 1 = 3, which then clears the carry.
  EXPECT_EQ(AddCarrying(ctx, 0xFFFFFFFF, 1), 0x100000000ull);
  EXPECT_EQ(ctx.xer_ca, 1);
  EXPECT_EQ(AddExtended(ctx, 1, 1), 3u);
  EXPECT_EQ(ctx.xer_ca, 0);
}

TEST(Instructions, ConditionFields) {
  PPCContext ctx{};
  ctx.xer_so = 1;
  // The same bits are compared twice: as unsigned, 0x80000000 is greater than 1; as signed, it is
  // less. The so flag is copied from xer_so.
  Compare<u32>(ctx, ctx.cr7, 0x80000000u, 1u);
  EXPECT_EQ((std::array{ctx.cr7.lt, ctx.cr7.gt, ctx.cr7.eq, ctx.cr7.so}), (std::array<u8, 4>{0, 1, 0, 1}));
  Compare<s32>(ctx, ctx.cr7, static_cast<s32>(0x80000000u), 1);
  EXPECT_EQ(ctx.cr7.lt, 1);
  // A record-form word result whose low word is 0x80000000 is negative.
  const u64 result = 0x0000000080000000ull;
  SetRecord<s32>(ctx, static_cast<s32>(result));
  EXPECT_EQ(ctx.cr0.lt, 1);
  SetRecord<s64>(ctx, static_cast<s64>(result));
  EXPECT_EQ(ctx.cr0.gt, 1);
}

TEST(Instructions, MachineStateEnables) {
  PPCContext ctx{};
  ctx.msr = 0x9032;
  // These calls build on one another. The enables are 0x8000 and 0x0002: clearing both turns
  // 0x9032 into 0x1030, and setting both restores it. The other bits of the source value are
  // ignored, so 0xFFFF adds nothing else.
  WriteMachineStateEnables(ctx, 0x0000, false);
  EXPECT_EQ(ctx.msr, 0x1030u);
  WriteMachineStateEnables(ctx, 0xFFFF, false);
  EXPECT_EQ(ctx.msr, 0x9032u);
  WriteMachineStateEnables(ctx, 0xFFFF, true);
  EXPECT_EQ(ctx.msr, 0x1032u) << "from r13: 0x0002 taken, 0x8000 cleared";
}

}  // namespace
}  // namespace corvale::guest

namespace corvale::guest {
namespace {

using testing::LogLines;

// One place in the code, whatever the value: later calls with other numbers add no line.
void WarnAbout(u32 value) { GUEST_LOG_ONCE(kWarning, "corvale: value {} refused", value); }
template <int Place>
void WarnAt() {
  // Each instantiation is a place of its own, so WarnAt<1> and WarnAt<2> log once each.
  GUEST_LOG_ONCE(kWarning, "corvale: place {}", Place);
}

TEST(LogOnce, EachPlaceLogsItsFirstVisitOnlyAlsoFromManyThreads) {
  LogLines log;
  std::vector<std::thread> threads;
  // Whichever thread comes first writes the line, so its number is unpredictable and the check
  // below looks at the prefix alone. The log is captured before the first visit, since later
  // visits write nothing.
  for (u32 i = 0; i < 8; ++i) threads.emplace_back([i] { WarnAbout(i); });
  for (auto& t : threads) t.join();
  WarnAbout(99);
  WarnAt<1>();
  WarnAt<2>();
  WarnAt<1>();
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_TRUE(log.lines[0].starts_with("corvale: value ")) << log.lines[0];
  EXPECT_EQ(log.lines[1], "corvale: place 1");
  EXPECT_EQ(log.lines[2], "corvale: place 2");
}

}  // namespace
}  // namespace corvale::guest
