/*
 * Exercises the heaps a kernel lays over guest memory, and the binding of a ThreadState to a host
 * thread. The fixture builds a fresh guest memory and kernel for each heap test, which then
 * reaches the heaps through the kernel's address space or its guest memory view. The binding test
 * needs no kernel.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "runtime/kernel/kernel.h"

namespace qel::kernel {
namespace {

class GuestServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = ppc::GuestMemory::Create();
    ASSERT_TRUE(created.has_value());
    memory = std::move(*created);
    auto k = Kernel::Create(*memory);
    ASSERT_TRUE(k.has_value()) << k.error().message;
    kernel = std::move(*k);
  }
  // Declared before the kernel, so destroyed after it: the kernel keeps a reference to this
  // memory.
  std::unique_ptr<ppc::GuestMemory> memory;
  std::unique_ptr<Kernel> kernel;
};

TEST_F(GuestServicesTest, HeapsReportTheProtectionOfTheirPages) {
  GuestAddressSpace& space = kernel->address_space();
  const uint32_t heap = kernel->config().heap.base;
  BaseHeap* found = space.LookupHeap(heap + 0x1234);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->base(), heap);
  EXPECT_EQ(space.LookupHeap(0x10), nullptr);
  EXPECT_EQ(space.AddHeap(heap + 0x1000, 0x1000, kProtectRead), nullptr) << "heaps do not overlap";
  // The end, 0xFFFFF000 + 0x2000, would wrap to 0x1000 in 32 bits.
  EXPECT_EQ(space.AddHeap(0xFFFFF000, 0x2000, kProtectRead), nullptr) << "nor run past the top";

  uint32_t protect = 0, state = 0;
  ASSERT_TRUE(found->QueryProtect(heap, &protect, &state));
  EXPECT_EQ(protect, kProtectReadWrite);
  EXPECT_EQ(state, kStateReserved | kStateCommitted);
  // Protection changes by whole 4 KiB pages: the two bytes at +0x1FFF and +0x2000 straddle a
  // boundary, so +0x1000 to +0x2FFF turns read-only and +0x3000 keeps its old protection.
  found->SetProtect(heap + 0x1FFF, 2, kProtectRead);  // touches two pages
  for (uint32_t at : {heap + 0x1000, heap + 0x2FFF}) {
    ASSERT_TRUE(found->QueryProtect(at, &protect, &state));
    EXPECT_EQ(protect, kProtectRead) << std::hex << at;
  }
  ASSERT_TRUE(found->QueryProtect(heap + 0x3000, &protect, &state));
  EXPECT_EQ(protect, kProtectReadWrite);
  EXPECT_FALSE(found->QueryProtect(heap - 1, &protect, &state));
}

TEST_F(GuestServicesTest, SpansCopiesAndAllocationsFollowTheProtection) {
  GuestMemory& guest = kernel->guest_memory();
  const uint32_t heap = kernel->config().heap.base;
  auto block = guest.Allocate(0x20, 0x1000, kProtectRead, heap);
  ASSERT_TRUE(block.has_value()) << block.error().message;
  EXPECT_EQ(*block % 0x1000, 0u);
  EXPECT_TRUE(kernel->address_space().LookupHeap(heap)->region()->BlockSize(*block) >= 0x20);

  const std::array<uint8_t, 4> bytes{1, 2, 3, 4};
  EXPECT_FALSE(guest.CopyTo(*block, bytes).has_value()) << "a read-only block";
  EXPECT_EQ(guest.GetReadOnlySpan(*block, 4).size(), 4u);

  auto writable = guest.Allocate(0x10, 16, kProtectReadWrite, heap);
  ASSERT_TRUE(writable.has_value());
  ASSERT_TRUE(guest.CopyTo(*writable, bytes).has_value());
  const auto span = guest.GetReadOnlySpan(*writable, 4);
  ASSERT_EQ(span.size(), 4u);
  EXPECT_EQ(std::memcmp(span.data(), bytes.data(), 4), 0);
  // The span points into guest memory itself and is not a copy.
  EXPECT_EQ(span.data(), guest.GetView(*writable));

  EXPECT_TRUE(guest.GetReadOnlySpan(0x10, 4).empty()) << "outside every heap";
  // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits.
  EXPECT_TRUE(guest.GetReadOnlySpan(0xFFFFFFF0, 0x20).empty()) << "past the top";
  EXPECT_FALSE(guest.Allocate(0x10, 16, kProtectReadWrite, 0x10).has_value()) << "no heap there";
  // The default heap is 0x10000000 bytes, less than this request.
  EXPECT_FALSE(guest.Allocate(0x7FFFFFFF, 16, kProtectReadWrite, heap).has_value()) << "too big";
}

TEST(ThreadStateTest, BindingIsPerThread) {
  EXPECT_EQ(ThreadState::Get(), nullptr);
  ThreadState state{nullptr, nullptr, nullptr, 0x1000, 0x2000};
  EXPECT_EQ(ThreadState::Bind(&state), nullptr);
  EXPECT_EQ(ThreadState::Get(), &state);
  // Runs while this thread's binding is still set, so a binding shared between threads would show
  // up here.
  std::thread([] { EXPECT_EQ(ThreadState::Get(), nullptr); }).join();
  // Bind returns the previous binding; clearing it here leaves no pointer to the local state once
  // the test returns.
  EXPECT_EQ(ThreadState::Bind(nullptr), &state);
}

}  // namespace
}  // namespace qel::kernel
