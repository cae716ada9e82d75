/*
 * Pins the byte layout of PPCContext and checks guest memory, function lookup, traps and device
 * access on top of it. Tests that bind an image create their own GuestMemory first and the binding
 * second, so the binding is destroyed before the memory its table lies in. The active binding, the
 * trap handler and the device records are shared by the whole process. Tests that replace a
 * handler or record therefore put the old one back, and a binding ends with its test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/ppc/context.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"
#include "runtime/ppc/runtime.h"
#include "runtime/base/testing/fixtures.h"

namespace qel::ppc {
namespace {

TEST(PPCContext, FieldOffsets) {
  struct Field {
    const char* name;
    size_t actual;
    size_t expected;
  };
  // Slots are 8 bytes wide, and from r4 on a register sits at 8 * n, so r31 is at 0xF8. Array ends
  // are computed from the array's start: f31 is 0x160 + 31 * 8 = 0x258, and v127 is 0x260 + 127 *
  // 16 = 0xA50.
  const Field fields[] = {
      {"r3", offsetof(PPCContext, r3), 0x000},     {"r0", offsetof(PPCContext, r0), 0x008},
      {"r1", offsetof(PPCContext, r1), 0x010},     {"r2", offsetof(PPCContext, r2), 0x018},
      {"r4", offsetof(PPCContext, r4), 0x020},     {"r10", offsetof(PPCContext, r10), 0x050},
      {"r11", offsetof(PPCContext, r11), 0x058},   {"r12", offsetof(PPCContext, r12), 0x060},
      {"r13", offsetof(PPCContext, r13), 0x068},   {"r14", offsetof(PPCContext, r14), 0x070},
      {"r31", offsetof(PPCContext, r31), 0x0F8},   {"lr", offsetof(PPCContext, lr), 0x100},
      {"ctr", offsetof(PPCContext, ctr), 0x108},   {"xer_so", offsetof(PPCContext, xer_so), 0x110},
      {"xer_ca", offsetof(PPCContext, xer_ca), 0x112},
      {"reservation", offsetof(PPCContext, reservation), 0x118},
      {"msr", offsetof(PPCContext, msr), 0x120},   {"cr0", offsetof(PPCContext, cr0), 0x124},
      {"cr7", offsetof(PPCContext, cr7), 0x140},   {"fpscr", offsetof(PPCContext, fpscr), 0x144},
      {"vscr_sat", offsetof(PPCContext, vscr_sat), 0x148},
      {"vscr_nj", offsetof(PPCContext, vscr_nj), 0x149},
      {"miss_target", offsetof(PPCContext, miss_target), 0x14C},
      {"f0", offsetof(PPCContext, f), 0x160},      {"f31", offsetof(PPCContext, f) + 31 * 8, 0x258},
      {"v0", offsetof(PPCContext, v), 0x260},      {"v127", offsetof(PPCContext, v) + 127 * 16, 0xA50},
      {"runtime", offsetof(PPCContext, runtime_a60), 0xA60},
      {"size", sizeof(PPCContext), 0xA80},
  };
  // EXPECT rather than ASSERT lets one run list every field that moved.
  for (const Field& field : fields) EXPECT_EQ(field.actual, field.expected) << field.name;
}

TEST(PPCContext, GprAndCrAccessorsReachTheLaidOutSlots) {
  PPCContext ctx{};
  auto* bytes = reinterpret_cast<uint8_t*>(&ctx);
  for (unsigned n = 0; n < 32; ++n) {
    // r3 takes slot 0, which pushes r0, r1 and r2 up by one slot each; index and slot agree again
    // from r4, at 0x20.
    const size_t expected = n == 0 ? 0x08 : n == 1 ? 0x10 : n == 2 ? 0x18 : n == 3 ? 0x00 : 8 * n;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&ctx.Gpr(n)) - bytes, static_cast<ptrdiff_t>(expected)) << "r" << n;
  }
  for (unsigned n = 0; n < 8; ++n) {
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&ctx.Cr(n)) - bytes, static_cast<ptrdiff_t>(0x124 + 4 * n)) << "cr" << n;
  }
  // A 16-bit store of 0x0100 into a condition field sets gt and clears lt.
  const uint16_t gt = 0x0100;
  // On a little-endian host 0x0100 is stored as the bytes 00 01, so lt, the first byte, gets 0 and
  // gt, the second, gets 1.
  std::memcpy(&ctx.cr3, &gt, 2);
  EXPECT_EQ(ctx.cr3.lt, 0);
  EXPECT_EQ(ctx.cr3.gt, 1);
  // A 32-bit value's register is the low word of the slot.
  ctx.r5.u64 = 0xFFFFFFFF80000000ull;
  EXPECT_EQ(ctx.r5.u32, 0x80000000u);
}

TEST(GuestMemory, AccessesAtTheTopOfTheSpaceStayInTheReservation) {
  auto memory = GuestMemory::Create();
  ASSERT_TRUE(memory) << memory.error().message;
  uint8_t* base = (*memory)->base();
  // With an aligned base, a guest address that is a multiple of 16 is also one as a host pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
  const uint64_t value = 0x1122334455667788ull;
  // The offset is added in 64 bits, so the access runs on past the 4 GiB instead of wrapping to
  // guest address 0. Three of the eight bytes lie below the limit.
  std::memcpy(base + 0xFFFFFFFDull, &value, 8);  // runs 5 bytes past the 4 GiB
  uint64_t back;
  std::memcpy(&back, base + 0xFFFFFFFDull, 8);
  EXPECT_EQ(back, value);
  EXPECT_EQ(base[0x10000], 0) << "untouched guest memory reads zero";
}

// The two bodies store different values, so the functions can't be merged into one and their
// addresses stay distinct in the comparisons below.
PPCFunc* const kFnA = +[](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = 0xA; };
PPCFunc* const kFnB = +[](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = 0xB; };

// Code ends at 0x82090000 + 0x37D4C8 = 0x8240D4C8, and the table starts right where the image
// ends, 0x82000000 + 0x690000. The image holds just the pointer to `table`, so the caller's array
// has to stay alive while the image is used.
PPCImage TestImage(const PPCFuncMapping* table) {
  PPCImage image{};
  image.code_base = 0x82090000;
  image.code_size = 0x37D4C8;
  image.image_base = 0x82000000;
  image.image_size = 0x690000;
  image.lookup_table = 0x82690000;
  image.functions = table;
  return image;
}

TEST(ImageBinding, FillsTheLookupTableAndResolvesThroughIt) {
  auto memory = GuestMemory::Create();
  ASSERT_TRUE(memory);
  // The all-zero record ends the list and isn't counted, hence a function_count of 2 for three
  // records.
  const PPCFuncMapping table[] = {{0x82090000, 0, kFnA}, {0x8240A800, 0, kFnB}, {0, 0, nullptr}};
  const PPCImage image = TestImage(table);
  auto binding = ImageBinding::Bind(image, **memory);
  ASSERT_TRUE(binding) << binding.error().message;
  EXPECT_EQ((*binding)->function_count(), 2u);

  uint8_t* base = (*memory)->base();
  PPCFunc* slot;
  std::memcpy(&slot, base + 0x82690000, 8);
  EXPECT_EQ(slot, kFnA) << "the first function's entry lies at the table's start";
  // 0x8240A800 is 0x37A800 past the code base; doubled, that is 0x6F5000, which gives 0x82D85000.
  // The doubling comes from 4-byte guest instructions mapping to 8-byte host pointers.
  std::memcpy(&slot, base + 0x82D85000, 8);
  EXPECT_EQ(slot, kFnB) << "entry of 0x8240A800 is at 0x82690000 + 2 * (g - code base)";
  // This is the entry of 0x82090004, an address in the code that no record names.
  std::memcpy(&slot, base + 0x82690008, 8);
  EXPECT_EQ(slot, nullptr);

  EXPECT_EQ(ResolveFunction(0x82090000), kFnA);
  EXPECT_EQ(ResolveFunction(0x8240A800), kFnB);
  // One address has an empty entry and the other lies far outside the code, yet both resolve to
  // the same non-null function, so a caller can call the result without a test.
  PPCFunc* unresolved = ResolveFunction(0x82090004);
  ASSERT_NE(unresolved, nullptr);
  EXPECT_EQ(ResolveFunction(0x12345678), unresolved);
  EXPECT_EQ(ActiveImageBinding(), binding->get());

  auto second = ImageBinding::Bind(image, **memory);
  EXPECT_FALSE(second) << "one image is bound at a time";
}

// Every change of the table is counted once its slots are in place: the
// filling, each patch and the binding's end; a refused patch writes nothing
// and is not counted. The count is always odd.
TEST(ImageBinding, CountsEveryChangeOfTheTable) {
  auto memory = GuestMemory::Create();
  ASSERT_TRUE(memory);
  const PPCFuncMapping table[] = {{0x82090000, 0, kFnA}, {0, 0, nullptr}};
  // The count is compared with earlier readings, not with fixed numbers, because other bindings in
  // the process move it too.
  const uint32_t before = LookupTableChanges();
  auto binding = ImageBinding::Bind(TestImage(table), **memory);
  ASSERT_TRUE(binding);
  const uint32_t filled = LookupTableChanges();
  EXPECT_NE(filled, before);
  EXPECT_EQ(before % 2, 1u);
  EXPECT_EQ(filled % 2, 1u);
  const PPCFuncMapping extra[] = {{0x82090004, 0, kFnB}};
  ASSERT_TRUE((*binding)->Patch(extra));
  const uint32_t patched = LookupTableChanges();
  EXPECT_NE(patched, filled);
  EXPECT_EQ(patched % 2, 1u);
  // The image base lies below the code base, so this address has no entry in the table.
  const PPCFuncMapping refused[] = {{0x82000000, 0, kFnB}};
  EXPECT_FALSE((*binding)->Patch(refused));
  EXPECT_EQ(LookupTableChanges(), patched);
  // Resets the held pointer, which ends the binding early enough for its last change to be counted
  // here.
  binding->reset();
  EXPECT_NE(LookupTableChanges(), patched);
  // The count in the high half of a word counts with it.
  EXPECT_EQ(LookupTableChangesHigh(), uint64_t{LookupTableChanges()} << 32);
}

TEST(ImageBinding, RefusesRecordsOutsideTheLookupRange) {
  auto memory = GuestMemory::Create();
  ASSERT_TRUE(memory);
  // The first address is below the code, the second 64 KiB past its end at 0x8240D4C8. The third
  // is inside but no multiple of 4: its entry would start at 0x82690004, across two slots.
  for (uint32_t address : {0x82000000u, 0x8241D4C8u, 0x82090002u}) {
    const PPCFuncMapping table[] = {{address, 0, kFnA}, {0, 0, nullptr}};
    auto binding = ImageBinding::Bind(TestImage(table), **memory);
    EXPECT_FALSE(binding) << std::hex << address;
  }
  // A refused Bind must leave no binding active, or the next one would be refused as a second.
  EXPECT_EQ(ActiveImageBinding(), nullptr);
}

using ImageBindingDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so the faulting store never reaches this
// process's table. In the threadsafe style the child runs the test again from its start and so
// repeats the setup, and for the second check the patch as well.
TEST(ImageBindingDeathTest, TheFilledTableIsReadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto memory = GuestMemory::Create();
  ASSERT_TRUE(memory);
  const PPCFuncMapping table[] = {{0x82090000, 0, kFnA}, {0, 0, nullptr}};
  const PPCImage image = TestImage(table);
  auto binding = ImageBinding::Bind(image, **memory);
  ASSERT_TRUE(binding);
  uint8_t* base = (*memory)->base();
  // A guest store into the table faults rather than planting a host address.
  EXPECT_DEATH(
      {
        qel::testing::EndUnhandledFaultsAtOnce();
        *reinterpret_cast<volatile uint64_t*>(base + 0x82690010) = 0x4141414141414141ull;
      },
      "");
  // The bytes before and after the table stay writable.
  base[0x8268FFFF] = 1;
  // Doubling the offset of 0x8241D4C8 gives 0x82DAA990; the next 4 KiB page boundary after that is
  // 0x82DAB000, the byte written here.
  base[0x82DAB000] = 1;
  // Tests may patch in more functions; the table is read-only again afterwards.
  const PPCFuncMapping extra[] = {{0x82090010, 0, kFnB}};
  // The new entry is at 0x82690020, on the same page as the store below, so that store shows the
  // patched page is protected again.
  ASSERT_TRUE((*binding)->Patch(extra));
  EXPECT_EQ((*binding)->Lookup(0x82090010), kFnB);
  EXPECT_DEATH(
      {
        qel::testing::EndUnhandledFaultsAtOnce();
        *reinterpret_cast<volatile uint64_t*>(base + 0x82690010) = 0;
      },
      "");
}

struct RecordedTrap {
  uint16_t code;
  uint32_t miss_target;
};
// A TrapHandler is a plain function pointer and can't capture, so the handler records into a
// global.
std::vector<RecordedTrap> g_traps;

TEST(Trap, UnresolvedCallsReportTheirTargetAndTrap) {
  TrapHandler* previous = SetTrapHandler(+[](PPCContext& ctx, uint8_t*, uint16_t code) {
    g_traps.push_back({code, ctx.miss_target});
  });
  PPCContext ctx{};
  // The resolved function isn't passed the guest address, so the caller leaves it in the context
  // before the call.
  ctx.miss_target = 0x82123450;
  ctx.r3.u64 = 77;
  ResolveFunction(0x82123450)(ctx, nullptr);
  Trap(ctx, nullptr, 22);
  // Restored before the ASSERT, which returns on failure and would leave the recording handler
  // installed.
  SetTrapHandler(previous);
  ASSERT_EQ(g_traps.size(), 2u);
  EXPECT_EQ(g_traps[0].code, kTrapUnresolvedCall);
  EXPECT_EQ(g_traps[0].miss_target, 0x82123450u);
  EXPECT_EQ(g_traps[1].code, 22);
  EXPECT_EQ(ctx.r3.u64, 77u) << "an unresolved call changes no register";
}

TEST(MMIO, AccessesGoToTheRecordOfTheirPage) {
  struct Device {
    std::vector<std::pair<uint32_t, uint32_t>> stores;
    uint32_t value;
  };
  Device graphics{{}, 0x11223344};
  Device system{{}, 0x55667788};
  // Load ignores the address and returns the device's own value, so the value read tells which
  // record answered.
  auto load = +[](void* c, uint32_t) { return static_cast<Device*>(c)->value; };
  auto store = +[](void* c, uint32_t a, uint32_t v) { static_cast<Device*>(c)->stores.push_back({a, v}); };
  const MMIORecipient old0 = SetMMIORecipient(0, {&graphics, load, store});
  const MMIORecipient old1 = SetMMIORecipient(1, {&system, load, store});

  EXPECT_EQ(MMIOLoad32(0x7FC80714), 0x11223344u);
  EXPECT_EQ(MMIOLoad32(0x7FEA0010), 0x55667788u);
  // The store receives the full guest address, not the offset in the page.
  MMIOStore32(0x7FC80040, 0xAABBCCDD);
  EXPECT_EQ(graphics.stores, (std::vector<std::pair<uint32_t, uint32_t>>{{0x7FC80040, 0xAABBCCDD}}));
  EXPECT_TRUE(system.stores.empty());
  EXPECT_EQ(detail::mmio_slots[0].context, &graphics);

  // The records point at devices on this stack frame, so the old ones must be back before the test
  // returns.
  SetMMIORecipient(0, old0);
  SetMMIORecipient(1, old1);
  // Only the upper 16 bits choose the page: 0x7FC8FFFC is its last word and 0x7FC90000 starts the
  // next one.
  EXPECT_TRUE(IsMMIOAddress(0x7FC8FFFC));
  EXPECT_FALSE(IsMMIOAddress(0x7FC90000));
}

}  // namespace
}  // namespace qel::ppc
