// SmallRecordA and SmallRecordB: binding, users, extents, constructors,
// copies and their loads over chunk files of the test's own making.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "guest/objects/objects.h"
#include "guest/objects/tests/chunk_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using testing::ChunkTest;
using testing::LevelLoad;
using testing::LoadedField;

// Fixture whose two vtable functions are fakes that append 20 (unbind) or 21 (bind) to `calls`, so
// a test can read off which slots a record routine dispatched through and in what order. The list
// is shared by all records a test makes and has to be cleared between cases.
class BindableRecordsTest : public ChunkTest {
 protected:
  void SetUp() override {
    ChunkTest::SetUp();
    // The checks sit inside the fake because the order matters: the bound bit and the key must
    // already be cleared when slot 20 is entered. Clearing them afterwards would leave the same
    // final state and could only be caught here.
    unbind = &env.AddFake("unbind").Does([this](PPCContext& c, u8*) {
      const SmallRecordA& r = g.At<SmallRecordA>(c.r3.u32);
      calls.push_back(20);
      EXPECT_EQ(r.bind_flags & kRecordBound, 0) << "unbound before slot 20 runs";
      EXPECT_EQ(r.source_key, 0u);
    });
    bind = &env.AddFake("bind").Does([this](PPCContext&, u8*) { calls.push_back(21); });
    // Room for 32 four-byte entries, of which only the two slots under test are filled in.
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * kSlotRecordUnbind, unbind->address());
    g.Write<u32>(vtable + 4 * kSlotRecordBind, bind->address());
  }
  // Constructs over sentinel bytes and swaps the vtable afterwards. The order matters, since the
  // constructor stores its own table address in the first word and would overwrite the fake one.
  u32 NewRecordA() {
    const u32 record = SentinelObject(sizeof(SmallRecordA));
    env.Call(AddressOf(guest::objects::routine::SmallRecordAConstruct), record, 0u);
    g.Write<u32>(record, vtable);
    return record;
  }
  // A source is reduced to its key, the one word of it that the tests fill in; Bind compares it
  // with the record's source_key.
  u32 Source(u32 key) {
    const u32 source = env.Alloc(16);
    g.Write<u32>(source + kSourceKey, key);
    return source;
  }

  guest::testing::FakeFunction* unbind = nullptr;
  guest::testing::FakeFunction* bind = nullptr;
  u32 vtable = 0;
  std::vector<int> calls;
};

// Offsets are from the start of the object, and each list gives the fields in chunk order.
// SmallRecordA accepts version 3 alone, so CheckLevel also feeds it 0, 1, 2 and 4 and expects a
// refusal. Its six payload bytes land at 88, 89 and 104 to 107, while 90 to 103 must keep the
// sentinel because they are not loaded.
TEST_F(BindableRecordsTest, VersionedLoadsAndSizedForms) {
  CheckLevel({"SmallRecordA", AddressOf(guest::objects::routine::SmallRecordALoad), AddressOf(guest::core::routine::LoadNameAndFlags), sizeof(SmallRecordA), {3},
              [](u32) { return std::vector<LoadedField>{{88, 1}, {89, 1}, {104, 2}, {106, 2}}; }});
  CheckLevel({"SmallRecordB", AddressOf(guest::objects::routine::SmallRecordBLoad), AddressOf(guest::core::routine::LoadNameAndFlags), sizeof(SmallRecordB),
              {1, 2, 3, 4}, [](u32 version) {
                // Each version reads all that the one before it read and then its own additions,
                // so the payload grows from 4 bytes to 20, 21 and 22.
                std::vector<LoadedField> fields{{88, 4}};
                if (version >= 2) fields.insert(fields.end(), {{92, 4}, {96, 4}, {100, 4}, {104, 4}});
                // The third member marks a byte that is normalised to 0 or 1. The fixture's
                // pattern starts at 0x40, so after 20 bytes the chunk holds 0x54 here and the
                // object must hold 1.
                if (version >= 3) fields.push_back({108, 1, true});
                if (version >= 4) fields.push_back({109, 1, true});
                return fields;
              }});
  CheckSized("SmallRecordA", AddressOf(guest::objects::routine::SmallRecordALoadSized), sizeof(SmallRecordA));
  CheckSized("SmallRecordB", AddressOf(guest::objects::routine::SmallRecordBLoadSized), sizeof(SmallRecordB));
}

// The outcome depends on the bound bit, the rebindable bit and whether the keys differ. An unbound
// record goes straight to slot 21, and a bound one is moved only if it is rebindable and the key
// is new, in which case slot 20 runs before slot 21. In the other two cases no slot is called and
// the record stays as it was.
TEST_F(BindableRecordsTest, BindMovesOnlyAnUnboundOrRebindableRecordToAnotherSource) {
  struct Case {
    const char* name;
    u8 flags;
    u32 key;
    u32 source_key;
    std::vector<int> calls;
    u8 flags_after;
    u32 key_after;
  } cases[] = {
      {"unbound", 0, 0, 9, {21}, kRecordBound, 9},
      {"bound without 0x08", kRecordBound, 5, 9, {}, kRecordBound, 5},
      {"same source", kRecordBound | kRecordRebindable, 9, 9, {}, kRecordBound | kRecordRebindable, 9},
      {"other source", kRecordBound | kRecordRebindable, 5, 9, {20, 21}, kRecordBound | kRecordRebindable, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 record = NewRecordA();
    // State is forced in after construction, which leaves both fields at zero, so that each case
    // starts from its own flags and key.
    g.At<SmallRecordA>(record).bind_flags = c.flags;
    g.At<SmallRecordA>(record).source_key = c.key;
    const u32 source = Source(c.source_key);
    calls.clear();
    env.Call(AddressOf(guest::objects::routine::SmallRecordABind), record, source, 0x3333u);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(g.At<SmallRecordA>(record).bind_flags, c.flags_after);
    EXPECT_EQ(g.At<SmallRecordA>(record).source_key, c.key_after);
    // The fake's own call record is not cleared between cases, so its last entry belongs to this
    // case only when a bind was expected. Index 0 would be the record; 1 and 2 are the source and
    // the third argument, passed on unchanged.
    if (!c.calls.empty()) {
      EXPECT_EQ(bind->calls().back().r[1], source);
      EXPECT_EQ(bind->calls().back().r[2], 0x3333u);
    }
  }
}

// The decision hangs on the count after the decrement: 3 becomes 2 and nothing else happens, 1
// becomes 0 and the record is unbound and stamped, 0 wraps to 0xFFFFFFFF and counts as still in
// use. The stamp is 0x12345 - 1 = 0x12344 cut to 0x2344.
TEST_F(BindableRecordsTest, ReleaseUnbindsAndStampsWhenTheLastUserLeaves) {
  g.Write<u32>(guest::core::title::kFrameCounter, 0x12345);
  struct Case {
    u32 users;
    u32 result;
    u32 users_after;
    bool unbinds;
  } cases[] = {{3, 0, 2, false}, {1, 1, 0, true}, {0, 0, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    const u32 record = NewRecordA();
    // A reference into guest memory, so the checks after the call see what the routine wrote.
    SmallRecordA& r = g.At<SmallRecordA>(record);
    r.users = c.users;
    r.bind_flags = kRecordBound | kRecordRebindable;
    r.source_key = 7;
    r.release_stamp = 0xAAAA;
    calls.clear();
    // Only the low byte of the answer is compared; the upper bits of the register are left open.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordARelease), record) & 0xFF, c.result);
    EXPECT_EQ(r.users, c.users_after);
    EXPECT_EQ(calls, c.unbinds ? std::vector<int>{20} : std::vector<int>{});
    EXPECT_EQ(r.release_stamp, c.unbinds ? 0x2344 : 0xAAAA) << "low 16 bits of the counter - 1";
    EXPECT_EQ(r.source_key, c.unbinds ? 0u : 7u);
    // Only the bound bit goes; a rebindable record stays rebindable for its next source.
    EXPECT_EQ(r.bind_flags, c.unbinds ? kRecordRebindable : kRecordBound | kRecordRebindable);
  }
}

TEST_F(BindableRecordsTest, ExtentsWriteOnlyTheOutputsAsked) {
  const u32 record = NewRecordA();
  // Both sizes have the top bit set to tell the two widenings apart: the first output is
  // zero-extended to 0x0000FFFE, the second sign-extended to 0xFFFFFFFE.
  g.At<SmallRecordA>(record).size_a = 0xFFFE;
  g.At<SmallRecordA>(record).size_b = 0xFFFE;
  const u32 context = env.Alloc(kExtentContextHeight + 4);
  g.Write<u32>(context + kExtentContextWidth, 640);
  g.Write<u32>(context + kExtentContextHeight, 480);
  const u32 params = env.Alloc(64);
  const u32 out = env.Alloc(16);
  // `expected` lists the four outputs in argument order. Only the format routine is run with the
  // wide flag both clear and set, its third output going from 1 to 4. SmallRecordAGetExtentUnit
  // must give 1 although the flag is set, and GetExtentOfUnit 4 although it is clear.
  struct Case {
    u32 routine;
    u8 wide;
    std::array<u32, 4> expected;
  } cases[] = {
      {AddressOf(guest::objects::routine::SmallRecordAGetExtentUnit), 1, {0xFFFE, 0xFFFFFFFE, 1, 0}},
      {AddressOf(guest::objects::routine::SmallRecordAGetExtentFormat), 0, {0xFFFE, 0xFFFFFFFE, 1, 1}},
      {AddressOf(guest::objects::routine::SmallRecordAGetExtentFormat), 1, {0xFFFE, 0xFFFFFFFE, 4, 1}},
      {AddressOf(guest::objects::routine::GetExtentOfContext), 1, {640, 480, 4, 0}},
      {AddressOf(guest::objects::routine::ContextExtentRecordGetExtent), 0, {640, 480, 1, 0}},
      {AddressOf(guest::objects::routine::GetExtentOfUnit), 0, {1, 1, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    g.Write<u32>(guest::core::title::kCameraSettings, params);
    g.Write<u8>(params + kTitleParamsWideFormat, c.wide);
    // The filler differs from every expected value, so an output that was never written cannot
    // pass as correct.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(out + 4 * i, 0xEEEEEEEE);
    env.Call(c.routine, record, context, out, out + 4, out + 8, out + 12);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(out + 4 * i), c.expected[i]) << i;
    // Only c asked for.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(out + 4 * i, 0xEEEEEEEE);
    // A zero output address means that the caller does not want that value, and the routine has to
    // skip the store.
    env.Call(c.routine, record, context, 0u, 0u, out + 8, 0u);
    EXPECT_EQ(g.Read<u32>(out + 8), c.expected[2]);
    EXPECT_EQ(g.Read<u32>(out), 0xEEEEEEEEu);
    EXPECT_EQ(g.Read<u32>(out + 12), 0xEEEEEEEEu);
  }
  // Here the settings pointer itself is zero, so there is no flag to read and the routine has to
  // fall back to 1.
  g.Write<u32>(guest::core::title::kCameraSettings, 0);
  env.Call(AddressOf(guest::objects::routine::SmallRecordAGetExtentFormat), record, context, 0u, 0u, out + 8, 0u);
  EXPECT_EQ(g.Read<u32>(out + 8), 1u) << "no parameter record: the narrow code";
}

TEST_F(BindableRecordsTest, ConstructorsCopyAndDestroy) {
  // Every byte starts as 0xCD, so each zero expected below proves a store by the constructor and
  // not memory that happened to be clear.
  const u32 a = SentinelObject(sizeof(SmallRecordA));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordAConstruct), a, 0x1234u), a);
  const SmallRecordA& ra = g.At<SmallRecordA>(a);
  EXPECT_EQ(ra.base.vtable, guest::core::title::kSmallRecordAVtable);
  EXPECT_EQ(ra.base.context, 0x1234u);
  EXPECT_EQ(ra.first, 0);
  EXPECT_EQ(ra.second, 1);
  EXPECT_EQ(ra.bind_flags, 0);
  EXPECT_EQ(ra.users, 0u);
  EXPECT_EQ(ra.release_stamp, 0);
  EXPECT_EQ(ra.source_key, 0u);
  EXPECT_EQ(ra.size_a, 0);
  EXPECT_EQ(ra.size_b, 0);

  const u32 b = SentinelObject(sizeof(SmallRecordB));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordBConstruct), b, 0x1234u), b);
  // Bytes 88 to 109 read as five big-endian words, 0, 2, 2, 1 and 2, followed by two zero flag
  // bytes.
  EXPECT_EQ(Memory(b + 88, 22),
            (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}));

  const u32 source = SentinelObject(sizeof(SmallRecordB));
  env.Call(AddressOf(guest::objects::routine::SmallRecordBConstruct), source, 0x99u);
  // Each byte holds its own offset, so a field that is missed, shifted or swapped by the copy
  // shows up in the comparison.
  for (u32 i = 88; i < 110; ++i) g.Write<u8>(source + i, static_cast<u8>(i));
  const u32 destination = SentinelObject(sizeof(SmallRecordB));
  env.Call(AddressOf(guest::objects::routine::SmallRecordBCopyFrom), destination, source);
  EXPECT_EQ(Memory(destination + 88, 22), Memory(source + 88, 22));
  // The last two bytes lie past the flags at 108 and 109; a copy in whole words would overwrite
  // them.
  EXPECT_EQ(Memory(destination + 110, 2), (std::vector<u8>{kSentinel, kSentinel}));
  EXPECT_EQ(g.Read<u32>(destination + 4), 0xCDCDCDCDu) << "the owner is not copied";

  std::vector<u32> seen;
  // The fake notes the vtable word at the moment the base destroy is entered, which shows that the
  // body has put the class's own table back before that call.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8*) {
    seen.push_back(g.Read<u32>(c.r3.u32));
  });
  // A foreign value replaces the one left by the constructor; without it the check would pass even
  // if the body stored nothing.
  g.Write<u32>(b, 0x11111111);
  env.Call(AddressOf(guest::objects::routine::SmallRecordBDestroyBody), b);
  EXPECT_EQ(seen, std::vector<u32>{guest::objects::title::kSmallRecordBVtable});
}

// ---------------------------------------------------------------------------
// The subclass levels

TEST_F(BindableRecordsTest, SubclassLevelsLoadAfterTheRecord) {
  // For levels that read nothing of their own. The parent, SmallRecordALoad, is faked here, so its
  // fields must keep the sentinel too. That holds for the square extent as well: it copies one
  // size over the other, but both are 0xCDCD at that point, and the copy is tested separately with
  // a parent that sets the first size.
  auto none = [](u32) { return std::vector<LoadedField>{}; };
  CheckLevel({"record level", AddressOf(guest::objects::routine::RecordLevelLoad), AddressOf(guest::objects::routine::SmallRecordALoad), sizeof(SmallRecordA), {1}, none});
  CheckLevel({"square extent", AddressOf(guest::objects::routine::SquareExtentRecordLoad), AddressOf(guest::objects::routine::SmallRecordALoad), sizeof(SmallRecordA),
              {1}, none});
  CheckLevel({"sized surface", AddressOf(guest::objects::routine::SizedSurfaceRecordLoad), AddressOf(guest::objects::routine::SmallRecordALoad),
              sizeof(SizedSurfaceRecord), {1}, [](u32) { return std::vector<LoadedField>{{108, 4}}; }});
  CheckSized("record level", AddressOf(guest::objects::routine::RecordLevelLoadSized), sizeof(SmallRecordA));
  CheckSized("sized surface", AddressOf(guest::objects::routine::SizedSurfaceRecordLoadSized), sizeof(SizedSurfaceRecord));
  CheckSized("four words", AddressOf(guest::objects::routine::FourWordRecordLoadSized), 24);
}

TEST_F(BindableRecordsTest, SquareExtentCopiesTheFirstSizeOnlyWhenAccepted) {
  // Stands in for a parent load that succeeds. It sets size_a alone, so 0x0123 in size_b can only
  // come from the level's own copy.
  Fake(AddressOf(guest::objects::routine::SmallRecordALoad)).Does([this](PPCContext& c, u8*) {
    g.At<SmallRecordA>(c.r3.u32).size_a = 0x0123;
    c.r3.u64 = 1;
  });
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    testing::Writer w;
    // A chunk with no payload. The stream has to end up at the file's end for the refused version
    // 2 as well, so a refusal still skips the chunk.
    w.End(w.Begin(version));
    const u32 handle = Open(w);
    const u32 record = SentinelObject(sizeof(SmallRecordA));
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SquareExtentRecordLoad), record, handle) & 0xFF, version == 1 ? 1u : 0u);
    EXPECT_EQ(g.At<SmallRecordA>(record).size_b, version == 1 ? 0x0123 : 0xCDCD);
    EXPECT_EQ(Tell(handle), w.bytes.size());
    Close(handle);
  }
}

// Counterpart of the release test. Going from 0 to 1 user answers 1 and stamps the low 16 bits of
// the counter itself, 0x2345, without the subtraction made on release. Going from 5 to 6 answers 0
// and keeps the old stamp.
TEST_F(BindableRecordsTest, AcquireStampsOnlyForTheFirstUser) {
  g.Write<u32>(guest::core::title::kFrameCounter, 0x12345);
  for (const u32 users : {0u, 5u}) {
    SCOPED_TRACE(users);
    const u32 record = NewRecordA();
    g.At<SmallRecordA>(record).users = users;
    g.At<SmallRecordA>(record).release_stamp = 0xAAAA;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordAAcquire), record) & 0xFF, users == 0 ? 1u : 0u);
    EXPECT_EQ(g.At<SmallRecordA>(record).users, users + 1);
    EXPECT_EQ(g.At<SmallRecordA>(record).release_stamp, users == 0 ? 0x2345 : 0xAAAA);
  }
}

TEST_F(BindableRecordsTest, SurfaceConstructorsAndTheTintedCopy) {
  // The two float constants are replaced by recognisable words, so the tint check can tell a value
  // loaded from title data from a literal stored by the constructor.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0xC0DE0000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0xC0DE0001);
  const u32 sized = SentinelObject(sizeof(SizedSurfaceRecord));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SizedSurfaceRecordConstruct), sized, 0x1234u), sized);
  EXPECT_EQ(g.Read<u32>(sized), guest::objects::title::kSizedSurfaceRecordVtable);
  EXPECT_EQ(g.At<SmallRecordA>(sized).bind_flags, kRecordSurface);
  EXPECT_EQ(g.At<SmallRecordA>(sized).second, 1);
  EXPECT_EQ(g.Read<u32>(sized + 108), 0u);

  const u32 tinted = SentinelObject(sizeof(TintedSurfaceRecord));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TintedSurfaceRecordConstruct), tinted, 0x1234u), tinted);
  EXPECT_EQ(g.Read<u32>(tinted), guest::objects::title::kTintedSurfaceRecordVtable);
  EXPECT_EQ(g.At<SmallRecordA>(tinted).bind_flags, kRecordSurface);
  // The words at 112 to 132. The fourth, at 124, is left unwritten, and the last is a plain zero,
  // not the title's float constant.
  const u32 tint_expected[] = {0xC0DE0000, 0xC0DE0000, 0xC0DE0001, 0xCDCDCDCD, 0xC0DE0000, 0};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(tinted + 112 + 4 * i), tint_expected[i]) << i;

  const u32 source = SentinelObject(sizeof(TintedSurfaceRecord));
  for (u32 i = 88; i < sizeof(TintedSurfaceRecord); ++i) g.Write<u8>(source + i, static_cast<u8>(i));
  std::memcpy(g.Host(source + 8), "src", 4);
  const u32 destination = SentinelObject(sizeof(TintedSurfaceRecord));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TintedSurfaceRecordCopyFrom), destination, source), destination);
  // Starts from the source's image and puts the sentinel back wherever the copy must not write, so
  // one comparison covers both the copied bytes and the gaps.
  std::vector<u8> expected = Memory(source, sizeof(TintedSurfaceRecord));
  // Not copied: the base beyond its name, the pad byte +91, the half +98 and
  // the word +108.
  for (u32 i = 0; i < 88; ++i) {
    // Leaves bytes 8 to 47, the name, as the source has them.
    if (i < 8 || i >= 48) expected[i] = kSentinel;
  }
  expected[91] = expected[98] = expected[99] = kSentinel;
  for (u32 i = 108; i < 112; ++i) expected[i] = kSentinel;
  std::vector<u8> actual = Memory(destination, sizeof(TintedSurfaceRecord));
  actual[56] = actual[57] = actual[58] = actual[59] = kSentinel;  // the flag word takes the source's 0x40
  EXPECT_EQ(actual, expected);
}

// With the base copy faked, bytes 0 to 87 must stay 0xEE, and what changes is the record's own
// work.
TEST_F(BindableRecordsTest, SmallRecordACopiesTheBasePartThenItsFields) {
  auto& base_copy = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom));
  const u32 destination = env.Alloc(112), source = env.Alloc(112);
  // Values run from 1 to 112 and so never equal the 0xEE filler.
  for (u32 i = 0; i < 112; ++i) g.Write<u8>(source + i, static_cast<u8>(i + 1));
  std::memset(g.Host(destination), 0xEE, 112);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SmallRecordACopyFrom), destination, source), destination);
  ASSERT_EQ(base_copy.calls().size(), 1u);
  EXPECT_EQ(base_copy.calls()[0].r[1], source);
  for (u32 i = 0; i < 112; ++i) {
    // The bytes left out are 91, 98, 99 and 108 to 111, the same gaps as in the tinted copy.
    const bool copied = (i >= 88 && i <= 90) || (i >= 92 && i < 98) || (i >= 100 && i < 108);
    ASSERT_EQ(g.Read<u8>(destination + i), copied ? i + 1 : 0xEE) << i;
  }
}

}  // namespace
}  // namespace corvale::guest::objects
