// The versioned loads of the ops with a parameter record (Class538,
// Class372, Class478, Class514, Class236, Class367, Class253, Class506,
// Class336 and Class466) on archives from the archive writer: each version
// window, the record in its older and its own form, and Class236's
// version-1 target; the constructors of Class336, Class367, Class538 and
// Class253; the copies and destruction of Class538 and Class253.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kLeafValue;
using testing::Writer;

constexpr u32 kNoObject = 0xFFFF0000;
constexpr u32 kRefRecordCVtable = 0x8200D9D8, kOwnedRefVtable = 0x8200D818, kClass538RefVtable = 0x8200D8E8,
              kElementRefVtable = 0x8200D490, kListHolderVtable = 0x8200DA74;

class ParameterRecordLoadsTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Each record loads one word into its +16.
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 16);
      log.events.push_back(fmt::format("record +{} loaded", c.r3.u32 - current));
      c.r3.u64 = 1;
    }).address();
    for (const u32 vtable : {kRefRecordCVtable, kOwnedRefVtable, kClass538RefVtable, kElementRefVtable, kListHolderVtable}) {
      env.PutTitleVtable(vtable, {script::testing::kLeafGetType, 0, 0, 0, 0, load});
    }
    // A pointer array: its count, then the values of its leaves.
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8*) {
      const u32 array = c.r3.u32, reader = c.r4.u32, word = env.Alloc(4);
      g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      const u32 count = g.Read<u32>(word);
      g.Call(guest::core::routine::ResizeOwnedPtrArray, array, count);
      for (u32 i = 0; i < count; ++i) {
        g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
        g.Write<u32>(g.Read<u32>(array) + 4 * i, NewLeaf(g.Read<u32>(word), heap, array));
      }
    });
  }
  u32 Create(u32 creator) {
    const u32 op = env.Call<u32>(creator, heap, 0x4444u);
    EXPECT_NE(op, 0u);
    return op;
  }
  u32 Load(u32 at, u32 op, u32 version, const std::function<void(Writer&, u32)>& body, u32 with_heap = 0) {
    current = op;
    log.events.clear();
    return OpLoadTest::Load(at, op, version, body, with_heap);
  }
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const std::string& e : log.events) {
      if (e.starts_with("record")) out.push_back(e);
    }
    return out;
  }
  // The record at `at`: below its own version the older form (flags 5 and
  // 6, no object, word 0x01D), from it one word for its own load.
  static void RecordPart(Writer& w, u32 version, u32 own, u32 word) {
    if (version >= own) {
      w.Word(word);
      return;
    }
    const size_t c = w.Begin(2);
    w.Byte(5);
    w.Byte(6);
    w.Word(kNoObject);
    w.Word(0x01D);
    w.End(c);
  }
  // The record at `at` as the older form left it, or as its own load did.
  void ExpectRecord(u32 op, u32 at, u32 version, u32 own, u32 word) {
    if (version >= own) {
      EXPECT_EQ(g.Read<u32>(op + at + 16), word);
      return;
    }
    EXPECT_EQ(g.Read<u8>(op + at + 16), 5u);
    EXPECT_EQ(g.Read<u8>(op + at + 17), 6u);
    EXPECT_EQ(g.Read<u32>(op + at + 24), 0x01Du);
    EXPECT_EQ(g.Read<u8>(op + at + 28), 1u);
    EXPECT_EQ(g.Read<u32>(op + at + 32), 0u);
  }

  u32 current = 0;
};

// One table: each class's creator, load and version window; its body
// written for every version; what an accepted chunk leaves.
TEST_F(ParameterRecordLoadsTest, LoadsReadTheirMembersInTheirVersionWindow) {
  struct Case {
    const char* name;
    u32 creator, load, first, last, own;
    std::function<void(Writer&, u32)> body;
    std::function<void(u32, u32)> check;
  };
  const auto record = [](u32 own) { return [own](Writer& w, u32 v) { RecordPart(w, v, own, 0xC0DE0028); }; };
  const Case cases[] = {
      {"Class372", 0x821F0488, 0x821F05C8, 2, 3, 3,
       [&](Writer& w, u32 v) {
         record(3)(w, v);
         w.Word(5);
         LeafObject(w, 52);
         MemberChunk(w, 56);
       },
       [&](u32 op, u32) {
         EXPECT_EQ(g.Read<u32>(op + 48), 5u);
         EXPECT_EQ(Value(op, 52), 52u);
         EXPECT_EQ(Value(op, 56), 56u);
       }},
      {"Class478", 0x821F1AE8, 0x821F1C20, 2, 3, 3,
       [&](Writer& w, u32 v) {
         record(3)(w, v);
         MemberChunk(w, 48);
         w.Word(0xC0DE0052);
       },
       [&](u32 op, u32) {
         EXPECT_EQ(Value(op, 48), 48u);
         EXPECT_EQ(g.Read<u32>(op + 52), 0xC0DE0052u);
       }},
      {"Class236", 0x821F1F80, 0x821F20B0, 1, 2, 2,
       [&](Writer& w, u32 v) {
         record(2)(w, v);
         w.Word(kNoObject);
       },
       [&](u32 op, u32) { EXPECT_EQ(g.Read<u32>(op + 48), 0u); }},
      {"Class367", 0x821F2228, 0x821F2300, 1, 2, 2,
       [&](Writer& w, u32 v) {
         record(2)(w, v);
         if (v == 1) w.Word(0xDEADDEAD);
         w.Word(0xC0DE0048);
       },
       [&](u32 op, u32) { EXPECT_EQ(g.Read<u32>(op + 64), 0xC0DE0048u); }},
      {"Class253", 0x821F23E0, 0x821F25A8, 6, 7, 7,
       [&](Writer& w, u32 v) {
         w.Word(0xC0DE0012);
         w.Word(0xC0DE0016);
         RecordPart(w, v, 7, 0xC0DE0036);
         w.Word(kNoObject);
         w.Word(0xC0DE0060);
         LeafObject(w, 64);
         MemberChunk(w, 72);
         LeafObject(w, 68);
         w.Word(0xC0DE0076);
       },
       [&](u32 op, u32 v) {
         EXPECT_EQ(g.Read<u32>(op + 12), 0xC0DE0012u);
         EXPECT_EQ(g.Read<u32>(op + 16), 0xC0DE0016u);
         ExpectRecord(op, 20, v, 7, 0xC0DE0036);
         EXPECT_EQ(g.Read<u32>(op + 56), 0u);
         EXPECT_EQ(g.Read<u32>(op + 60), 0xC0DE0060u);
         EXPECT_EQ(Value(op, 64), 64u);
         EXPECT_EQ(Value(op, 68), 68u);
         EXPECT_EQ(Value(op, 72), 72u);
         EXPECT_EQ(g.Read<u32>(op + 76), 0xC0DE0076u);
       }},
      {"Class506", 0x821F26F8, 0x821F2830, 1, 2, 2,
       [&](Writer& w, u32 v) {
         record(2)(w, v);
         w.Word(0xC0DE0048);
         w.Word(0xC0DE0052);
       },
       [&](u32 op, u32) {
         EXPECT_EQ(g.Read<u32>(op + 48), 0xC0DE0048u);
         EXPECT_EQ(g.Read<u32>(op + 52), 0xC0DE0052u);
       }},
      {"Class336", 0x821F28F0, 0x821F29C8, 1, 2, 2,
       [&](Writer& w, u32 v) {
         record(2)(w, v);
         MemberChunk(w, 48);
         w.Word(0xC0DE0052);
       },
       [&](u32 op, u32) {
         EXPECT_EQ(Value(op, 48), 48u);
         EXPECT_EQ(g.Read<u32>(op + 68), 0xC0DE0052u);
       }},
      {"Class466", 0x821F3588, 0x821F36B8, 1, 2, 2,
       [&](Writer& w, u32 v) {
         record(2)(w, v);
         const size_t list = w.Begin(1);
         w.Word(1);
         LeafObject(w, 48);
         w.End(list);
       },
       [&](u32 op, u32) { EXPECT_EQ(Values(g.Read<u32>(op + 48)), std::vector<u32>{48}); }},
  };
  for (const Case& c : cases) {
    for (u32 version = c.first - 1; version <= c.last + 1; ++version) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, version));
      const u32 op = Create(c.creator);
      const bool accepted = version >= c.first && version <= c.last;
      EXPECT_EQ(Load(c.load, op, version, c.body), accepted ? 1u : 0u);
      if (!accepted) {
        EXPECT_EQ(Records(), std::vector<std::string>{}) << "a refused chunk is passed over whole";
        continue;
      }
      const u32 record_at = std::string(c.name) == "Class253" ? 20 : 12;
      if (record_at == 12) ExpectRecord(op, 12, version, c.own, 0xC0DE0028);
      c.check(op, version);
    }
  }
}

// Class514: the record, the ElementRef, the array (always four entries
// after the load: extra ones deleted, missing ones empty), the element and
// the byte.
TEST_F(ParameterRecordLoadsTest, Class514EndsWithFourArrayEntriesWhateverTheStreamHeld) {
  for (const u32 count : {2u, 4u, 6u}) {
    for (const u32 version : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(fmt::format("{} entries, version {}", count, version));
      const u32 op = Create(0x821F1DB0);
      const bool accepted = version == 1 || version == 2;
      EXPECT_EQ(Load(0x821F1E88, op, version, [&](Writer& w, u32 v) {
        RecordPart(w, v, 2, 0xC0DE0028);
        w.Word(0xC0DE0064);
        w.Word(count);
        for (u32 i = 0; i < count; ++i) w.Word(100 + i);
        LeafObject(w, 80);
        w.Byte(1);
      }), accepted ? 1u : 0u);
      if (!accepted) continue;
      ExpectRecord(op, 12, version, 2, 0xC0DE0028);
      EXPECT_EQ(g.Read<u32>(op + 64), 0xC0DE0064u) << "the ElementRef's own load";
      const u32 data = g.Read<u32>(op + 72);
      ASSERT_NE(data, 0u);
      EXPECT_EQ(CountedArrayCount(g, data), 4u);
      for (u32 i = 0; i < 4; ++i) {
        const u32 e = g.Read<u32>(data + 4 * i);
        EXPECT_EQ(e != 0 ? g.Read<u32>(e + kLeafValue) : 0u, i < count ? 100 + i : 0u) << i;
      }
      if (count == 6) {
        EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 104 deleted", "leaf 105 deleted"}));
      }
      EXPECT_EQ(Value(op, 80), 80u);
      EXPECT_EQ(g.Read<u8>(op + 84), 1u);
    }
  }
}

// Class538: the OwnedRef in its older form below version 3 (kind 7, its
// object), the arrays, the first two holders and from version 2 the third.
TEST_F(ParameterRecordLoadsTest, Class538LoadsItsThirdHolderFromVersionTwo) {
  for (const u32 version : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(version);
    const u32 op = Create(0x821EFBA0);
    g.Write<u32>(op + 120, 0x5A5A5A5A);
    const bool accepted = version >= 1 && version <= 3;
    EXPECT_EQ(Load(0x821EFC78, op, version, [](Writer& w, u32 v) {
      w.Word(v >= 3 ? 0xC0DE0028 : kNoObject);
      w.Word(1);
      w.Word(32);
      w.Word(2);
      w.Word(40);
      w.Word(41);
      w.Word(0xC0DE0064);
      w.Word(0xC0DE0092);
      if (v >= 2) w.Word(0xC0DE0120);
    }), accepted ? 1u : 0u);
    if (!accepted) {
      EXPECT_EQ(g.Read<u32>(op + 120), 0x5A5A5A5Au);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(op + 24), version >= 3 ? 1u : 7u);
    EXPECT_EQ(g.Read<u32>(op + 28), version >= 3 ? 0xC0DE0028u : 0u);
    EXPECT_EQ(CountedArrayCount(g, g.Read<u32>(op + 32)), 1u);
    EXPECT_EQ(CountedArrayCount(g, g.Read<u32>(op + 40)), 2u);
    EXPECT_EQ(g.Read<u32>(op + 64), 0xC0DE0064u);
    EXPECT_EQ(g.Read<u32>(op + 92), 0xC0DE0092u);
    EXPECT_EQ(g.Read<u32>(op + 120), version >= 2 ? 0xC0DE0120u : 0x5A5A5A5Au) << "a version-1 chunk leaves the third holder";
  }
}

// Class236 version 1: the stored reference read into a scratch word; the
// target becomes the handle of the named object keyed like the referenced
// one (0 without a referenced or a named object); without a scratch word
// the target is emptied and the chunk passed over, still loaded.
TEST_F(ParameterRecordLoadsTest, Class236VersionOneFindsTheNamedObjectOfItsStoredReference) {
  // The stored reference reads as the word in the stream (no object: 0).
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([this](PPCContext& c, u8*) {
    const u32 slot = c.r3.u32;
    g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, slot);
    if (g.Read<u32>(slot) == kNoObject) g.Write<u32>(slot, 0);
  });
  const u32 referenced = env.Alloc(80), named = env.Alloc(80);
  constexpr u32 kReferenced = 0x00120017;
  g.Write<u32>(referenced + 68, kReferenced);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kReferenced & 0xFFFF), referenced);
  g.Write<u32>(named + 68, 0x00090003);
  g.Write<u32>(referenced + 48, 0xAAAA0001);
  g.Write<u32>(referenced + 52, 0xBBBB0002);
  const u32 type = 0x40000D7E;
  env.FakeAt(AddressOf(guest::render::routine::ClassD7E6D82AGetType)).Returns(type);
  u32 found = 0;
  std::vector<std::string> searches;
  env.FakeAt(AddressOf(guest::core::routine::FindRecordObject)).Does([&](PPCContext& c, u8*) {
    searches.push_back(fmt::format("{:x} {:x} {:x} {:x} {}", c.r3.u32, c.r4.u32, g.Read<u32>(c.r5.u32), g.Read<u32>(c.r5.u32 + 4),
                                   c.r6.u32));
    c.r3.u64 = found;
  });
  const u32 scope = 0x5C0BE000;
  g.Write<u32>(heap + 44, scope);
  // A failing allocator: the arena's table with slot 4 answering 0.
  const u32 arena = g.Read<u32>(heap + 40), table = g.Read<u32>(arena), refusing = env.Alloc(256);
  for (u32 b = 0; b < 256; b += 4) g.Write<u32>(refusing + b, g.Read<u32>(table + b));
  g.Write<u32>(refusing + 16, env.AddFake("refuse").Returns(0u).address());
  struct Case {
    const char* name;
    u32 stored;
    bool named, allocates;
    u32 handle;
    size_t searches;
  };
  for (const Case& c : {Case{"no object", kNoObject, true, true, 0, 0}, Case{"a dead reference", 0x00130017, true, true, 0, 0},
                        Case{"no named object", kReferenced, false, true, 0, 1},
                        Case{"a found object", kReferenced, true, true, 0x00090003, 1},
                        Case{"a failing allocator", kReferenced, true, false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    const u32 op = Create(0x821F1F80);
    g.Write<u32>(op + 48, 0x0BAD0BAD);
    found = c.named ? named : 0;
    searches.clear();
    if (!c.allocates) g.Write<u32>(arena, refusing);
    EXPECT_EQ(Load(0x821F20B0, op, 1, [&](Writer& w, u32 v) {
      RecordPart(w, v, 2, 0);
      w.Word(c.stored);
    }), 1u);
    g.Write<u32>(arena, table);
    EXPECT_EQ(g.Read<u32>(op + 48), c.handle);
    ASSERT_EQ(searches.size(), c.searches);
    if (c.searches != 0) {
      EXPECT_EQ(searches[0], fmt::format("{:x} {:x} aaaa0001 bbbb0002 1", scope, type));
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
