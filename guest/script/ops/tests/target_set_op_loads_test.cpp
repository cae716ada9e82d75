// The target-set ops' archive forms on archives from the archive writer:
// Class310's version window (the word +56 and the owned element +60 by
// version), Class343's part and Class346 over it (a refused inner chunk
// skips the outer one), and the sized passes, which read nothing.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

constexpr u32 kClass343LoadSized = 0x82210A30, kClass343Load = 0x82210AF0;
constexpr u32 kClass346LoadSized = 0x82211168, kClass346Load = 0x822111C8;
constexpr u32 kClass310LoadSized = 0x82210E38, kClass310Load = 0x82210EF0;
constexpr u32 kRecordVtable = 0x82007F40;
constexpr u32 kKept = 0x0BADBAD0;

class TargetSetOpLoadsTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Embedded records: the sized pass logs, the versioned load reads one
    // word into the record's +12. Records are named by their +4.
    const u32 sized = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("record {} sized", g.Read<u32>(c.r3.u32 + 4)));
    }).address();
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 12);
      c.r3.u64 = 1;
    }).address();
    env.PutTitleVtable(kRecordVtable, {0, 0, 0, 0, sized, load});
  }
  void Record(u32 op, u32 at) {
    g.Write<u32>(op + at, kRecordVtable);
    g.Write<u32>(op + at + 4, at);
    g.Write<u32>(op + at + 12, kKept);
  }
  // Class343's part with its slot at +16 and record at +72; Class346's list
  // at +100 when `size` has room for it.
  u32 TargetSet(u32 size) {
    const u32 op = NewOp(size, 0x8200B000, {92}, size > 100 ? std::initializer_list<u32>{100} : std::initializer_list<u32>{});
    Record(op, 16);
    Record(op, 72);
    for (const u32 at : {12u, 60u, 64u, 68u}) g.Write<u32>(op + at, kKept);
    return op;
  }
  u32 Class310() {
    const u32 op = NewOp(64, 0x8200B000, {60}, {44});
    Record(op, 20);
    g.Write<u32>(op + 12, kKept);
    g.Write<u32>(op + 16, kKept);
    g.Write<u32>(op + 56, 0xFFFFFFFF);
    return op;
  }
  // Class343's chunk of `version`: the op base, the slot's word, the four
  // words, the record's word and a two-handle array.
  static void Class343Chunk(Writer& w, u32 version) {
    const size_t c = w.Begin(version);
    OpBase(w);
    for (const u32 v : {1u, 2u, 3u, 4u, 5u, 6u}) w.Word(v);
    Pairs(w, {0x10001, 0x20002});
    w.End(c);
  }
  // A pair array: the count, then pairs of an object record naming no
  // object and a member word.
  static void Pairs(Writer& w, std::initializer_list<u32> members) {
    w.Word(static_cast<u32>(members.size()));
    for (const u32 m : members) {
      w.Word(0xFFFF0000);
      w.Word(m);
    }
  }
  // An object list's own chunk.
  static void List(Writer& w, std::initializer_list<u32> values) {
    const size_t c = w.Begin(1);
    w.Word(static_cast<u32>(values.size()));
    for (const u32 v : values) LeafObject(w, v);
    w.End(c);
  }
  // The member words of a pair array.
  std::vector<u32> Handles(u32 op, u32 at) {
    std::vector<u32> out;
    const u32 data = g.Read<u32>(op + at);
    for (u32 i = 0; data != 0 && i < (g.Read<u32>(data - 4) & 0x3FFFFFFF); ++i) out.push_back(g.Read<u32>(data + 8 * i + 4));
    return out;
  }
  void ExpectClass343Part(u32 op) {
    EXPECT_EQ(g.Read<u32>(op + 28), 1u);
    EXPECT_EQ(g.Read<u32>(op + 12), 2u);
    EXPECT_EQ(g.Read<u32>(op + 60), 3u);
    EXPECT_EQ(g.Read<u32>(op + 64), 4u);
    EXPECT_EQ(g.Read<u32>(op + 68), 5u);
    EXPECT_EQ(g.Read<u32>(op + 84), 6u);
    EXPECT_EQ(Handles(op, 96), (std::vector<u32>{0x10001, 0x20002}));
  }
  // Runs a sized pass over a stream that holds only the marker.
  std::vector<std::string> Sized(u32 at, u32 op) {
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    log.events.clear();
    env.Call(at, op, handle);
    EXPECT_EQ(NextWord(handle), kMarker) << "the blocks end where the writer's do";
    Close(handle);
    return log.events;
  }
};

TEST_F(TargetSetOpLoadsTest, Class310TakesVersionsFourToSixWithTheWordAndElementByVersion) {
  struct Case {
    u32 version, result, w56;
    bool element;
  };
  for (const Case c : {Case{3, 0, 0xFFFFFFFF, false}, Case{4, 1, 0xFFFFFFFF, false}, Case{5, 1, 77, false},
                       Case{6, 1, 77, true}, Case{7, 0, 0xFFFFFFFF, false}}) {
    SCOPED_TRACE(c.version);
    const u32 op = Class310();
    EXPECT_EQ(Load(kClass310Load, op, c.version, [](Writer& w, u32 v) {
                w.Word(11);
                w.Word(12);
                w.Word(20);
                List(w, {44});
                Pairs(w, {0x30003});
                if (v >= 5) w.Word(77);
                if (v >= 6) MemberChunk(w, 60);
              }),
              c.result);
    EXPECT_EQ(g.Read<u32>(op + 12), c.result != 0 ? 11u : kKept);
    EXPECT_EQ(g.Read<u32>(op + 16), c.result != 0 ? 12u : kKept);
    EXPECT_EQ(g.Read<u32>(op + 32), c.result != 0 ? 20u : kKept);
    EXPECT_EQ(Handles(op, 52), c.result != 0 ? std::vector<u32>{0x30003} : std::vector<u32>{});
    EXPECT_EQ(g.Read<u32>(op + 56), c.w56);
    EXPECT_EQ(Value(op, 60), c.element ? 60u : 0u);
    EXPECT_EQ(Values(g.Read<u32>(op + 44)), c.result != 0 ? std::vector<u32>{44} : std::vector<u32>{});
    if (!c.element) {
      EXPECT_EQ(g.Read<u32>(op + 60), op | 1);
    }
  }
}

TEST_F(TargetSetOpLoadsTest, Class343PartTakesVersionTwoOnly) {
  for (const u32 version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    const u32 op = TargetSet(100);
    Writer w;
    w.Header();
    Class343Chunk(w, version);
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(kClass343Load, op, handle, heap), version == 2 ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
    if (version == 2) {
      ExpectClass343Part(op);
    } else {
      EXPECT_EQ(g.Read<u32>(op + 60), kKept);
      EXPECT_EQ(g.Read<u32>(op + 96), 0u);
    }
  }
}

TEST_F(TargetSetOpLoadsTest, Class346SkipsItsWholeChunkWhenEitherLevelIsRefused) {
  struct Case {
    u32 outer, inner, result;
  };
  for (const Case c : {Case{1, 2, 1}, Case{2, 2, 0}, Case{1, 3, 0}}) {
    SCOPED_TRACE(fmt::format("{} over {}", c.outer, c.inner));
    const u32 op = TargetSet(108);
    g.Write<u32>(op + 100, 0);
    Writer w;
    w.Header();
    const size_t outer = w.Begin(c.outer);
    Class343Chunk(w, c.inner);
    List(w, {100});
    w.End(outer);
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(kClass346Load, op, handle, heap), c.result);
    EXPECT_EQ(NextWord(handle), kMarker) << "the outer chunk is passed over whole";
    Close(handle);
    if (c.result != 0) {
      ExpectClass343Part(op);
      EXPECT_EQ(Values(g.Read<u32>(op + 100)), std::vector<u32>{100});
    } else {
      EXPECT_EQ(g.Read<u32>(op + 100), 0u);
      EXPECT_EQ(g.Read<u32>(op + 96), 0u);
    }
  }
}

TEST_F(TargetSetOpLoadsTest, SizedPassesVisitTheirRecordsListsAndElementAndReadNothing) {
  const u32 with_list = TargetSet(108);
  g.Write<u32>(with_list + 100, Chain({200, 201}, heap));
  EXPECT_EQ(Sized(kClass346LoadSized, with_list),
            (std::vector<std::string>{"record 16 sized", "record 72 sized", "leaf 200 sized", "leaf 201 sized"}));
  EXPECT_EQ(g.Read<u32>(with_list + 60), kKept) << "the words only go to the trace hook";

  const u32 op = Class310();
  g.Write<u32>(op + 44, Chain({300}, heap));
  g.Write<u32>(op + 60, NewLeaf(60, heap, op));
  EXPECT_EQ(Sized(kClass310LoadSized, op), (std::vector<std::string>{"record 20 sized", "leaf 300 sized", "leaf 60 sized"}));
  EXPECT_EQ(g.Read<u32>(op + 56), 0xFFFFFFFFu);
  EXPECT_EQ(Sized(kClass343LoadSized, TargetSet(100)), (std::vector<std::string>{"record 16 sized", "record 72 sized"}));
}

}  // namespace
}  // namespace corvale::guest::script::ops
