/*
 * Runs the global forms of operator new and delete between StartRecording and StopRecording and
 * compares the calls that reached the block allocator with a table. The recording is shared state,
 * so a test opens it around the tested expression and does its checking after the stop. Allocation
 * cases compare size, alignment, kind, throw flag and returned block; release cases compare
 * address, size and kind. A last test follows one array through both directions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "os/memory.h"
#include "title/tests/recording_block_allocator.h"

namespace corvale {
namespace {

using testing::BlockCall;

// 576 is nine times 64, so sizeof adds no padding and the expected size is exactly 576. An
// alignment of 64 is above what plain new guarantees on the usual platforms, so the new-expression
// picks the align_val_t form.
struct alignas(64) Aligned576 {
  char bytes[576];
};

// The counterpart for delete: 960 is thirty times 32, so again there is no padding, and the
// delete-expression must pass 960 as the size.
struct alignas(32) Aligned960 {
  char bytes[960];
};

// One allocation and the call it must cause. An alignment of 0 stands for a form without an
// alignment argument; type is 0 for the single-object forms and 1 for the array forms.
struct AllocationCase {
  std::string form;
  std::function<void*()> allocate;
  uint64_t size, alignment;
  uint32_t type;
  bool throws;
  int failures = 0;  // allocator failures to arrange
};

TEST(AllocationOperators, AllocationFormsForwardSizeAlignmentKindAndThrowFlag) {
  const std::nothrow_t& nt = std::nothrow;
  const AllocationCase cases[] = {
      {"new", [] { return ::operator new(40); }, 40, 0, 0, true},
      {"new[]", [] { return ::operator new[](41); }, 41, 0, 1, true},
      {"new aligned", [] { return ::operator new(576, std::align_val_t{64}); }, 576, 64, 0, true},
      {"new[] aligned", [] { return ::operator new[](100, std::align_val_t{128}); }, 100, 128, 1, true},
      {"new nothrow", [&] { return ::operator new(42, nt); }, 42, 0, 0, false},
      {"new[] nothrow", [&] { return ::operator new[](43, nt); }, 43, 0, 1, false},
      {"new aligned nothrow", [&] { return ::operator new(44, std::align_val_t{32}, nt); }, 44, 32, 0, false},
      {"new[] aligned nothrow", [&] { return ::operator new[](45, std::align_val_t{256}, nt); }, 45, 256, 1, false},
      {"new of an over-aligned type", [] { return static_cast<void*>(new Aligned576); }, 576, 64, 0, true},
      {"new of a size 0", [] { return ::operator new(0); }, 0, 0, 0, true},
      {"new nothrow, exhausted", [&] { return ::operator new(46, nt); }, 46, 0, 0, false, 1},
      {"new[] aligned nothrow, exhausted", [&] { return ::operator new[](47, std::align_val_t{64}, nt); }, 47, 64, 1,
       false, 1},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.form);
    BlockCall calls[4];
    // With a failure count of 1 the single allocation comes back null, which the nothrow forms
    // return as it is; its size, alignment and flags are recorded all the same.
    testing::StartRecording(c.failures);
    void* block = c.allocate();
    const int count = testing::StopRecording(calls);
    ASSERT_EQ(count, 1) << "one forwarding call";
    EXPECT_TRUE(calls[0].is_new);
    EXPECT_EQ(calls[0].size, c.size);
    EXPECT_EQ(calls[0].alignment, c.alignment);
    EXPECT_EQ(calls[0].type, c.type);
    EXPECT_EQ(calls[0].throws, c.throws);
    EXPECT_EQ(calls[0].block, block) << "the allocator's block is returned untouched";
    EXPECT_EQ(block == nullptr, c.failures > 0);
    std::free(block);
  }

  // A throwing form passes the allocator's exhaustion on.
  BlockCall calls[4];
  testing::StartRecording(1);
  // The inner new throws before the delete is reached, so the one recorded call is the failed
  // allocation.
  EXPECT_THROW(::operator delete(::operator new(48)), std::bad_alloc);
  EXPECT_EQ(testing::StopRecording(calls), 1);
}

// One release and the call it must cause. A size of 0 stands for a form that is given no size.
struct ReleaseCase {
  std::string form;
  std::function<void(void*)> release;
  uint64_t size;
  uint32_t type;
};

TEST(AllocationOperators, ReleaseFormsForwardAddressSizeAndKindButNoAlignment) {
  const std::nothrow_t& nt = std::nothrow;
  const std::align_val_t a32{32};
  const ReleaseCase cases[] = {
      {"delete", [](void* p) { ::operator delete(p); }, 0, 0},
      {"delete[]", [](void* p) { ::operator delete[](p); }, 0, 1},
      {"delete sized", [](void* p) { ::operator delete(p, 24); }, 24, 0},
      {"delete[] sized", [](void* p) { ::operator delete[](p, 25); }, 25, 1},
      {"delete aligned", [&](void* p) { ::operator delete(p, a32); }, 0, 0},
      {"delete[] aligned", [&](void* p) { ::operator delete[](p, a32); }, 0, 1},
      {"delete sized aligned", [&](void* p) { ::operator delete(p, 960, a32); }, 960, 0},
      {"delete[] sized aligned", [&](void* p) { ::operator delete[](p, 961, a32); }, 961, 1},
      {"delete nothrow", [&](void* p) { ::operator delete(p, nt); }, 0, 0},
      {"delete[] nothrow", [&](void* p) { ::operator delete[](p, nt); }, 0, 1},
      {"delete aligned nothrow", [&](void* p) { ::operator delete(p, a32, nt); }, 0, 0},
      {"delete[] aligned nothrow", [&](void* p) { ::operator delete[](p, a32, nt); }, 0, 1},
      {"delete of an over-aligned type", [](void* p) { delete static_cast<Aligned960*>(p); }, 960, 0},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.form);
    void* block = nullptr;
    // 1024 bytes at alignment 64 cover the largest size named in the table, 961, and its alignment
    // of 32. Allocating before the recording starts keeps this step out of the count.
    block = corvale::os::AllocateAligned(1024, 64);
    ASSERT_NE(block, nullptr);
    BlockCall calls[4];
    testing::StartRecording();
    c.release(block);
    const int count = testing::StopRecording(calls);
    ASSERT_EQ(count, 1) << "one forwarding call";
    EXPECT_FALSE(calls[0].is_new);
    EXPECT_EQ(calls[0].block, block);
    EXPECT_EQ(calls[0].size, c.size);
    EXPECT_EQ(calls[0].type, c.type);
  }

  // Callers release null; it reaches the allocator as null.
  BlockCall calls[4];
  testing::StartRecording();
  ::operator delete(nullptr, 16);
  ASSERT_EQ(testing::StopRecording(calls), 1);
  EXPECT_EQ(calls[0].block, nullptr);
  EXPECT_EQ(calls[0].size, 16u);
}

TEST(AllocationOperators, ArrayFormsCarryTheArrayKindBothWays) {
  BlockCall calls[4];
  testing::StartRecording();
  int* volatile values = new int[10];  // volatile: the pair must not be optimised away
  delete[] values;
  ASSERT_EQ(testing::StopRecording(calls), 2);
  EXPECT_TRUE(calls[0].is_new);
  EXPECT_EQ(calls[0].type, 1u);
  EXPECT_FALSE(calls[1].is_new);
  EXPECT_EQ(calls[1].block, calls[0].block);
  EXPECT_EQ(calls[1].type, 1u);
}

}  // namespace
}  // namespace corvale
