/*
 * Checks that the tables describing the translated guest image agree with each other and with the
 * constants guest code uses. The function table is the reference: the argument masks, the lookup
 * table in guest memory, the registration calls and the host code section are each compared with
 * it. Loops over it stop at a record whose guest address is zero, so its order and terminator
 * matter to the other tests too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "guest/kit/kit.h"
#include "runtime/ppc/guest_memory.h"
#include "title/guest_image.h"

namespace corvale {
namespace {

using qel::ppc::PPCArgumentMask;
using qel::ppc::PPCFuncMapping;

TEST(ImageDescriptor, CarriesTheTitleImageNumbers) {
  const qel::ppc::PPCImage& d = PpcImageDescriptor;
  EXPECT_EQ(d.code_base, 0x82090000u);
  EXPECT_EQ(d.code_size, 0x37D4C8u);
  EXPECT_EQ(d.image_base, 0x82000000u);
  EXPECT_EQ(d.image_size, 0x690000u);
  // The lookup table starts right where the image ends: 0x82000000 + 0x690000.
  EXPECT_EQ(d.lookup_table, 0x82690000u);
  // Combining the fields with OR gives zero only if every one of them is zero.
  EXPECT_EQ(d.reserved_14 | d.reserved_20 | d.reserved_28 | d.reserved_30 | d.reserved_48, 0u);
  EXPECT_EQ(d.functions, GuestFunctionTable);
  EXPECT_EQ(d.argument_masks, GuestArgumentRegisterTable);
  EXPECT_EQ(d.find_code_section, &FindGuestCodeSection);
  // Guest code carries the same numbers as constants of its own.
  EXPECT_EQ(d.code_base, guest::kCodeBase);
  EXPECT_EQ(d.lookup_table, guest::kLookupTable);
  EXPECT_EQ(qel::ppc::LookupRangeSize(d), guest::kLookupRange);
  // This is 0x10000 bytes more than the code size of 0x37D4C8, so lookups reach past the end of
  // the code.
  EXPECT_EQ(guest::kLookupRange, 0x38D4C8u);
}

TEST(GuestFunctionTable, IsSortedInRangeAndZeroTerminated) {
  const size_t count = qel::ppc::CountFunctions(GuestFunctionTable);
  ASSERT_GT(count, 0u);
  const PPCFuncMapping& end = GuestFunctionTable[count];
  EXPECT_EQ(end.guest, 0u);
  EXPECT_EQ(end.zero, 0u);
  EXPECT_EQ(end.host, nullptr);
  std::set<qel::ppc::PPCFunc*> hosts;
  for (size_t i = 0; i < count; ++i) {
    const PPCFuncMapping& r = GuestFunctionTable[i];
    EXPECT_EQ(r.zero, 0u);
    EXPECT_NE(r.host, nullptr);
    EXPECT_EQ(r.guest % 4, 0u);
    EXPECT_GE(r.guest, guest::kCodeBase);
    const bool in_code = r.guest < guest::kCodeBase + guest::kCodeSize;
    // The subtraction is unsigned, so an address below the base wraps to a huge value and one
    // comparison checks both ends of the range. Each slot spans four bytes.
    const bool stand_in = r.guest - guest::kStandInBase < 4 * guest::kStandInSlots;
    EXPECT_TRUE(in_code || stand_in) << std::hex << r.guest;
    if (i > 0) {
      EXPECT_LT(GuestFunctionTable[i - 1].guest, r.guest) << "strictly increasing at " << i;
    }
    EXPECT_TRUE(hosts.insert(r.host).second) << "no two records share a host function";
  }
}

TEST(GuestArgumentRegisterTable, NamesTableFunctionsInOrderWithNonZeroMasks) {
  std::set<uint32_t> functions;
  for (const PPCFuncMapping* r = GuestFunctionTable; r->guest; ++r) functions.insert(r->guest);
  // Starting from zero lets the first record pass the same strictly increasing check as the rest,
  // which also rules out duplicates.
  uint32_t previous = 0;
  const PPCArgumentMask* r = GuestArgumentRegisterTable;
  for (; r->guest != 0; ++r) {
    EXPECT_TRUE(functions.count(r->guest)) << std::hex << r->guest;
    EXPECT_NE(r->mask, 0u);
    EXPECT_GT(r->guest, previous);
    previous = r->guest;
  }
  // The loop leaves r on the terminator, whose mask must be zero as well.
  EXPECT_EQ(r->mask, 0u);
}

TEST(GuestFunctionTable, FillsTheLookupTable) {
  auto memory = qel::ppc::GuestMemory::Create();
  ASSERT_TRUE(memory);
  auto binding = qel::ppc::ImageBinding::Bind(PpcImageDescriptor, **memory);
  ASSERT_TRUE(binding) << binding.error().message;
  const uint8_t* base = (*memory)->base();
  std::set<uint32_t> bound;
  for (const PPCFuncMapping* r = GuestFunctionTable; r->guest; ++r) {
    EXPECT_EQ(guest::LookupFunction(base, r->guest), r->host) << std::hex << r->guest;
    bound.insert(r->guest);
  }
  // Every other slot reads zero, up to the end of the lookup range.
  size_t filled = 0;
  for (uint32_t g = guest::kCodeBase; g < guest::kCodeBase + guest::kLookupRange; g += 4) {
    if (guest::LookupFunction(base, g)) {
      ++filled;
      EXPECT_TRUE(bound.count(g)) << std::hex << g;
    }
  }
  // Each filled slot was found among the bound addresses, so equal counts mean that no bound
  // address lies outside the scanned range.
  EXPECT_EQ(filled, bound.size());
}

TEST(RegisterGuestFunctions, OffersTheTableInOrder) {
  struct Recorder : GuestFunctionRegistrar {
    std::vector<std::pair<uint32_t, qel::ppc::PPCFunc*>> calls;
    bool RegisterFunction(uint32_t guest, qel::ppc::PPCFunc* host) override {
      calls.push_back({guest, host});
      // Only the third call returns true, so the result shows how returns are combined: with more
      // than three functions, OR-ing them would give true where the last call gives false.
      return calls.size() == 3;
    }
  } recorder;
  const bool last = RegisterGuestFunctions(recorder);
  std::vector<std::pair<uint32_t, qel::ppc::PPCFunc*>> table;
  for (const PPCFuncMapping* r = GuestFunctionTable; r->guest; ++r) table.push_back({r->guest, r->host});
  EXPECT_EQ(recorder.calls, table);
  EXPECT_EQ(last, table.size() == 3) << "the result is the last registration's";
}

TEST(FindGuestCodeSection, HoldsTheBoundFunctions) {
  const std::span<const std::byte> section = FindGuestCodeSection();
  ASSERT_FALSE(section.empty());
  for (const PPCFuncMapping* r = GuestFunctionTable; r->guest; ++r) {
    const auto* code = reinterpret_cast<const std::byte*>(r->host);
    // The end is exclusive: a function starting exactly at data() + size() is outside the section.
    EXPECT_TRUE(code >= section.data() && code < section.data() + section.size()) << std::hex << r->guest;
  }
}

}  // namespace
}  // namespace corvale
