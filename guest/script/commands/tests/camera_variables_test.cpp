// The camera float variables over a synthetic camera-stack block: every
// index read and written, the flag guard, the flags' K0 comparison, the
// host's camera_write site before the target heading changes, records with
// no current entry, and the camera existence query's selection flag.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;

// A slot's record starts 16 bytes in. Inside the record, the count at +32 is one-based and picks
// the current entry out of the 576-byte entries that begin at +48. With SetUp's count of 3 that is
// entry 2, at 48 + 2 * 576 = 1200 bytes from the record's start.
constexpr u32 kSlotSize = 18912, kRecordInSlot = 16;
constexpr u32 kEntryCount = 32, kEntries = 48, kEntrySize = 576, kScriptControl = 4534;
// Operand offsets in the op: the view code that picks a camera, the byte a write compares with the
// record's kScriptControl byte, and the variable index.
constexpr u32 kOpView = 16, kOpFlag = 64, kOpIndex = 68;
constexpr float kK0 = 0.5f, kK1 = 2.5f;

// The kind decides both the place and the conversion. kAngle lies in the record's own vector and
// the others in the current entry; kAngle and kReadOnly ignore writes. kFlag reads as K0 or K1 and
// kByte as its number, but a write stores 0 or 1 in either.
enum Kind { kAngle, kFloat, kReadOnly, kFlag, kByte };
struct VariableCase {
  u32 index;
  Kind kind;
  u32 offset;  // in the angle vector (record +16) or the current entry
};
// The table of the 33 variables as the scripts know them.
constexpr VariableCase kVariables[] = {
    {0, kAngle, 0},       {1, kAngle, 4},       {2, kAngle, 8},       {3, kFloat, 112},     {4, kFloat, 116},
    {5, kFloat, 120},     {6, kFloat, 400},     {7, kFloat, 404},     {8, kFlag, 168},      {9, kFloat, 272},
    {10, kFloat, 276},    {11, kFloat, 176},    {12, kFloat, 220},    {13, kReadOnly, 96},  {14, kReadOnly, 100},
    {15, kReadOnly, 104}, {16, kFloat, 228},    {17, kFloat, 152},    {18, kFloat, 312},    {19, kFloat, 440},
    {20, kFloat, 252},    {21, kByte, 169},     {22, kByte, 170},     {23, kFloat, 304},    {24, kFloat, 308},
    {25, kFloat, 224},    {26, kReadOnly, 256}, {27, kReadOnly, 260}, {28, kFloat, 464},    {29, kFloat, 468},
    {30, kFloat, 504},    {31, kFloat, 496},    {32, kFloat, 500},
};

// What the camera_write site saw: the target heading at the moment it ran.
std::vector<float>* g_heading_at_site = nullptr;
u32 g_site_entry = 0;

class CameraVariablesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    stacks = env.Alloc(5 * kSlotSize, 16);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    record = stacks + kRecordInSlot;  // view codes 1 and 2
    g.Write<u32>(record + kEntryCount, 3);
    entry = record + kEntries + 2 * kEntrySize;
    // Every field distinct, the angles included; the flag bytes 7.
    for (u32 at = 0; at < kEntrySize; at += 4) g.Write<float>(entry + at, 1000.0f + at);
    // These bytes must follow the float loop, which would overwrite them. 7 is neither 0 nor 1, so
    // a flag read (K1), a byte read (7.0) and a stored 1 can all be told apart.
    for (u32 at : {168u, 169u, 170u}) g.Write<u8>(entry + at, 7);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(record + 16 + 4 * i, 10.0f + i);
    g_heading_at_site = &heading_at_site;
    g_site_entry = 0;
    guest::SetHookSiteRoutine(HookSiteName::kCameraWrite, &CameraVariablesTest::Site);
  }
  // The hook and the pointer outlive the fixture, so both are cleared here; otherwise a later
  // camera write would push into a destroyed vector.
  void TearDown() override {
    guest::SetHookSiteRoutine(HookSiteName::kCameraWrite, nullptr);
    g_heading_at_site = nullptr;
  }
  // The hook takes a plain function pointer, so this has no fixture and reaches the test through
  // the two globals. `value` carries the entry's guest address, and the heading at +272 is put
  // together byte by byte because guest memory is big-endian.
  static void Site(PPCContext&, u8* b, u64* value) {
    g_site_entry = static_cast<u32>(*value);
    const u32 at = g_site_entry + 272;
    const u32 bits = u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
    g_heading_at_site->push_back(std::bit_cast<float>(bits));
  }
  // The default flag 0 matches the record's control byte, which one test alone sets to 1, so
  // ordinary writes pass the guard.
  u32 Op(u32 view, u32 index, u8 flag = 0) {
    const u32 op = env.Alloc(72);
    g.Write<u32>(op + kOpView, view);
    g.Write<u8>(op + kOpFlag, flag);
    g.Write<u32>(op + kOpIndex, index);
    return op;
  }
  // f1 is primed with -1.0, which is neither K0 nor K1, so a routine that leaves the register
  // alone cannot pass for one that answered.
  float Read(u32 op) {
    ctx.f[1] = -1.0;
    env.Call(AddressOf(routine::ScriptFloatVarRead), op);
    return static_cast<float>(ctx.f[1]);
  }
  void Write(u32 op, double value) {
    ctx.f[1] = value;
    env.Call(AddressOf(routine::ScriptFloatVarWrite), op);
  }
  std::vector<u8> Bytes(u32 at, u32 size) { return std::vector<u8>(base + at, base + at + size); }
  std::vector<u8> RecordBytes() { return Bytes(record, kSlotSize - kRecordInSlot); }

  u32 stacks = 0, record = 0, entry = 0;
  std::vector<float> heading_at_site;
};

TEST_F(CameraVariablesTest, EveryIndexReadsAndWritesItsField) {
  for (const VariableCase& v : kVariables) {
    SCOPED_TRACE(v.index);
    const u32 at = v.kind == kAngle ? record + 16 + v.offset : entry + v.offset;
    // Reads: floats as stored, the flag as K1, the bytes as their value.
    const float want_read = v.kind == kFlag ? kK1 : v.kind == kByte ? 7.0f : g.Read<float>(at);
    EXPECT_EQ(Read(Op(1, v.index)), want_read);
    // Writes: floats rounded to single, flags 0/1, the rest untouched.
    const std::vector<u8> before = RecordBytes();
    // The read went through view 1 and this write goes through view 2, so the row also shows that
    // both codes reach the same record. The value is not exact in single precision and must be
    // stored as 3.0f, bytes 40 40 00 00.
    Write(Op(2, v.index), 3.0000000001);
    std::vector<u8> want = before;
    if (v.kind == kFloat) {
      const u32 bits = std::bit_cast<u32>(3.0f);
      for (u32 k = 0; k < 4; ++k) want[at - record + k] = u8(bits >> (24 - 8 * k));
    } else if (v.kind == kFlag || v.kind == kByte) {
      // 3.0000000001 differs from K0, so the byte becomes 1 whatever it held. For kAngle and
      // kReadOnly neither branch runs and the whole record has to stay as it was.
      want[at - record] = 1;
    }
    EXPECT_EQ(RecordBytes(), want);
    if (v.kind == kFlag || v.kind == kByte) {
      EXPECT_EQ(Read(Op(1, v.index)), v.kind == kFlag ? kK1 : 1.0f) << "reads back the stored 1";
    }
  }
}

TEST_F(CameraVariablesTest, FlagsStoreZeroOnlyForAValueEqualToK0) {
  // NaN is unequal to everything, K0 included, so it stores 1. The last row, 0.5 + 1e-12, shows
  // that the comparison happens in double: rounded to single first, it would equal K0 and store 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double value;
    u8 stored;
  } rows[] = {{kK0, 0}, {0.0, 1}, {2.0, 1}, {nan, 1}, {double(kK0) + 1e-12, 1}};
  for (u32 index : {8u, 21u, 22u}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << index << " <- " << r.value);
      // The seed 5 is neither possible result, so a write that does nothing fails the row.
      // Indexing kVariables by the variable number works because row i holds index i.
      g.Write<u8>(entry + kVariables[index].offset, 5);
      Write(Op(1, index), r.value);
      EXPECT_EQ(g.Read<u8>(entry + kVariables[index].offset), r.stored);
    }
  }
  g.Write<u8>(entry + 168, 0);
  EXPECT_EQ(Read(Op(1, 8)), kK0) << "a clear flag reads K0";
}

TEST_F(CameraVariablesTest, IndexesPastTheTableReadK0AndWriteNothing) {
  // 33 is the first index past the table. 0xFFFFFFFF would be -1 in a signed comparison and slip
  // under an upper bound, so the range check has to be unsigned.
  for (u32 index : {33u, 34u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Read(Op(1, index)), kK0);
    const std::vector<u8> before = RecordBytes();
    Write(Op(1, index), 9.0);
    EXPECT_EQ(RecordBytes(), before);
  }
}

TEST_F(CameraVariablesTest, AWriteGoesThroughOnlyWhenItsFlagByteMatchesTheRecords) {
  g.Write<u8>(record + kScriptControl, 1);
  Write(Op(1, 3, 0), 6.0);
  EXPECT_EQ(g.Read<float>(entry + 112), 1112.0f) << "flag byte 0 against the record's 1";
  Write(Op(1, 9, 0), 6.0);
  EXPECT_TRUE(heading_at_site.empty()) << "a refused write does not reach the site";
  Write(Op(1, 3, 1), 6.0);
  EXPECT_EQ(g.Read<float>(entry + 112), 6.0f);
  EXPECT_EQ(Read(Op(1, 3, 0)), 6.0f) << "reads do not compare the flag";
}

TEST_F(CameraVariablesTest, TheCameraWriteSiteRunsBeforeTheTargetHeadingChangesAndForNoOtherVariable) {
  Write(Op(1, 9), 45.0);
  EXPECT_EQ(heading_at_site, std::vector<float>{1272.0f}) << "the site saw the old heading";
  EXPECT_EQ(g_site_entry, entry);
  EXPECT_EQ(g.Read<float>(entry + 272), 45.0f);
  // A float, a flag, the float right after the heading, a read-only variable and the last index:
  // none may add to the one call already noted.
  for (u32 index : {3u, 8u, 10u, 26u, 32u}) Write(Op(1, index), 1.0);
  EXPECT_EQ(heading_at_site.size(), 1u);
}

TEST_F(CameraVariablesTest, NoCameraOrNoCurrentEntryReadsK0AndWritesNothing) {
  // View 6 while the global camera pointer is 0, and a view code above 7.
  g.Write<u32>(guest::script::title::kGlobalCameraRecord, 0);
  for (u32 view : {6u, 8u}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(Read(Op(view, 3)), kK0);
    EXPECT_EQ(Read(Op(view, 0)), kK0);
  }
  // Entry counts that name no entry of the six.
  for (u32 count : {0u, 7u, 0x80000000u}) {
    SCOPED_TRACE(count);
    g.Write<u32>(record + kEntryCount, count);
    // Index 0 is an angle outside the entries, still holding 10.0, yet it reads K0 too: the angles
    // also depend on a valid current entry.
    for (u32 index : {0u, 3u, 8u, 21u}) EXPECT_EQ(Read(Op(1, index)), kK0) << index;
    // All five slots are compared, not just the record, so a write that lands in a neighbouring
    // slot shows as well.
    const std::vector<u8> before = Bytes(stacks, 5 * kSlotSize);
    for (u32 index : {3u, 8u, 9u, 21u}) Write(Op(1, index), 4.0);
    EXPECT_EQ(Bytes(stacks, 5 * kSlotSize), before);
  }
  EXPECT_TRUE(heading_at_site.empty());
  // Count 6 names the last entry.
  g.Write<u32>(record + kEntryCount, 6);
  g.Write<float>(record + kEntries + 5 * kEntrySize + 112, 66.0f);
  EXPECT_EQ(Read(Op(1, 3)), 66.0f);
}

TEST_F(CameraVariablesTest, TheExistenceQueryAsksTheObjectsCameraWithFlagZero) {
  const u32 object = env.Alloc(16);
  env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "object").Returns(object);
  env.FakeAt(AddressOf(guest::script::routine::IsObjectActive), "active").Returns(1);
  std::vector<u32> flags;
  u32 answer = record;
  // The fake notes the flag in r4 and returns `answer`, captured by reference, so the test can
  // make the object's camera appear or vanish between calls.
  env.FakeAt(AddressOf(guest::script::routine::CameraStackFindRecordForElement), "camera").Does([&](PPCContext& c, u8*) {
    flags.push_back(c.r4.u32);
    c.r3.u64 = answer;
  });
  const auto exists = [&](u32 view) {
    ctx.f[1] = -1.0;
    env.Call(AddressOf(routine::QueryCameraExists), Op(view, 0));
    return static_cast<float>(ctx.f[1]);
  };
  EXPECT_EQ(exists(0), kK1);
  answer = 0;
  EXPECT_EQ(exists(0), kK0);
  EXPECT_EQ(flags, (std::vector<u32>{0, 0}));
  // `answer` is still 0 here, so the K1 for view 5 does not come from the object's camera.
  EXPECT_EQ(exists(5), kK1);
  EXPECT_EQ(exists(9), kK0);
  g.Write<u32>(guest::script::title::kGlobalCameraRecord, 0);
  EXPECT_EQ(exists(6), kK0);
  // The variables ask with flag 1.
  answer = record;
  EXPECT_EQ(Read(Op(0, 3)), 1112.0f);
  EXPECT_EQ(flags.back(), 1u);
}

}  // namespace
}  // namespace corvale::guest::script::commands
