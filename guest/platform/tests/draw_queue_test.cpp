/*
 * Checks how a draw queue in guest memory picks participants and how draw records are built from
 * it. The fixture builds one queue whose participants share a virtual table of fakes, and those
 * fakes write into the host vectors `asked` and `drawn`, which the tests compare. A run goes from
 * the queue's bucket to that pass's entries, from each entry's number to a participant, then to
 * its IsActive slot and, if active, to a draw slot. The derived fixture adds a frame, a key and a
 * fake allocator, so that queued records can be read back from raw guest memory. Tests that call
 * the queue more than once clear `drawn` or `asked` before comparing again, because both vectors
 * accumulate.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/effects/shader_param_set.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/draw_queue.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::platform {
namespace {

using guest::testing::FakeFunction;

// One draw call as a fake saw it: the virtual table slot it came through, the participant, and the
// arguments that slot takes. Arguments a slot does not take are stored as 0.
struct Drawn {
  u32 slot, object, a, b;
  bool operator==(const Drawn&) const = default;
};

// The queue built here has entries only in bucket 1, pass 2. Tests use other buckets and passes as
// the empty cases.
class DrawQueueTest : public testing::DrawTest {
 protected:
  // The base SetUp must run first, since it clears the call log and writes the device record. The
  // rest builds from the leaves up: fakes, virtual table, participants, then the queue that points
  // to them.
  void SetUp() override {
    DrawTest::SetUp();
    FakeFunction& active = env.AddFake("IsActive").Does([this](PPCContext& c, u8*) {
      asked.push_back(c.r3.u32);
      // The reply is the byte at participant + 8 with 0xAB00 above it. An inactive participant
      // therefore returns 0xAB00, which a test of the whole register would take for active.
      c.r3.u64 = g.Read<u8>(c.r3.u32 + 8) | 0xAB00;  // only the low byte counts
    });
    // Slots without a fake stay 0, so only IsActive and the three draw slots lead to a function.
    std::vector<u32> slots(18, 0);
    slots[participant::kIsActive] = active.address();
    for (u32 slot : {participant::kDrawWithArg, participant::kDraw, participant::kDrawWithArgs}) {
      // One fake per draw slot, each capturing its slot number by value, so the log shows which
      // method was called. Registers the slot does not take may hold leftovers, so they are
      // recorded as 0 to keep the comparisons exact.
      slots[slot] = env.AddFake().Does([this, slot](PPCContext& c, u8*) {
        drawn.push_back({slot, c.r3.u32, slot == participant::kDraw ? 0 : c.r4.u32,
                         slot == participant::kDrawWithArgs ? c.r5.u32 : 0});
      }).address();
    }
    const u32 table = env.Alloc(4 * 18);
    for (u32 i = 0; i < 18; ++i) g.Write<u32>(table + 4 * i, slots[i]);
    // Participants 0, 2 and 3 (1 is empty); 0 and 2 are active.
    for (u32 i = 0; i < 4; ++i) {
      // The empty participant is a null pointer in the table, not an object that says it is
      // inactive. A run has to skip it before it reads a virtual table.
      participants[i] = i == 1 ? 0 : env.Alloc(16);
      if (participants[i] != 0) {
        g.Write<u32>(participants[i], table);
        // The activity byte that the IsActive fake reads back. Participant 3 exists but is
        // inactive, so it is asked and does not draw.
        g.Write<u8>(participants[i] + 8, i != 3);
      }
    }
    const u32 list = CountedArray(4, 4);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(list + 4 * i, participants[i]);
    queue = env.Alloc(256);
    g.Write<u32>(queue + offsetof(DrawQueue, participants), list);
    g.Write<u8>(queue + offsetof(DrawQueue, enabled), 1);
    // Bucket 1, pass 2 names participants 2, 1 (empty), 7 (past the table),
    // 0 and 3; its count word carries the block-offset bits.
    const u32 set = env.Alloc(84 + 28 * 4);
    // The count word becomes 0x40000005. Code that used it unmasked would see over a billion
    // entries instead of 5.
    const u32 entries = CountedArray(5, 12, 0x40000000);
    const u16 numbers[] = {2, 1, 7, 0, 3};
    // Entries are 12 bytes apart, with the participant number as a 16-bit value at offset 4. The
    // numbers are out of order so that a run in entry order differs from one in table order.
    for (u32 i = 0; i < 5; ++i) g.Write<u16>(entries + 12 * i + 4, numbers[i]);
    g.Write<u32>(effects::shader_param_set::StageEntry(set, 2), entries);
    g.Write<u32>(queue + offsetof(DrawQueue, buckets) + 4 * 1, set);
  }

  u32 queue = 0;
  u32 participants[4] = {};
  // Participants in the order IsActive was called on them, including those that then did not draw.
  std::vector<u32> asked;
  std::vector<Drawn> drawn;
};

// Entries 2, 1, 7, 0, 3 lead to questions for p2, p0 and p3, and to draws by p2 and p0. The three
// run variants differ only in the slot they call (16, 17 or 15) and in the arguments they pass on.
TEST_F(DrawQueueTest, RunsLetTheActiveParticipantsOfTheEntriesDraw) {
  env.Call(AddressOf(guest::platform::routine::DrawQueueRunBucket), queue, 1u, 2u);
  const u32 p0 = participants[0], p2 = participants[2], p3 = participants[3];
  EXPECT_EQ(asked, (std::vector<u32>{p2, p0, p3})) << "empty and out-of-range participant numbers are skipped";
  EXPECT_EQ(drawn, (std::vector<Drawn>{{16, p2, 0, 0}, {16, p0, 0, 0}}));

  drawn.clear();
  DrawQueueRunBucketWithArgs(g, queue, 0xA, 0xB, 1, 2);
  env.Call(AddressOf(guest::platform::routine::DrawQueueRunBucketWithArg), queue, 0xCu, 1u, 2u);
  EXPECT_EQ(drawn, (std::vector<Drawn>{{17, p2, 0xA, 0xB}, {17, p0, 0xA, 0xB}, {15, p2, 0xC, 0}, {15, p0, 0xC, 0}}));
}

TEST_F(DrawQueueTest, ASubmittedCommandPreparesThenDrawsItsEntries) {
  const u32 command = env.Alloc(32);
  for (u8 enabled : {u8{1}, u8{0}}) {
    drawn.clear();
    g.Write<u8>(queue + offsetof(DrawQueue, enabled), enabled);
    // The first eight arguments travel in registers and the last two on the stack. They are
    // written at stack pointer + 84 and + 92, one word per 8-byte step, before the call is made.
    GuestFrame frame(g, 0);
    g.Write<u32>(frame.StackPointer() + 84, 0xC0);  // word C
    g.Write<u32>(frame.StackPointer() + 92, 0xD0);  // word D
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::DrawCommandSubmit), command, 0x600u, 0x700u, queue, 1u, 2u, 0xA0u, 0xB0u), command);
    std::vector<u32> words;
    for (u32 i = 0; i < 8; ++i) words.push_back(g.Read<u32>(command + 4 * i));
    // The command keeps the queue, bucket, pass and the remaining words, but not 0x600, which only
    // reaches the participants.
    EXPECT_EQ(words, (std::vector<u32>{queue, 1, 2, 0xA0, 0xB0, 0x700, 0xC0, 0xD0}));
    const u32 p0 = participants[0], p2 = participants[2];
    // Two runs over the same entries: first slot 15 with 0x600 for all active participants, then
    // slot 17 with 0x600 and 0x700. The passes are not interleaved per participant.
    const std::vector<Drawn> expected{{15, p2, 0x600, 0}, {15, p0, 0x600, 0}, {17, p2, 0x600, 0x700},
                                      {17, p0, 0x600, 0x700}};
    // A disabled queue stops the drawing but not the filling of the command, whose words were
    // checked just above for both settings.
    EXPECT_EQ(drawn, enabled != 0 ? expected : std::vector<Drawn>{});
  }
  drawn.clear();
  // With a null queue the command is still written: its first word held the queue's address from
  // the loop and now reads 0.
  g.Call(guest::platform::routine::DrawCommandSubmit, command, 0x600u, 0x700u, 0u, 1u, 2u, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(command), 0u);
  EXPECT_TRUE(drawn.empty()) << "no drawable";
}

class QueueDrawRecordTest : public DrawQueueTest {
 protected:
  void SetUp() override {
    DrawQueueTest::SetUp();
    limits = env.Alloc(128);
    g.Write<u32>(0x8244DD9C, limits);
    // The record capacity, read through the pointer stored just above. Three records are enough to
    // test both the linking and the full buffer.
    g.Write<u32>(limits + 96, 3);
    const u32 allocator = env.Alloc(16), table = env.Alloc(32);
    g.Write<u32>(allocator, table);
    // Stands in for the allocator's method at table offset 16, with the size in r4. Sizes from
    // 0x10000000 up return 0, which gives the tests a failed allocation.
    alloc = &env.AddFake("Alloc").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 >= 0x10000000 ? 0 : env.Alloc(c.r4.u32);
    });
    g.Write<u32>(table + 16, alloc->address());
    g.Write<u32>(0x82451EC8, allocator);
    frame = env.Alloc(10400);
    // A marker that the layer submit test expects to find copied to offset 48 of the record.
    g.Write<u32>(frame + 10332, 0xF00D);
    key = env.Alloc(32);
    g.Write<u32>(key + 20, 1);  // the queue's list 1, stage 2 has entries
    // The queue has work in list 1 for bucket 2 when both words are set.
    const u32 list = g.Read<u32>(queue + offsetof(DrawQueue, buckets) + 4);
    g.Write<u32>(list + 28 * 2 + 20, 1);
    g.Write<u32>(list + 28 * 2 + 104, 1);
  }
  // Queues one record for the fixture's frame and key in bucket 2. Returns 1 when a record was
  // added and 0 when it was refused.
  u32 Queue(u32 drawable, u32 flags = 0) {
    DrawRecordRequest r{};
    r.frame = frame;
    r.key = key;
    r.drawable = drawable;
    r.flags = flags;
    r.bucket = 2;
    r.a5 = 0xA5;
    return QueueDrawRecord(g, r);
  }
  FakeFunction* alloc = nullptr;
  u32 limits = 0, frame = 0, key = 0;
};

// The records are 56 bytes and lie in one buffer at 0, 56 and 112. The word at offset 52 links
// each to the one queued before it, so the key's list runs 112, 56, 0 and ends with a null link.
TEST_F(QueueDrawRecordTest, RecordsAreLinkedPerKeyUpToTheCapacity) {
  EXPECT_EQ(Queue(queue), 1u);
  EXPECT_EQ(Queue(0), 1u);
  EXPECT_EQ(Queue(queue), 1u);
  ASSERT_EQ(alloc->calls().size(), 1u) << "one buffer per frame";
  EXPECT_EQ(alloc->calls()[0].r[1], 3u * 56);
  const u32 buffer = g.Read<u32>(frame + 36);
  EXPECT_EQ(g.Read<u32>(frame + 32), 3u);
  EXPECT_EQ(g.Read<u32>(key + 12), buffer + 112) << "the newest record heads the key's list";
  EXPECT_EQ(g.Read<u32>(buffer + 112 + 52), buffer + 56);
  EXPECT_EQ(g.Read<u32>(buffer + 56 + 52), buffer);
  EXPECT_EQ(g.Read<u32>(buffer + 52), 0u);
  EXPECT_EQ(g.Read<u8>(buffer + 42), 1u) << "the key's pass";
  EXPECT_EQ(g.Read<u8>(buffer + 43), 2u) << "the bucket";
  // Each record with a drawable lets the two active participants draw once, so 2 x 2 = 4. The
  // record queued without a drawable adds none.
  EXPECT_EQ(drawn.size(), 4u) << "the two records with a drawable prepared their lists";

  // Full: nothing changes.
  std::vector<u8> before(g.Host(buffer), g.Host(buffer) + 3 * 56);
  EXPECT_EQ(Queue(queue), 0u);
  EXPECT_EQ(g.Read<u32>(frame + 32), 3u);
  EXPECT_EQ(g.Read<u32>(key + 12), buffer + 112);
  EXPECT_EQ(std::vector<u8>(g.Host(buffer), g.Host(buffer) + 3 * 56), before);

  // A capacity raised after the buffer was made does not let records past its end.
  g.Write<u32>(limits + 96, 10);
  // The buffer still has room for only 3 x 56 bytes, so the limit in force is the one it was
  // allocated with, not the current setting.
  EXPECT_EQ(Queue(queue), 0u);
  EXPECT_EQ(g.Read<u32>(frame + 32), 3u);
}

TEST_F(QueueDrawRecordTest, SuppressedKeysHugeCapacitiesAndIdleDrawables) {
  g.Write<u32>(key + 24, 0x80);
  // The refusal takes both the key's 0x80 and the caller's 0x04, and it comes before the frame's
  // buffer is allocated.
  EXPECT_EQ(Queue(queue, 0x04), 0u);
  EXPECT_TRUE(alloc->calls().empty());
  EXPECT_EQ(Queue(queue, 0x00), 1u) << "the key is suppressed only with the caller's flag";

  // Clearing the buffer pointer as well as the count makes the next call allocate again, with the
  // new capacity.
  g.Write<u32>(frame + 36, 0);
  g.Write<u32>(frame + 32, 0);
  // 0x4924925 x 56 is 2^32 + 24. In 32 bits that would ask for 24 bytes and succeed, so the size
  // has to saturate at 0xFFFFFFFF, which the fake refuses.
  g.Write<u32>(limits + 96, 0x4924925);
  EXPECT_EQ(Queue(queue), 0u);
  EXPECT_EQ(alloc->calls().back().r[1], 0xFFFFFFFFu) << "no wrapped size";
  EXPECT_EQ(g.Read<u32>(frame + 32), 0u) << "a failed allocation leaves the count";

  g.Write<u32>(limits + 96, 4);
  const u32 list = g.Read<u32>(queue + offsetof(DrawQueue, buckets) + 4);
  g.Write<u32>(list + 28 * 2 + 104, 0);  // no work in the bucket
  drawn.clear();
  EXPECT_EQ(Queue(queue), 1u);
  EXPECT_TRUE(drawn.empty()) << "queued as no drawable: no list prepared";
}

// The record's attached object: the key's override object while the
// drawable has work in the bucket, else the object behind the drawable's
// handle (none for a dead handle); none without a drawable in use.
TEST_F(QueueDrawRecordTest, TheKeysOverrideObjectIsAttachedBeforeTheDrawablesOwn) {
  // The low half, 0x25, is the index into the handle table, and the object at that entry must hold
  // the whole handle at offset 68. Adding 0x10000 keeps the index but no longer matches, which
  // makes the handle dead.
  constexpr u32 kHandle = 0x00030025;
  const u32 own = env.Alloc(128), replacement = env.Alloc(128);
  g.Write<u32>(own + 68, kHandle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), own);
  const u32 list = g.Read<u32>(queue + offsetof(DrawQueue, buckets) + 4);
  // `attached` is expected at offset 8 of the record and `source`, its drawable, at offset 4. When
  // the bucket has no work the drawable is dropped too, so both are 0 even with an override set.
  struct Case {
    const char* what;
    u32 key_override, handle;
    bool drawable, work;
    u32 attached, source;
  };
  const Case cases[] = {
      {"the override object", replacement, kHandle, true, true, replacement, queue},
      {"no override: the drawable's own object", 0, kHandle, true, true, own, queue},
      {"no override and a dead handle", 0, kHandle + 0x10000, true, true, 0, queue},
      {"an override, no work in the bucket", replacement, kHandle, true, false, 0, 0},
      {"an override, no drawable", replacement, kHandle, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting the count makes each case reuse the first record of the buffer. Without it the
    // fourth of the five cases would exceed the capacity of 3.
    g.Write<u32>(frame + 32, 0);
    g.Write<u32>(key + 8, c.key_override);
    g.Write<u32>(queue + 92, c.handle);
    g.Write<u32>(list + 28 * 2 + 104, c.work ? 1 : 0);
    ASSERT_EQ(Queue(c.drawable ? queue : 0), 1u);
    const u32 record = g.Read<u32>(frame + 36);
    EXPECT_EQ(g.Read<u32>(record + 8), c.attached) << "the attached object";
    EXPECT_EQ(g.Read<u32>(record + 4), c.source) << "the drawable";
  }
}

// The render layers' submit at its guest address: the registers, the two
// floats and the four stacked words reach the record in their places.
TEST_F(QueueDrawRecordTest, TheLayerSubmitQueuesTheRequestFromItsRegistersAndStack) {
  auto submit = [&](u32 instance_flags, u32 request_flags) {
    GuestFrame stack(g, 0);
    const u32 stacked[4] = {0xC0, 0, 0xE0, request_flags};
    // Words C, D, E and the request's flags at 84, 92, 100 and 108, following the eight register
    // arguments.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(stack.StackPointer() + 84 + 8 * i, stacked[i]);
    PPCContext& c = g.ctx;
    c.r3.u64 = frame;
    c.r4.u64 = key;
    c.r5.u64 = queue;
    c.r6.u64 = instance_flags;
    c.r7.u64 = 0xA5;     // the instance's word
    c.r8.u64 = 0x30;     // the layer word: the record's flags
    c.r9.u64 = 2;        // A: the bucket
    c.r10.u64 = 0x7000;  // B: the sort flags
    EnterScalarFloatMode(c);
    c.f[1] = 0.5;
    c.f[2] = 8.0;
    CallAddress(c, g.base, AddressOf(guest::world::routine::RenderLayerSubmit));
    return c.r3.u32;
  };
  EXPECT_EQ(submit(0, 0xBEEF), 1u);
  const u32 record = g.Read<u32>(frame + 36);
  EXPECT_EQ(g.Read<u32>(key + 12), record);
  EXPECT_EQ(g.Read<u32>(record + 0), 0xA5u) << "the instance's word";
  EXPECT_EQ(g.Read<u32>(record + 4), queue) << "the instance draws";
  EXPECT_EQ(g.Read<u32>(record + 12), 0x30u) << "the layer word";
  EXPECT_EQ(g.Read<float>(record + 20), 0.5f);
  EXPECT_EQ(g.Read<float>(record + 24), 8.0f);
  EXPECT_EQ(g.Read<u32>(record + 28), 0xC0u) << "C";
  EXPECT_EQ(g.Read<u16>(record + 32), 0xFFFFu) << "D names no index list";
  // Only the low half of the request's flags is stored, one byte each: 0xBEEF gives 0xBE at 44 and
  // 0xEF at 45.
  const u8 bytes[4] = {g.Read<u8>(record + 42), g.Read<u8>(record + 43), g.Read<u8>(record + 44),
                       g.Read<u8>(record + 45)};
  EXPECT_EQ(bytes[0], 1u) << "the key's pass";
  EXPECT_EQ(bytes[1], 2u) << "A, the bucket";
  EXPECT_EQ(bytes[2], 0xBEu) << "the request's flags";
  EXPECT_EQ(bytes[3], 0xEFu);
  EXPECT_EQ(g.Read<u32>(record + 48), 0xF00Du) << "the frame word";
  EXPECT_NE(g.Read<u32>(record + 16) & 0x800, 0u) << "E orders the record";

  // The instance's flags decide a suppressed key; only their low 16 bits count.
  g.Write<u32>(key + 24, 0x80);
  EXPECT_EQ(submit(0x04, 0), 0u);
  // 0x10000 has no bits in its low half, so the key's 0x80 does not suppress this request. The
  // count of 2 below covers this record and the first one; the refused call added none.
  EXPECT_EQ(submit(0x10000, 0), 1u);
  EXPECT_EQ(g.Read<u32>(frame + 32), 2u);
}

// The first two calls find the queue enabled but nothing listed, and the rest find it disabled.
// `asked` must stay empty as well, so the enabled byte is checked before any participant is asked.
TEST_F(DrawQueueTest, NothingRunsForADisabledQueueOrAnEmptyBucketOrPass) {
  DrawQueueRunBucket(g, queue, 0, 2);  // no list for bucket 0
  DrawQueueRunBucket(g, queue, 1, 1);  // no entries for pass 1
  g.Write<u8>(queue + offsetof(DrawQueue, enabled), 0);
  DrawQueueRunBucket(g, queue, 1, 2);
  DrawQueueRunBucketWithArgs(g, queue, 1, 2, 1, 2);
  env.Call(AddressOf(guest::platform::routine::DrawQueueRunBucketWithArg), queue, 1u, 1u, 2u);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(drawn.empty());
}

TEST_F(DrawQueueTest, RefreshRewritesTheFlagsByModeAndAsksEveryParticipant) {
  // One refresh: the mode and flags going in, then the fields expected after it. `reset1` and
  // `reset2` are either the value written before the call or 0 where the mode clears the word.
  struct Case {
    s32 mode;
    u16 flags_before;
    u16 flags, state;
    u8 forced;
    u32 reset1, reset2;
  };
  // Modes 0, 1, 2, 4 and 5 force some flag bits; for example mode 1 turns 0x09 into 0x19. Modes 3
  // and -1 leave 0xF7 alone. With bit 0 clear the flags end as 0, yet the rest of the mode's work
  // still happens: mode 0 with 0xFFFE also clears the first reset word.
  const std::vector<Case> cases{
      {0, 0xFFFF, 0x1F, 0x100, 0, 0, 0x2222},
      {1, 0x0009, 0x19, 7, 1, 0x1111, 0},
      {2, 0x0001, 0x11, 0x100, 0, 0x1111, 0x2222},
      {4, 0xFFFF, 0x09, 0x101, 1, 0x1111, 0x2222},
      {5, 0x00F1, 0x01, 0x100, 0, 0x1111, 0x2222},
      {3, 0x00F7, 0xF7, 0x100, 0, 0x1111, 0x2222},
      {-1, 0x00F7, 0xF7, 0x100, 0, 0x1111, 0x2222},
      {0, 0xFFFE, 0, 0x100, 0, 0, 0x2222},  // bit 0 clear: every flag cleared
      {3, 0x00F6, 0, 0x100, 0, 0x1111, 0x2222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 100000 + c.flags_before);
    g.Write<s32>(queue + offsetof(DrawQueue, mode), c.mode);
    g.Write<u16>(queue + offsetof(DrawQueue, flags), c.flags_before);
    g.Write<u16>(queue + offsetof(DrawQueue, state_short), 0x100);
    g.Write<u8>(queue + offsetof(DrawQueue, forced_byte), 0);
    g.Write<u32>(queue + offsetof(DrawQueue, reset_word1), 0x1111);
    g.Write<u32>(queue + offsetof(DrawQueue, reset_word2), 0x2222);
    // Starts at 0 so that the 1 expected below can only come from the refresh.
    g.Write<u8>(queue + offsetof(DrawQueue, enabled), 0);
    asked.clear();
    DrawQueueRefresh(g, queue);
    EXPECT_EQ(g.Read<u16>(queue + offsetof(DrawQueue, flags)), c.flags);
    EXPECT_EQ(g.Read<u16>(queue + offsetof(DrawQueue, state_short)), c.state);
    EXPECT_EQ(g.Read<u8>(queue + offsetof(DrawQueue, forced_byte)), c.forced);
    EXPECT_EQ(g.Read<u32>(queue + offsetof(DrawQueue, reset_word1)), c.reset1);
    EXPECT_EQ(g.Read<u32>(queue + offsetof(DrawQueue, reset_word2)), c.reset2);
    EXPECT_EQ(g.Read<u8>(queue + offsetof(DrawQueue, enabled)), 1);
    // All three participants are asked in table order although the first is already active, so the
    // search does not stop at the first hit.
    EXPECT_EQ(asked, (std::vector<u32>{participants[0], participants[2], participants[3]}));
  }

  // Participant 3 was inactive from the start, so clearing these two leaves none active.
  for (u32 i : {0u, 2u}) g.Write<u8>(participants[i] + 8, 0);
  DrawQueueRefresh(g, queue);
  EXPECT_EQ(g.Read<u8>(queue + offsetof(DrawQueue, enabled)), 0) << "no participant is active";
  g.Write<u32>(queue + offsetof(DrawQueue, participants), 0);
  // Set back to 1 so that the 0 expected below shows a store by the refresh and not the result of
  // the previous call.
  g.Write<u8>(queue + offsetof(DrawQueue, enabled), 1);
  DrawQueueRefresh(g, queue);
  EXPECT_EQ(g.Read<u8>(queue + offsetof(DrawQueue, enabled)), 0) << "no participants table";
}

}  // namespace
}  // namespace corvale::guest::platform
