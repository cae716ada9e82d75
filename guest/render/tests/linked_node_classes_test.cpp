// Class45, Class468, Class601, the Class90 family and Class48: construction
// tables, copies and the node virtuals that sit with them.
#include <bit>
#include <cstring>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/tests/node_class_fixture.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;
using testing::kFill;

constexpr u32 kClass45Construct = 0x8213B550, kClass45GetMatrix = 0x8213B620, kNodeGetMatrix = 0x8213B2B8;
constexpr u32 kClass45Update = 0x8213B148, kClass601DestroyBody = 0x8213B4E8, kDeletingDestructor = 0x8213C998;
constexpr u32 kClass468Construct = 0x8213C9E8, kClass468CopyFrom = 0x8213CAA8;
constexpr u32 kClass632CopyFrom = 0x8213EC30, kClass60D6C773CopyFrom = 0x8213ED10, kClass48CopyFrom = 0x8213E8C8;
constexpr float kFour = 4.0f, kShort = 0.125f, kMinusOne = -1.0f;

// Holds what the construction and copy tests share. The base class's construct and copy are
// replaced by fakes that only note the call in the journal, so a byte changed in the base's part
// of a node can come only from the routine under test.
class LinkedNodeClassTest : public testing::NodeClassFixture {
 protected:
  void SetUp() override {
    NodeClassFixture::SetUp();
    // The constructors read these constants from title memory, so they must be in place before a
    // construct runs.
    env.PutTitle<float>(guest::core::title::kFloatFour, kFour);
    env.PutTitle<float>(guest::core::title::kJointShort, kShort);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kMinusOne);
    Note(AddressOf(rr::LinkedSpatialNodeConstruct), "linked", 2);
    Note(AddressOf(rr::LinkedSpatialNodeCopyFrom), "linked copy", 2);
    // The identity rows: a recognisable 64-byte pattern.
    env.FakeAt(AddressOf(rr::GetVmxConstants)).Does([](PPCContext& c, u8* b) {
      // Sixteen distinct words make a row that is swapped, missing or written to the wrong offset
      // show up in the layout check.
      for (u32 k = 0; k < 16; ++k) Guest(c, b).Write<u32>(c.r3.u32 + 4 * k, 0x1D000000 | k);
    });
  }
  // Comparing bit patterns keeps 0.0 and -0.0 apart, which a float comparison would not.
  u32 F(float v) { return std::bit_cast<u32>(v); }
  // Checks the words of `expected` (offset, word) and that every other byte
  // from `from` to `to` still holds the fill.
  void ExpectLayout(u32 object, u32 from, u32 to, const std::vector<std::pair<u32, u32>>& words,
                    const std::vector<std::pair<u32, u8>>& bytes) {
    // Listed words and bytes are compared first and marked, then the unmarked rest of the range is
    // held against the fill. Each listed field must end at or before `to`, since the marks have no
    // room beyond it. Offsets below `from` are still checked when listed.
    std::vector<bool> written(to, false);
    for (const auto& [at, value] : words) {
      EXPECT_EQ(g.Read<u32>(object + at), value) << "+" << at;
      for (u32 k = 0; k < 4; ++k) written[at + k] = true;
    }
    for (const auto& [at, value] : bytes) {
      EXPECT_EQ(g.Read<u8>(object + at), value) << "+" << at;
      written[at] = true;
    }
    for (u32 k = from; k < to; ++k) {
      if (!written[k]) {
        // The assertion leaves this helper at the first stray byte, so one overrun does not print
        // a line for every byte after it.
        ASSERT_EQ(g.Read<u8>(object + k), kFill) << "+" << k << " is written";
      }
    }
  }
};

TEST_F(LinkedNodeClassTest, Class45ConstructionTable) {
  const u32 node = Filled(528);
  EXPECT_EQ(env.Call<u32>(kClass45Construct, node, 0x0E0Eu), node);
  // The second argument goes on to the base construct unchanged.
  EXPECT_EQ(journal, std::vector<std::string>{Line("linked", {node, 0x0E0E})});
  std::vector<std::pair<u32, u32>> words{{0, guest::render::title::kClass45Vtable}};
  for (u32 at = 400; at < 524; at += 4) {
    // At +500 just one byte is written, 0xFF; the three bytes after it must keep the fill.
    if (at != 500) words.push_back({at, 0});
  }
  for (auto& [at, value] : words) {
    if (at == 416 || at == 456) value = F(1.0f);
    // Two words hold the node's own address, so they differ for each node and cannot be copied
    // from a fixed table.
    if (at == 480 || at == 496) value = node;
  }
  // Starting at 4 leaves out the vtable word, which the list checks, but covers the base's part up
  // to +400, where nothing may be written.
  ExpectLayout(node, 4, 528, words, {{500, 0xFF}});
}

TEST_F(LinkedNodeClassTest, Class468ConstructionTable) {
  const u32 node = Filled(768);
  EXPECT_EQ(env.Call<u32>(kClass468Construct, node, 0u), node);
  std::vector<std::pair<u32, u32>> words{{0, guest::render::title::kClass468Vtable}, {528, 0}, {612, 1}, {620, 0},
                                         {624, F(0.0f)}, {708, 0}, {712, 0}};
  for (u32 k = 0; k < 16; ++k) {
    // The same 16 identity words go to two matrices, at +400 and +640.
    words.push_back({400 + 4 * k, 0x1D000000 | k});
    words.push_back({640 + 4 * k, 0x1D000000 | k});
  }
  for (const u32 v : {544u, 560u, 576u, 592u}) {
    // Three of the four words of each vector are cleared; the fourth, such as +556, keeps the
    // fill.
    for (u32 k = 0; k < 3; ++k) words.push_back({v + 4 * k, F(0.0f)});
  }
  ExpectLayout(node, 4, 768, words, {{608, 0}, {616, 0}, {716, 0}, {717, 0}});
}

TEST_F(LinkedNodeClassTest, Class90ConstructionTable) {
  const u32 node = Filled(704);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class90Construct), node, 0x0C0Cu), node);
  EXPECT_EQ(journal, std::vector<std::string>{Line("linked", {node, 0x0C0C})});
  const u32 one = F(1.0f), zero = F(0.0f);
  std::vector<std::pair<u32, u32>> words{{0, guest::render::title::kClass90FamilyVtable}, {400, F(kFour)}, {404, F(kShort)},
                                         {412, 0}, {416, 0}, {508, 0}, {512, 0}, {516, one}, {520, one}, {524, one},
                                         {528, 0xFFFFFFFF}, {532, one}, {536, zero}, {540, 0}, {548, zero}, {552, 0}};
  std::vector<std::pair<u32, u8>> bytes{{408, 0}, {544, 0}, {545, 1}};
  // The records are 20 bytes apart. The 1 at +8 is a single byte, so +9 to +11 keep the fill.
  for (const u32 a : {420u, 440u}) {  // StateRecordA {0, c1, 1, -1, 0}
    words.insert(words.end(), {{a, 0}, {a + 4, one}, {a + 12, 0xFFFFFFFF}, {a + 16, 0}});
    bytes.push_back({a + 8, 1});
  }
  for (const u32 b : {460u, 484u}) {  // StateRecordB {0, c1, c1, 1, c1, 0}
    words.insert(words.end(), {{b, 0}, {b + 4, one}, {b + 8, one}, {b + 16, one}, {b + 20, 0}});
    bytes.push_back({b + 12, 1});
  }
  // Clears +556 up to +699; the last four bytes of the node stay filled.
  for (u32 at = 556; at < 700; at += 4) words.push_back({at, 0});
  ExpectLayout(node, 4, 704, words, bytes);
}

TEST_F(LinkedNodeClassTest, Class48ConstructionTable) {
  const u32 node = Filled(560);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class48Construct), node, 0x4848u), node);
  EXPECT_EQ(journal, std::vector<std::string>{Line("linked", {node, 0x4848})});
  // Offsets are written as 416 plus the place in the parameter record, which starts there and ends
  // at +132.
  std::vector<std::pair<u32, u32>> words{{0, guest::render::title::kClass48Vtable}, {400, 0}, {416 + 48, F(1.0f)},
                                         {416 + 112, 0}, {416 + 116, 0}, {416 + 120, F(kMinusOne)}, {416 + 124, 0},
                                         {416 + 128, 0}};
  for (u32 at = 0; at < 28; at += 4) words.push_back({416 + at, 0});
  ExpectLayout(node, 4, 560, words, {{416 + 28, 0}});  // the four vectors are not written
}

// ---------------------------------------------------------------------------
// Copies: the ranges copied equal the source, every other byte keeps the
// destination's own, and a copy onto itself changes nothing.

struct CopyCase {
  const char* name;
  u32 routine;
  u32 size;
  // Ends are exclusive: {400, 409} is two words and one byte, leaving +409 to +411 to the
  // destination.
  std::vector<std::pair<u32, u32>> copied;  // [from, to)
  const char* base;                          // the base copy the body begins with
};

TEST_F(LinkedNodeClassTest, CopiesCarryTheirFieldsAtTheirWidths) {
  // Shared by the three family members below, whose larger classes add their own ranges after
  // +700.
  const std::vector<std::pair<u32, u32>> class90{{400, 409}, {412, 544}, {544, 546}, {548, 700}};
  auto with = [&](std::vector<std::pair<u32, u32>> extra) {
    auto all = class90;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  const CopyCase cases[] = {
      {"Class468", kClass468CopyFrom, 768,
       {{400, 532}, {544, 609}, {612, 617}, {620, 628}, {640, 718}, {720, 760}}, "linked copy"},
      {"Class90", AddressOf(rr::Class90CopyFrom), 704, class90, "linked copy"},
      {"Class632", kClass632CopyFrom, 960, with({{704, 724}, {736, 948}}), "linked copy"},
      {"Class60D6C773", kClass60D6C773CopyFrom, 1056, with({{704, 1044}}), "linked copy"},
  };
  for (const CopyCase& c : cases) {
    journal.clear();
    // `before` is built with the destination's seed, so it keeps what the destination held before
    // the copy.
    const u32 source = Patterned(c.size, 3), destination = Patterned(c.size, 101), before = Patterned(c.size, 101);
    EXPECT_EQ(env.Call<u32>(c.routine, destination, source), destination) << c.name;
    // A single entry is expected, so the larger classes must also reach the base copy exactly
    // once.
    EXPECT_EQ(journal, std::vector<std::string>{Line(c.base, {destination, source})}) << c.name;
    std::vector<bool> copied(c.size, false);
    for (const auto& [from, to] : c.copied) {
      for (u32 k = from; k < to; ++k) copied[k] = true;
    }
    for (u32 k = 0; k < c.size; ++k) {
      // Offsets below 400 are in no range, so this also shows that the vtable word at +0 is not
      // copied.
      ASSERT_EQ(g.Read<u8>(destination + k), g.Read<u8>((copied[k] ? source : before) + k)) << c.name << " +" << k;
    }
    // Assigning a node to itself must leave its bytes as they were.
    const u32 self = Patterned(c.size, 9), same = Patterned(c.size, 9);
    env.Call<u32>(c.routine, self, self);
    ExpectBytes(self, same, 0, c.size, c.name);
  }
}

TEST_F(LinkedNodeClassTest, Class90CopyKeepsTheUnwrittenBytesOfAStateRecordInsideItsWord) {
  const u32 source = Patterned(704, 3), destination = Patterned(704, 101);
  env.Call<u32>(AddressOf(rr::Class90CopyFrom), destination, source);
  // The construct writes just the byte at +8, yet the copy moves the full word, so the three bytes
  // beside it come from the source.
  for (const u32 a : {420u, 440u}) ExpectBytes(destination, source, a + 8, a + 12, "StateRecordA +8..+11");
}

TEST_F(LinkedNodeClassTest, Class48CopyCarriesTheWordAndTheWholeParameterRecord) {
  const u32 source = Patterned(560, 3), destination = Patterned(560, 101), before = Patterned(560, 101);
  EXPECT_EQ(env.Call<u32>(kClass48CopyFrom, destination, source), destination);
  EXPECT_EQ(journal, std::vector<std::string>{Line("linked copy", {destination, source})});
  ExpectBytes(destination, source, 400, 404, "word");
  // Seven words and the byte at +28.
  ExpectBytes(destination, source, 416, 416 + 29, "record words");
  ExpectBytes(destination, source, 416 + 32, 416 + 52, "first vector and +48");
  // Three vectors of 16 bytes, then the five words from +112 to +131. The gaps at +29 to +31 and
  // +52 to +63 are not compared; the construct leaves them unwritten too.
  ExpectBytes(destination, source, 416 + 64, 416 + 132, "vectors and words");
  ExpectBytes(destination, before, 404, 416, "between");
  ExpectBytes(destination, before, 416 + 132, 560, "past the record");
}

// ---------------------------------------------------------------------------
// Matrices, update and teardown

class NodeMatrixTest : public LinkedNodeClassTest {
 protected:
  // The node gets a fake vtable whose slot 26 stands for the matrix refresh, and three part
  // matrices with distinct words. The refresh overwrites the world matrix's first word, which lets
  // a test tell a matrix read before it from one read after.
  void SetUp() override {
    LinkedNodeClassTest::SetUp();
    refresh = &env.AddFake("slot 26");
    refresh->Does([this](PPCContext& c, u8* b) {
      NoteCall(c, "refresh", 1);
      Guest x(c, b);
      x.Write<u32>(c.r3.u32 + 128, 0xF0F0F0F0);  // the refreshed world matrix's first word
    });
    table = env.Alloc(4 * 40);
    g.Write<u32>(table + 4 * 26, refresh->address());
    node = Patterned(528, 1);
    g.Write<u32>(node, table);
    // Clears the flag bytes that the pattern filled, including the stale bit 0x04 at +201 that the
    // tests switch.
    g.Write<u16>(node + 200, 0);
    parts = Array(3, 64);
    for (u32 k = 0; k < 48; ++k) g.Write<u32>(parts + 4 * k, 0x9A000000 | k);
    g.Write<u32>(node + 424, parts);
  }
  FakeFunction* refresh = nullptr;
  u32 table = 0, node = 0, parts = 0;
};

TEST_F(NodeMatrixTest, GetMatrixGivesTheWorldMatrixOrAPartMatrix) {
  struct Case {
    u32 routine;
    s32 n;
    bool stale;
    u32 from;  // 0: the world matrix
  };
  // For Class45, 1 and 2 pick a part, while 0, negative numbers and 3 fall back to the world
  // matrix. The base routine ignores the number, so 2 still gives the world matrix.
  const Case cases[] = {
      {kClass45GetMatrix, 0, false, 0}, {kClass45GetMatrix, -1, false, 0}, {kClass45GetMatrix, 0, true, 0},
      {kClass45GetMatrix, 1, true, 1},  {kClass45GetMatrix, 2, false, 2},
      {kClass45GetMatrix, 3, false, 0},  // past the parts: the world matrix
      {kNodeGetMatrix, 2, false, 0},    {kNodeGetMatrix, 0, true, 0},
  };
  for (const Case& c : cases) {
    journal.clear();
    // An earlier case's refresh may have replaced this word, so it is set again each time.
    g.Write<u32>(node + 128, 0x12340000);
    g.Write<u8>(node + 201, c.stale ? 0x04 : 0x00);
    const u32 out = Filled(64, 0);
    env.Call(c.routine, node, c.n, out);
    // A stale world matrix is refreshed only when it is the one asked for; part 1 is returned
    // without a refresh.
    const bool refreshed = c.stale && c.from == 0;
    EXPECT_EQ(journal, refreshed ? std::vector<std::string>{Line("refresh", {node})} : std::vector<std::string>{})
        << c.n;
    if (c.from == 0) {
      // Getting the refreshed word proves that the copy follows the refresh.
      EXPECT_EQ(g.Read<u32>(out), refreshed ? 0xF0F0F0F0 : 0x12340000) << c.n;
      ExpectBytes(out, node + 128, 4, 64, "world matrix");
    } else {
      // Part matrices are 64 bytes apart, so number 2 starts at +128 of the array.
      ExpectBytes(out, parts + 64 * c.from, 0, 64, "part matrix");
    }
  }
}

TEST_F(NodeMatrixTest, UpdateRefreshesAStaleMatrixAfterTheNodeUpdate) {
  Note(AddressOf(guest::effects::routine::FadeNodeUpdate), "update", 2);
  for (const bool stale : {false, true}) {
    journal.clear();
    g.Write<u8>(node + 201, stale ? 0x04 : 0x00);
    env.Call(kClass45Update, node, 33);
    // The journal keeps call order, so a refresh made before the node update would fail the
    // comparison.
    std::vector<std::string> expected{Line("update", {node, 33})};
    if (stale) expected.push_back(Line("refresh", {node}));
    EXPECT_EQ(journal, expected);
  }
}

TEST_F(LinkedNodeClassTest, Class601DeletesItsOwnedObjectOnce) {
  Note(AddressOf(rr::LinkedSpatialNodeDestroyBody), "linked body");
  FakeFunction& remove = env.AddFake("delete");
  remove.Does([this](PPCContext& c, u8*) { NoteCall(c, "delete", 2); });
  const u32 owned_table = env.Alloc(4 * 12);
  // The owned object is deleted through slot 9 of its own vtable, with 1 as the argument.
  g.Write<u32>(owned_table + 4 * 9, remove.address());
  for (const bool owns : {true, false}) {
    journal.clear();
    const u32 node = Filled(416);
    const u32 owned = owns ? env.Alloc(16) : 0;
    if (owns) g.Write<u32>(owned, owned_table);
    g.Write<u32>(node + 400, owned);
    EXPECT_EQ(env.Call<u32>(kClass601DestroyBody, node), node);
    std::vector<std::string> expected;
    if (owns) expected.push_back(Line("delete", {owned, 1}));
    // The owned object goes first, then the base body. A null pointer skips the virtual call but
    // not the base body.
    expected.push_back(Line("linked body", {node}));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(g.Read<u32>(node), guest::render::title::kClass601Vtable);
    // Clearing the pointer means that a second teardown would find nothing left to delete.
    EXPECT_EQ(g.Read<u32>(node + 400), 0u);
  }
}

TEST_F(LinkedNodeClassTest, DeletingDestructorFreesOnlyWithBitZero) {
  Note(AddressOf(guest::effects::routine::SpatialNodeDestroyBody), "body");
  Note(AddressOf(guest::core::routine::FreeToOwningHeap), "free");
  // Flag 2 shows that bit 0 decides, not a non-zero value: the body runs, but nothing is freed.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    journal.clear();
    const u32 node = Filled(256);
    // The address is returned even when the node has been freed.
    EXPECT_EQ(env.Call<u32>(kDeletingDestructor, node, flags), node);
    std::vector<std::string> expected{Line("body", {node})};
    // The free has to come after the body, which still works on the node's memory.
    if ((flags & 1) != 0) expected.push_back(Line("free", {node}));
    EXPECT_EQ(journal, expected) << flags;
  }
}

}  // namespace
}  // namespace corvale::guest::render
