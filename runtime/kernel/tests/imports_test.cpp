/*
 * Checks the table of kernel exports against the title's import thunks, which find their entry by
 * position, and checks what the entries that are not offered do. The first test walks the table
 * for its size, its names, its functions and its order. The second finds functions by name, calls
 * them on a bare context and reads their answer from r3.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/imports.h"

namespace qel::kernel {
namespace {

TEST(KernelExports, EveryImportOfTheTitleImageHasOneExportInThunkOrder) {
  const auto exports = KernelExports();
  ASSERT_EQ(exports.size(), 155u);
  std::set<std::string_view> names;
  for (const KernelExport& e : exports) {
    EXPECT_TRUE(e.name.starts_with("__imp__")) << e.name;
    EXPECT_NE(e.function, nullptr) << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
  }
  // The thunk of the n-th lies at 0x823B399C + 16 n: the first, the last and
  // the ones the title's runs reach.
  const struct {
    uint32_t thunk;
    std::string_view name;
  } placed[] = {
      {0x823B399C, "__imp__XNotifyGetNext"},          {0x823B3BDC, "__imp__RtlInitializeCriticalSection"},
      {0x823B3BEC, "__imp__RtlEnterCriticalSection"}, {0x823B3BFC, "__imp__RtlLeaveCriticalSection"},
      {0x823B3F8C, "__imp__VdEnableRingBufferRPtrWriteBack"}, {0x823B3F9C, "__imp__VdInitializeRingBuffer"},
      {0x823B403C, "__imp__VdSetGraphicsInterruptCallback"},  {0x823B433C, "__imp__RtlUnwind"},
  };
  for (const auto& p : placed) {
    // The distance from the first thunk, divided by the stride, is the index: 0x823B3BDC lies
    // 0x240 bytes in, so it is entry 36, and 0x823B433C lies 0x9A0 bytes in, entry 154, the last
    // of 155.
    EXPECT_EQ(exports[(p.thunk - kFirstImportThunk) / kImportThunkStride].name, p.name) << std::hex << p.thunk;
  }
  std::vector<std::string_view> offered;
  for (const KernelExport& e : exports) {
    if (e.offered) offered.push_back(e.name);
  }
  // Compared as a sequence, so an export that becomes offered must be added here at its place in
  // table order.
  EXPECT_EQ(offered, (std::vector<std::string_view>{
                         "__imp__XNotifyGetNext", "__imp__RtlInitializeCriticalSection",
                         "__imp__RtlEnterCriticalSection", "__imp__RtlLeaveCriticalSection",
                         "__imp__VdEnableRingBufferRPtrWriteBack", "__imp__VdInitializeRingBuffer",
                         "__imp__VdSetGraphicsInterruptCallback"}));
  EXPECT_EQ(FindKernelExport("__imp__NtCreateFile"), &exports[62]);
  EXPECT_EQ(FindKernelExport("NtCreateFile"), nullptr);
}

TEST(KernelExports, ALeastFormAnswersNotDoneOfItsKindAndLogsOnce) {
  const struct {
    std::string_view name;
    uint64_t answer;
  } cases[] = {
      {"__imp__NtCreateFile", 0xC0000002},  // a status: not implemented
      {"__imp__XamContentCreateEx", 120},   // an error code: not implemented
      {"__imp__KeTlsAlloc", 0xFFFFFFFF},    // no index
      {"__imp__MmAllocatePhysicalMemoryEx", 0},  // no memory
  };
  for (const auto& c : cases) {
    const KernelExport* e = FindKernelExport(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_FALSE(e->offered);
    testing::LogCapture log;
    alignas(16) ppc::PPCContext ctx{};
    uint8_t memory[16] = {};
    for (int call = 0; call < 2; ++call) {
      // Set again before each call, so that the second answer cannot be left over from the first.
      ctx.r3.u64 = 0x1234;
      e->function(ctx, memory);
      EXPECT_EQ(ctx.r3.u64, c.answer) << c.name;
    }
    EXPECT_EQ(log.Count(log::kWarning, {c.name, "least form"}), 1) << c.name;
  }
}

}  // namespace
}  // namespace qel::kernel
