// Versioned Loads of the world's loadable classes over chunk files written
// from each class's chunk format: every version around the accepted range,
// the fields each version holds, the stream position after the chunk, the
// after-load slot, the base level refusing; and the conversions and derived
// fields of single versions.
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/world/tests/load_fixture.h"
#include "guest/world/world_loads.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {
namespace {

using testing::ChunkLoadTest;
using testing::FormatField;
using testing::kUntouched;
using testing::Writer;
using F = FormatField;

// Names the base level a class reads before its own fields, which decides what the chunk writer
// puts in front of the body; kContainer adds nothing there.
enum class Base { kContainer, kScalar, kWord, kContainerChunk };

// One loadable class: how to call its Load, which versions it accepts, what its stream holds and
// when it calls slot 6. The version tests walk these rows, so a class is covered by adding a row
// to Cases.
struct LoadCase {
  const char* name;
  std::function<u32(Guest&, u32, u32, u32)> load;
  Base base;
  u32 first, last;  // accepted versions
  // Kept in stream order, which is not always offset order; a misplaced entry shifts what the
  // later fields are read from.
  std::vector<FormatField> format;
  int slot6_flag = -1;  // -1: slot 6 is never called
  u32 slot6_from = 0;   // first version that calls it
  std::vector<u32> skip = {};  // fields derived or converted by single versions (own tests)
  u32 size = 540;
};

// Lets a Load known by its guest address be used like the ones called by name, so a row can hold
// either.
std::function<u32(Guest&, u32, u32, u32)> At(u32 address) {
  return [address](Guest& g, u32 o, u32 h, u32 c) { return g.CallAt<u32>(address, o, h, c); };
}

// An entry gives offset, size, first version, last version and kind: {148, 4, 12} is a 4-byte
// field held from version 12 on, and {100} alone is a 4-byte field held in all versions.
std::vector<FormatField> ParamObjectAFormat() {
  std::vector<FormatField> f = {{92, 2}, {100}, {104}, {108, 4, 11}, {112}, {128, 12}, {144},
                                {148, 4, 12}, {152, 4, 12, 0xFFFF, F::kRef}, {156, 4, 12}, {160, 4, 12, 0xFFFF, F::kRef}};
  // Appends 4-byte fields that share a first version and a kind. The calls must stay in this
  // order, since it is the order of the stream.
  auto add = [&](std::initializer_list<u32> offsets, u32 first = 0, FormatField::Kind kind = F::kPlain) {
    for (const u32 o : offsets) f.push_back({o, 4, first, 0xFFFF, kind});
  };
  add({180}, 0, F::kRef);
  add({184, 188, 192, 196, 200, 224, 228, 232, 236, 240, 244});
  add({248}, 0, F::kRef);
  add({252, 256});
  add({260}, 0, F::kRef);
  add({264});
  add({268}, 12);
  add({272, 276, 164, 168, 172, 176, 280});
  add({284}, 0, F::kRef);
  add({288, 292, 296});
  add({300}, 0, F::kRef);
  add({304, 308, 312});
  add({316}, 0, F::kRef);
  add({340});
  add({344}, 0, F::kRef);
  add({320});
  add({324}, 0, F::kRef);
  add({328, 332});
  add({336}, 0, F::kRef);
  // One word in version 8 alone that belongs to no field: it is read past, so that the entries
  // after it still line up.
  f.push_back({0, 4, 8, 8, F::kDrop});
  f.push_back({352, 12});
  add({368});
  add({372}, 0, F::kRef);
  add({204});
  f.push_back({208, 12});
  add({96, 376, 380});
  add({384}, 10);
  add({388});
  add({392}, 0, F::kRef);
  add({396, 400, 404, 408, 416, 424, 428});
  // +416 is already read above, as are +424 and +428, so version 13 holds these three twice and
  // the later copy is what remains.
  add({412, 416}, 13);
  add({420}, 13, F::kRef);
  add({424, 428, 432}, 13);
  add({436}, 13, F::kRef);
  add({440, 444, 448, 452, 456, 460, 464}, 13);
  add({468}, 13, F::kRef);
  add({472, 476, 480}, 13);
  add({484}, 13, F::kRef);
  add({488, 492, 496}, 13);
  add({500}, 13, F::kRef);
  add({504}, 13);
  add({508}, 13, F::kRef);
  add({512, 516}, 13);
  add({520}, 13, F::kRef);
  add({524}, 13);
  add({528}, 13, F::kRef);
  return f;
}

// Before version 9 the body is empty and just the base level is read; version 10 has two further
// words that are dropped.
std::vector<FormatField> ParamObjectCFormat() {
  return {{96, 4, 9},  {104, 1, 9, 0xFFFF, F::kBool}, {100, 4, 9}, {108, 4, 9}, {112, 4, 9}, {116, 4, 9},
          {124, 4, 9, 0xFFFF, F::kRef}, {120, 1, 9, 0xFFFF, F::kBool}, {0, 4, 10, 10, F::kDrop},
          {0, 4, 10, 10, F::kDrop}};
}

std::vector<LoadCase> Cases() {
  // To read a row, take Class53: it accepts versions 1 and 2, version 1 holds six words and a
  // byte, and version 2 adds the word at +120. It never calls slot 6, and +120 is in the skip list
  // because version 1 computes it.
  return {
      {"Class76090933", At(0x820FC518), Base::kWord, 1, 1, {{96}, {100}, {104}}, 1},
      {"Class53", At(0x820FEEC0), Base::kScalar, 1, 2,
       {{92, 4, 0, 0xFFFF, F::kRef}, {96}, {100}, {104}, {108}, {112}, {116, 1, 0, 0xFFFF, F::kBool}, {120, 4, 2}},
       -1, 0, {120}},
      {"Class467", Class467Load, Base::kScalar, 1, 3,
       {{92, 4, 0, 0xFFFF, F::kRef}, {96}, {100}, {104, 1, 0, 0xFFFF, F::kBool}, {112}, {116}, {120}, {124}, {128},
        {108, 4, 2}, {132, 1, 3, 0xFFFF, F::kBool}, {136, 4, 3}, {140, 4, 3}},
       -1, 0, {108}},
      {"ParamObjectA", At(0x82102560), Base::kScalar, 8, 13, ParamObjectAFormat(), 0, 0, {332, 336}},
      {"ParamObjectB", At(0x821047D0), Base::kContainer, 1, 7,
       {{88, 4, 3, 0xFFFF, F::kRef}, {92}, {96}, {100, 4, 4}, {104, 1, 1, 6, F::kBool}, {104, 4, 7}, {108}, {112},
        {116, 4, 2}, {120, 4, 2}, {124, 1, 5, 0xFFFF, F::kBool}, {128, 4, 5}, {132, 4, 5}, {136, 4, 5},
        {140, 4, 6, 0xFFFF, F::kRef}},
       0, 0, {104}},
      {"ParamObjectC", At(0x82102EB8), Base::kWord, 1, 11, ParamObjectCFormat(), 0},
      {"Class631", Class631Load, Base::kWord, 1, 11, ParamObjectCFormat(), 1, 9},
      {"Class73CEB6A4", Class73CEB6A4Load, Base::kWord, 1, 1,
       {{96, 8}, {112, 1, 0, 0xFFFF, F::kBool}, {113, 1, 0, 0xFFFF, F::kBool}, {104, 8}, {116}, {120}, {124},
        {128, 4, 0, 0xFFFF, F::kRef}},
       1},
      {"ParamObjectD", At(0x82131950), Base::kWord, 1, 5,
       {{96, 4, 5}, {104, 1, 5, 0xFFFF, F::kBool}, {100, 4, 5}, {108, 4, 5}, {112, 4, 5}, {116, 4, 5},
        {120, 4, 5, 0xFFFF, F::kFloatArray}, {124, 4, 5}, {128, 4, 5}},
       1, 5},
      {"FourHandleObject", At(0x821317C0), Base::kContainerChunk, 6, 9,
       {{88, 4, 0, 0xFFFF, F::kRef}, {92, 4, 0, 0xFFFF, F::kRef}, {100, 4, 0, 0xFFFF, F::kRef},
        {96, 4, 9, 0xFFFF, F::kRef}, {104}, {0, 4, 6, 6, F::kFloatArray}, {108, 1, 7, 0xFFFF, F::kBool},
        {109, 1, 8, 0xFFFF, F::kBool}},
       0},
      {"TemplateAttachment", TemplateAttachmentLoad, Base::kContainer, 1, 11,
       {{88, 4, 0, 0xFFFF, F::kRef}, {148, 4, 2}, {152, 1, 2, 0xFFFF, F::kBool}, {153, 1, 3, 0xFFFF, F::kBool},
        {156, 1, 10, 10, F::kBool}, {156, 4, 11}, {92, 4, 4}, {0, 4, 4, 4, F::kDrop}, {96, 4, 4},
        {0, 4, 4, 4, F::kDrop}, {0, 4, 4, 4, F::kDrop}, {0, 4, 4, 4, F::kDrop}, {100, 4, 4}, {104, 4, 6},
        {108, 4, 9}, {112, 4, 9}, {116, 4, 9}, {120, 4, 4}, {124, 4, 4}, {128, 4, 4},
        {132, 1, 4, 0xFFFF, F::kBool}, {136, 4, 4, 0xFFFF, F::kRef}, {140, 4, 5, 0xFFFF, F::kRef},
        {144, 4, 5, 0xFFFF, F::kRef}, {154, 1, 7, 0xFFFF, F::kBool}, {160, 4, 8}, {164, 4, 8},
        {0, 4, 0, 0xFFFF, F::kNoObject}},
       0, 0, {156}},
  };
}

// Adds the load context and the fakes that the world's classes call while loading, so chunks with
// float arrays or temporary holders load without a real heap.
class WorldClassVersionsTest : public ChunkLoadTest {
 protected:
  void SetUp() override {
    ChunkLoadTest::SetUp();
    // The load context: a heap record whose arena (+40) hands out `holder`.
    holder = env.Alloc(16);
    context_alloc = &env.AddFake("context alloc").Returns(holder);
    const u32 table = env.Alloc(32);
    // The same fake fills all eight entries, so the tests do not depend on which of them a load
    // calls.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(table + 4 * i, context_alloc->address());
    const u32 arena = env.Alloc(16);
    g.Write<u32>(arena, table);
    context = env.Alloc(64);
    g.Write<u32>(context + 40, arena);
    // A float array: its count, then that many words.
    const u32 scratch = env.Alloc(8);
    // scratch is captured by value because the fake runs after SetUp has returned and its local is
    // gone.
    float_array = &env.FakeAt(0x8210BAB8, "float array").Does([scratch](PPCContext& c, u8* base) {
      Guest gg(c, base);
      const u32 reader = c.r4.u32;
      // The array goes through the real chunk reader so that the stream moves as the data demands:
      // a count of 3 consumes four words in all. The values are thrown away and the target is not
      // filled.
      gg.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch);
      for (u32 i = gg.Read<u32>(scratch); i > 0; --i) gg.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch + 4);
    });
    counted_free = &env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray), "counted array free");
    block_free = &env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "block free");
  }
  static void ContainerChunk(Writer& w) {
    const size_t outer = w.Begin(1);
    const size_t inner = w.Begin(1);
    w.End(inner);
    w.End(outer);
  }
  // One chunk of `version` with the base level and the format's body, then a
  // word that follows the chunk.
  Writer Chunk(const LoadCase& c, u32 version) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    if (c.base == Base::kScalar) Scalar(w, 0x3F800000);
    if (c.base == Base::kWord) WordLevel(w, 0x3F800000, 0x92929292);
    if (c.base == Base::kContainerChunk) ContainerChunk(w);
    Body(w, c.format, version);
    w.End(end);
    return w;
  }
  u32 NewObject(const LoadCase& c) {
    return std::string(c.name) == "TemplateAttachment" ? NewAttachment(c.size) : Object(c.size);
  }
  u32 NewAttachment(u32 size) {
    const u32 object = Object(size);
    // The field has to be cleared by hand, as a new object's words hold a marker rather than zero
    // and would pass for a node.
    g.Write<u32>(object + 172, 0);  // no attached node
    return object;
  }

  u32 context = 0;
  u32 holder = 0;
  guest::testing::FakeFunction* context_alloc = nullptr;
  guest::testing::FakeFunction* float_array = nullptr;
  guest::testing::FakeFunction* counted_free = nullptr;
  guest::testing::FakeFunction* block_free = nullptr;
};

TEST_F(WorldClassVersionsTest, EachVersionReadsItsFieldsOrSkipsTheWholeChunk) {
  for (const LoadCase& c : Cases()) {
    // One version below and one above are included: for versions 8 to 13 the loop runs from 7 to
    // 14. The first version is at least 1 in every row, so the subtraction does not wrap.
    for (u32 version = c.first - 1; version <= c.last + 1; ++version) {
      Writer w = Chunk(c, version);
      const u32 after_chunk = static_cast<u32>(w.bytes.size());
      // Written after the end position is noted, so a load that reads one word too many is caught
      // by the position check.
      w.Word(0xFEEDFACE);
      const u32 handle = Open(w);
      ASSERT_NE(handle, 0u);
      const u32 object = NewObject(c);
      // The fake's call list grows over the whole loop, so calls are counted as a difference.
      const size_t slot6_before = slot6->calls().size();
      const bool accepted = version >= c.first && version <= c.last;
      const std::string what = c.name;
      EXPECT_EQ(c.load(g, object, handle, context), accepted ? 1u : 0u) << what << " v" << version;
      // Fields in the skip list are converted or derived and have tests of their own; for a
      // refused version the fields must still hold their markers.
      ExpectFields(object, c.format, version, accepted, what, c.skip);
      EXPECT_EQ(Tell(handle), after_chunk) << what << " v" << version << ": the chunk and its trailer, no more";
      // ParamObjectD, for example, accepts version 4 without calling slot 6 and calls it in
      // version 5. A flag of -1 rules the call out for all versions.
      const bool bound = accepted && c.slot6_flag >= 0 && version >= c.slot6_from;
      ASSERT_EQ(slot6->calls().size() - slot6_before, bound ? 1u : 0u) << what << " v" << version;
      if (bound) {
        EXPECT_EQ(slot6->calls().back().r[0], object);
        EXPECT_EQ(slot6->calls().back().r[1], context);
        EXPECT_EQ(slot6->calls().back().r[2], static_cast<u64>(c.slot6_flag)) << what;
      }
      Close(handle);
    }
  }
}

TEST_F(WorldClassVersionsTest, ARefusingBaseLevelSkipsTheChunkAndKeepsTheFields) {
  for (const LoadCase& c : Cases()) {
    container_answer = 0;
    // An accepted version is used, so that the base level is the one possible cause of the
    // refusal.
    const u32 version = c.last;
    Writer w = Chunk(c, version);
    const u32 after_chunk = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    const u32 handle = Open(w);
    const u32 object = NewObject(c);
    // A container-based class is refused by its container; a scalar or word
    // class by its scalar level's container.
    EXPECT_EQ(c.load(g, object, handle, context), 0u) << c.name;
    ExpectFields(object, c.format, version, false, c.name);
    EXPECT_EQ(Tell(handle), after_chunk) << c.name;
    Close(handle);
  }
  EXPECT_TRUE(slot6->calls().empty());
}

// End words that point back into the chunk or past the file: a skipped chunk
// moves to the file's end rather than re-reading or running off the file.
TEST_F(WorldClassVersionsTest, DamagedEndWordsOfSkippedChunksGoToTheFileEnd) {
  for (const LoadCase& c : Cases()) {
    // 4 lies before the chunk's own start and 0x7FFFFFF0 far beyond the file, so neither is a
    // place where reading could go on.
    for (const u32 damaged : {4u, 0x7FFFFFF0u}) {
      Writer w = Chunk(c, c.last + 1);
      w.PutAt(12, damaged);  // the end word of the outer chunk (after the 8-byte archive header)
      w.Word(0xFEEDFACE);
      // Taken after the trailing word is added, unlike in the tests above: here the load must end
      // past that word.
      const u32 size = static_cast<u32>(w.bytes.size());
      const u32 handle = Open(w);
      const u32 object = NewObject(c);
      EXPECT_EQ(c.load(g, object, handle, context), 0u) << c.name;
      EXPECT_EQ(Tell(handle), size) << c.name << " end word " << damaged;
      ExpectFields(object, c.format, c.last + 1, false, c.name);
      Close(handle);
    }
  }
}

// ---------------------------------------------------------------------------
// Single versions

class SingleVersionLoadsTest : public WorldClassVersionsTest {
 protected:
  // Runs one load over a body the caller writes piece by piece, and returns the load's answer. The
  // body must follow the version's layout field by field, since a missing or extra byte shifts all
  // that comes after it.
  u32 LoadBody(const std::function<u32(Guest&, u32, u32, u32)>& load, u32 object, u32 version, Base base,
               const std::function<void(Writer&)>& body) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    if (base == Base::kScalar) Scalar(w, 0x3F800000);
    if (base == Base::kWord) WordLevel(w, 0x3F800000, 0x92929292);
    if (base == Base::kContainerChunk) ContainerChunk(w);
    body(w);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    const u32 handle = Open(w);
    const u32 result = load(g, object, handle, context);
    EXPECT_EQ(Tell(handle), after);
    Close(handle);
    return result;
  }
};

// Class53's version 1 scales +100 by a title float and a title count, each
// product rounded to single precision, then truncates with saturation.
TEST_F(SingleVersionLoadsTest, Class53VersionOneDerivesItsValueWithSaturation) {
  struct Case {
    s32 value100;
    float scale;
    s32 count;
  };
  // Some results: -5 * 2.75 = -13.75 is cut to -13, 2^30 * 4 * 2 = 2^33 becomes the largest s32,
  // and NaN becomes the smallest.
  const Case cases[] = {
      {0, 1.5f, 60, },
      {7, 0.1f, 3},                      // rounding of each product shows in the last bit
      {16777217, 1.0f, 3},               // 2^24 + 1 is rounded when converted
      {-5, 2.75f, 1},
      {1 << 30, 4.0f, 2},                // past the s32 range: saturates high
      {-(1 << 30), 4.0f, 2},             // below it: saturates low
      {100, std::numeric_limits<float>::quiet_NaN(), 1},
  };
  for (const Case& c : cases) {
    env.PutTitle<float>(0x820055B0, c.scale);
    env.PutTitle<s32>(0x82000980, c.count);
    const u32 object = Object(124);
    const u32 result = LoadBody(At(0x820FEEC0), object, 1, Base::kScalar, [&](Writer& w) {
      for (const u32 word : {0x11u, 0x96u, static_cast<u32>(c.value100), 0x104u, 0x108u, 0x112u}) w.Word(word);
      w.Byte(1);
    });
    EXPECT_EQ(result, 1u);
    // The reference: each product in double, rounded once to single.
    const float product =
        static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(static_cast<float>(c.value100)) *
                                                                   static_cast<double>(c.scale))) *
                           static_cast<double>(static_cast<float>(c.count)));
    s32 expected;
    // These cases come before the cast, as converting NaN or an out-of-range float to an integer
    // is undefined in C++. Exactly -2^31 fits and goes to the last branch.
    if (std::isnan(product) || product < -2147483648.0f) {
      expected = std::numeric_limits<s32>::min();
    } else if (product >= 2147483648.0f) {
      // 2^31 - 1 has no exact single-precision form, so the bound is 2^31 itself, the first value
      // that does not fit.
      expected = std::numeric_limits<s32>::max();
    } else {
      expected = static_cast<s32>(std::trunc(product));
    }
    EXPECT_EQ(g.Read<s32>(object + 120), expected) << c.value100 << " x " << c.scale << " x " << c.count;
  }
}

// The two readings of the product differ here: a product rounded once over
// both factors would give another bit pattern than the rounding of each.
TEST_F(SingleVersionLoadsTest, Class53RoundsEachProductToSingle) {
  // value * scale is just under 16777217 and rounds to 16777216, which times 3 is 50331648.
  // Rounded once at the end, the product is just under 50331651 and gives 50331652.
  const s32 value = 16777215;  // 2^24 - 1, exact in single
  const float scale = 1.0f + 0x1p-23f;
  const s32 count = 3;
  env.PutTitle<float>(0x820055B0, scale);
  env.PutTitle<s32>(0x82000980, count);
  const double once = static_cast<double>(value) * static_cast<double>(scale) * count;
  const float each = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(value) * scale)) * count);
  ASSERT_NE(static_cast<s32>(static_cast<float>(once)), static_cast<s32>(each)) << "inputs must tell the readings apart";
  const u32 object = Object(124);
  LoadBody(At(0x820FEEC0), object, 1, Base::kScalar, [&](Writer& w) {
    for (const u32 word : {0x11u, 0x96u, static_cast<u32>(value), 0x104u, 0x108u, 0x112u}) w.Word(word);
    // The byte at +116 is 0 here and 1 in the test above, and the value is derived both times.
    w.Byte(0);
  });
  EXPECT_EQ(g.Read<s32>(object + 120), static_cast<s32>(each));
}

TEST_F(SingleVersionLoadsTest, Class467VersionOneDerivesItsValueOnlyWithTheFlag) {
  for (const u8 flag : {u8{1}, u8{0}}) {
    const u32 object = Object(144);
    LoadBody(Class467Load, object, 1, Base::kScalar, [&](Writer& w) {
      w.Word(0x1234);  // +92
      w.Word(7);       // +96 count
      w.Word(0x100);
      w.Byte(flag);
      for (u32 i = 0; i < 5; ++i) w.Word(0x112 + i);
    });
    // With the flag set, the 7 read into +96 becomes 7.0 at +108, for which version 1 has no word;
    // with it clear, +108 keeps its marker.
    EXPECT_EQ(g.Read<u32>(object + 108), flag ? std::bit_cast<u32>(7.0f) : kUntouched) << int{flag};
  }
}

// The four-handle class's version 6 ends with a float array it no longer
// keeps: it goes through a 4-byte holder from the load context's heap, which
// is emptied and freed; without memory for the holder the rest of the chunk
// is passed over. ParamObjectD's version 5 reads its array into +120.
TEST_F(SingleVersionLoadsTest, FloatArraysOfTheLoadsGoWhereTheirVersionSays) {
  // One journal serves both fakes, so their order is checked as well: the array must be emptied
  // before its holder is freed.
  std::vector<std::string> journal;
  counted_free->Does([&](PPCContext& c, u8*) { journal.push_back("empty " + std::to_string(c.r3.u32)); });
  block_free->Does([&](PPCContext& c, u8*) { journal.push_back("free " + std::to_string(c.r3.u32)); });
  // The second pass makes the allocation fail; the load must still return 1 and stop at the
  // chunk's end, which LoadBody checks.
  for (const u32 answer : {holder, 0u}) {
    context_alloc->Returns(answer);
    journal.clear();
    g.Write<u32>(holder, kUntouched);
    const size_t arrays = float_array->calls().size();
    const u32 object = Object(112);
    EXPECT_EQ(LoadBody(At(0x821317C0), object, 6, Base::kContainerChunk, [](Writer& w) {
                // The first four words go to +88, +92, +100 and +104, as version 6 has none for
                // +96; then come the count 3 and three values.
                for (const u32 word : {0x88u, 0x92u, 0x100u, 0x104u, 3u, 1u, 2u, 3u}) w.Word(word);
              }),
              1u);
    ASSERT_FALSE(context_alloc->calls().empty());
    EXPECT_EQ(context_alloc->calls().back().r[1], 4u) << "a holder of one word";
    const std::string h = std::to_string(holder);
    if (answer != 0) {
      ASSERT_EQ(float_array->calls().size(), arrays + 1);
      EXPECT_EQ(float_array->calls().back().r[0], holder);
      EXPECT_EQ(journal, (std::vector<std::string>{"empty " + h, "free " + h}));
    } else {
      EXPECT_EQ(float_array->calls().size(), arrays);
      EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(g.Read<u32>(object + 100), 0x100u);
    EXPECT_EQ(g.Read<u32>(object + 104), 0x104u);
    EXPECT_EQ(g.Read<u32>(object + 96), kUntouched) << "held from version 9";
    EXPECT_EQ(g.Read<u32>(object + 108), kUntouched) << "the flags from versions 7 and 8";
  }
  const u32 object = Object(132);
  LoadBody(At(0x82131950), object, 5, Base::kWord, [](Writer& w) {
    w.Word(0x96), w.Byte(1);
    for (const u32 word : {0x100u, 0x108u, 0x112u, 0x116u, 1u, 0x3F800000u, 0x124u, 0x128u}) w.Word(word);
  });
  // The allocator still answers 0 from the last pass, which does not matter here, as this array is
  // read straight into the object.
  EXPECT_EQ(float_array->calls().back().r[0], object + 120);
  EXPECT_EQ(g.Read<u32>(object + 128), 0x128u);
}

TEST_F(SingleVersionLoadsTest, ParamObjectAVersionThirteenKeepsTheSecondCopies) {
  const u32 object = Object(540);
  std::vector<FormatField> format = ParamObjectAFormat();
  u32 copies = 0;
  LoadBody(At(0x82102560), object, 13, Base::kScalar, [&](Writer& w) {
    for (const FormatField& f : format) {
      if (!f.Holds(13) || f.kind == F::kDrop) continue;
      const bool repeated = f.offset == 416 || f.offset == 424 || f.offset == 428;
      if (f.size == 2) {
        w.Half(0x9292);
      } else {
        // Offset times 16 leaves the low four bits for the running copy number, so each repeated
        // word is unique and shows which copy was kept: 0 to 2 are the first copies, 3 to 5 the
        // second.
        for (u32 i = 0; i < f.size; i += 4) w.Word(repeated ? 0xC0000000 + f.offset * 16 + copies++ : 0x1000 + f.offset);
      }
    }
  });
  EXPECT_EQ(copies, 6u);
  EXPECT_EQ(g.Read<u32>(object + 416), 0xC0000000u + 416 * 16 + 3);
  EXPECT_EQ(g.Read<u32>(object + 424), 0xC0000000u + 424 * 16 + 4);
  EXPECT_EQ(g.Read<u32>(object + 428), 0xC0000000u + 428 * 16 + 5);
  EXPECT_EQ(g.Read<u32>(object + 528), 0x1000u + 528);
}

// Version 8 replaces +332 by the title's one when +324 names a live object,
// else divides it by +320 (plain IEEE single division); +336 is cleared and a
// word after it dropped.
TEST_F(SingleVersionLoadsTest, ParamObjectAVersionEightConvertsAndDropsAWord) {
  env.PutTitle<float>(0x82000A10, 1.0f);
  struct Case {
    bool live;
    float f320, f332, expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // 9 / 4 gives 2.25, a zero divisor gives infinity rather than an error, and 1 / 3 needs
  // rounding; the live case gives 1 instead of the quotient.
  const Case cases[] = {{true, 4.0f, 9.0f, 1.0f}, {false, 4.0f, 9.0f, 2.25f}, {false, 0.0f, 9.0f, inf},
                        {false, 3.0f, 1.0f, 1.0f / 3.0f}};
  const u32 live = Object(112);
  g.Write<u32>(live + 68, 0x00010007);
  // The handle's low half, 7 here, is the index in this table, and the object's +68 has to hold
  // the same full handle. 0x00010009 points at entry 9, which the test does not fill.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, live);
  for (const Case& c : cases) {
    const u32 object = Object(540);
    LoadBody(At(0x82102560), object, 8, Base::kScalar, [&](Writer& w) {
      for (const FormatField& f : ParamObjectAFormat()) {
        if (!f.Holds(8)) continue;
        u32 word = 0x2000 + f.offset;
        if (f.offset == 320 && f.kind == F::kPlain) word = std::bit_cast<u32>(c.f320);
        if (f.offset == 332) word = std::bit_cast<u32>(c.f332);
        if (f.offset == 324) word = c.live ? 0x00010007u : 0x00010009u;
        if (f.size == 2) {
          w.Half(0x9292);
        } else {
          for (u32 i = 0; i < f.size; i += 4) w.Word(word);
        }
      }
    });
    EXPECT_EQ(g.Read<u32>(object + 332), std::bit_cast<u32>(c.expected)) << c.live << " " << c.f320;
    EXPECT_EQ(g.Read<u32>(object + 336), 0u);
    // The dropped word is written as 0x2000, so if it were not passed over it would land in +352
    // and fail here.
    EXPECT_EQ(g.Read<u32>(object + 352), 0x2000u + 352) << "the word after +336 is dropped";
    EXPECT_EQ(g.Read<u32>(object + 108), kUntouched);
  }
}

TEST_F(SingleVersionLoadsTest, ParamObjectBLegacyModeLoadsAsTwoOrZero) {
  struct Case {
    u32 version;
    u8 flag;
    u32 expected;
  };
  for (const Case c : {Case{6, 1, 2}, Case{6, 0, 0}, Case{1, 1, 2}}) {
    const u32 object = Object(144);
    LoadBody(At(0x821047D0), object, c.version, Base::kContainer, [&](Writer& w) {
      // Each condition repeats the first version of its field in the format table, so a body holds
      // just what its version stores: version 1 has four words and the flag byte.
      if (c.version >= 3) w.Word(0x88);
      w.Word(0x92);
      w.Word(0x96);
      if (c.version >= 4) w.Word(0x100);
      w.Byte(c.flag);
      w.Word(0x108);
      w.Word(0x112);
      if (c.version >= 2) w.Word(0x116), w.Word(0x120);
      if (c.version >= 5) w.Byte(1), w.Word(0x128), w.Word(0x132), w.Word(0x136);
      if (c.version >= 6) w.Word(0x140);
    });
    EXPECT_EQ(g.Read<u32>(object + 104), c.expected) << c.version;
    // This comes out right if the old flag took one byte of the stream, not a word as in version
    // 7.
    EXPECT_EQ(g.Read<u32>(object + 112), 0x112u);
  }
  const u32 object = Object(144);
  LoadBody(At(0x821047D0), object, 7, Base::kContainer, [&](Writer& w) {
    for (const u32 word : {0x88u, 0x92u, 0x96u, 0x100u, 0x7777u, 0x108u, 0x112u, 0x116u, 0x120u}) w.Word(word);
    w.Byte(1);
    for (const u32 word : {0x128u, 0x132u, 0x136u, 0x140u}) w.Word(word);
  });
  EXPECT_EQ(g.Read<u32>(object + 104), 0x7777u) << "version 7 stores the word as read";
}

TEST_F(SingleVersionLoadsTest, TemplateAttachmentVersionTenKeepsTheWordAsAFlag) {
  for (const u8 flag : {u8{1}, u8{0}}) {
    const u32 object = NewAttachment(200);
    // A known value to start from, for a flag of 0 must leave the field alone while a flag of 1
    // stores 1.
    g.Write<u32>(object + 156, 0x5555);
    LoadBody(TemplateAttachmentLoad, object, 10, Base::kContainer, [&](Writer& w) {
      w.Word(0);  // template
      w.Word(0x148);
      w.Byte(1);
      w.Byte(1);
      w.Byte(flag);
      for (u32 i = 0; i < 10; ++i) w.Word(0x92 + i);  // +92 .. +128
      w.Byte(1);
      w.Word(0), w.Word(0), w.Word(0);  // H0 .. H2
      w.Byte(1);
      w.Word(0x160), w.Word(0x164);
      w.Word(0xFFFFFFFF);  // no node
    });
    EXPECT_EQ(g.Read<u32>(object + 156), flag ? 1u : 0x5555u);
    // The last field before the closing word, so a body read with a wrong size somewhere earlier
    // would show here.
    EXPECT_EQ(g.Read<u32>(object + 164), 0x164u);
  }
}

}  // namespace
}  // namespace corvale::guest::world
