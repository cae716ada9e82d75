// The parameter-bearing nodes (Class272/210, Class212, Class274, Class271/519,
// Class137, the word-and-reference node, Class213/211, Class590, Class415,
// Class228, Class164/227): constructors, loads over written chunks, sized
// passes, visitors, copies, destructors of fresh nodes and the describe texts
// with the title texts set to test strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

namespace nt = ::corvale::guest::script::nodes::title;
namespace st = ::corvale::guest::script::title;
namespace ct = ::corvale::guest::core::title;

// Runs guest script-node routines at fixed addresses in emulated memory and compares what they
// store, call, read and print with tables of expected results. Most tests loop over rows that name
// a routine and give its expected offsets, so supporting another node usually means adding a row.
// Loads run over one archive that holds a chunk per row. Sized passes, copies and destructors are
// judged by the shared call journal, which has to be cleared just before the call under test.
// Objects are filled with recognisable values first, so that a missing or misplaced store shows
// up.
constexpr u32 kClass272Sized = 0x821FBE98, kClass272Load = 0x821FC0A8, kClass272Delete = 0x821FC2A8;
constexpr u32 kWordRefDescribe = 0x821FC2F8, kWordRefSized = 0x821FC350, kWordRefLoad = 0x821FC3C8;
constexpr u32 kClass137Delete = 0x821F7638, kClass212Sized = 0x821F7728;
constexpr u32 kClass213Describe = 0x821F9A10, kClass213Load = 0x821F9A78, kClass211Describe = 0x821F9CA8;
constexpr u32 kHandleParamSized = 0x821F9D10, kHandleParamVisit = 0x821F9D88;
constexpr u32 kClass274Load = 0x821F9BD0, kParamWithText = 0x821F9F60;
constexpr u32 kClass590Describe = 0x821FA030, kClass590Sized = 0x821FA098, kClass590Load = 0x821FA110;
constexpr u32 kClass590Copy = 0x821FA1C8, kClass415Describe = 0x821FA218;
constexpr u32 kClass228Describe = 0x821FA310, kClass228Sized = 0x821FA3B0, kClass228Load = 0x821FA440;
constexpr u32 kClass228Visit = 0x821FA528, kClass228Copy = 0x821FA6B0, kClass228Delete = 0x821FA708;
constexpr u32 kClass271Sized = 0x821FA7F8, kClass271Load = 0x821FA888, kClass271Copy = 0x821FA978;
constexpr u32 kClass519Sized = 0x821FAA70, kClass519Load = 0x821FAB00;
constexpr u32 kClass164Sized = 0x821FAC78, kClass164Load = 0x821FAD18, kClass164Describe = 0x821FAE20;
constexpr u32 kClass227Sized = 0x821FAF70, kClass227Load = 0x821FB010, kClass227Describe = 0x821FB108;
constexpr u32 kClass227Visit = 0x821FB1D0, kClass227Copy = 0x821FB338, kClass227Delete = 0x821FB3A0;

using ParameterNodesTest = NodeTextTest;

// Gives the event spelling used by the load table, for example "record+52". The archive writer
// parses the number back out of that spelling, so the prefix and the plus sign must stay as they
// are.
std::string Off(const char* what, u32 offset) { return std::string(what) + "+" + std::to_string(offset); }

TEST_F(ParameterNodesTest, ConstructorsStoreTheirLayouts) {
  // rel 0: the value itself; 1: the object + value; 2: (the object + value) | 1.
  struct Store {
    // rel tells how an expected word depends on the object's address, which differs from run to
    // run. With the object at 0x1000, {16, 4, 8, 2} expects 0x1009 at +16, and {12, 4, 0, 1}
    // expects 0x1000 at +12.
    u32 at, width, value, rel = 0;
  };
  constexpr u32 kOwner = 0x4F000000;
  // Stores shared by the nodes whose RefParam starts at +8, with offsets counted from the start of
  // the node. The word at +12 points back to the node, while +16, +32 and +48 refer to the
  // RefParam itself at +8, two of them with bit 0 set.
  const std::vector<Store> ref_param8 = {{4, 4, kOwner},           {8, 4, st::kRefSlotVtable}, {12, 4, 0, 1}, {16, 4, 8, 2},
                                         {20, 1, 1},               {21, 1, 0},                 {22, 1, 0},    {24, 4, 0},
                                         {28, 4, st::kElementRefVtable}, {32, 4, 8, 1},        {36, 1, 0},    {37, 1, 0},
                                         {40, 4, 0},               {44, 4, 0},                 {48, 4, 8, 2}};
  // The second element reference sits directly in the node, so its back pointer at +56 and its
  // tagged word at +72 use the node's start, not +8 as in the list above.
  const std::vector<Store> element_ref52 = {{52, 4, st::kElementRefVtable}, {56, 4, 0, 1}, {60, 1, 0}, {61, 1, 0},
                                            {64, 4, 0},                     {68, 4, 0},    {72, 4, 0, 2}};
  // Takes its first list by value, so the shared lists stay unchanged and can be extended again
  // for the next row.
  auto with = [](std::vector<Store> a, const std::vector<Store>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Store> pair_node = with(ref_param8, element_ref52);
  // size is both the length of the object and the offset of the guard byte behind it. The Class590
  // row expects 0x5A at +53 and +87: the constructor clears just the first byte of the name and
  // the two 16-bit words at +88 and +90, and leaves the rest of the buffer untouched.
  const struct Case {
    const char* name;
    u32 construct, size, vtable;
    std::vector<Store> stores;
  } cases[] = {
      {"Class272", AddressOf(routine::Class272Construct), 76, nt::kClass272Vtable, pair_node},
      {"Class210", AddressOf(routine::Class210Construct), 76, nt::kClass210Vtable, pair_node},
      {"Class212", AddressOf(routine::Class212Construct), 76, nt::kClass212Vtable, pair_node},
      {"Class274", AddressOf(routine::Class274Construct), 76, nt::kClass274Vtable, pair_node},
      {"Class271", AddressOf(routine::Class271Construct), 80, nt::kClass271Vtable, with(pair_node, {{76, 4, 0}})},
      {"Class519", AddressOf(routine::Class519Construct), 80, nt::kClass519Vtable, with(pair_node, {{76, 4, 0}})},
      {"Class590", AddressOf(routine::Class590Construct), 92, nt::kClass590Vtable,
       with(ref_param8, {{52, 1, 0}, {53, 1, 0x5A}, {87, 1, 0x5A}, {88, 2, 0}, {90, 2, 0}})},
      {"Class228", AddressOf(routine::Class228Construct), 80, nt::kClass228Vtable,
       with(ref_param8, {{52, 1, 0}, {56, 4, 0x8200D610}, {60, 4, 0, 1}, {64, 4, 56, 2}, {68, 4, 7}, {72, 4, 0}, {76, 4, 0, 2}})},
      {"Class164", AddressOf(routine::Class164Construct), 68, nt::kClass164Vtable,
       with(ref_param8, {{52, 4, 0}, {56, 4, 0}, {60, 4, 0}, {64, 4, 0, 2}})},
      {"Class227", AddressOf(routine::Class227Construct), 68, nt::kClass227Vtable,
       with(ref_param8, {{52, 4, 0}, {56, 4, 0}, {60, 4, 0}, {64, 4, 0, 2}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(96);
    // A non-zero fill is needed because many expected stores are zeros, which would otherwise pass
    // even if the constructor skipped them. It also marks the bytes that must not be touched.
    for (u32 i = 0; i < 96; ++i) g.Write<u8>(o + i, 0x5A);
    EXPECT_EQ(env.Call<u32>(c.construct, o, kOwner), o);
    EXPECT_EQ(g.Read<u32>(o), c.vtable);
    for (const Store& s : c.stores) {
      const u32 want = s.rel == 0 ? s.value : s.rel == 1 ? o + s.value : (o + s.value) | 1;
      // The read must be as wide as the store. A one-byte flag read as a word would bring in the
      // 0x5A fill of its neighbours.
      const u32 got = s.width == 4 ? g.Read<u32>(o + s.at) : s.width == 2 ? g.Read<u16>(o + s.at) : g.Read<u8>(o + s.at);
      EXPECT_EQ(got, want) << "+" << s.at;
    }
    // For a 76-byte node this reads +76, the first byte after it. The largest size in the table is
    // 92, so the guard byte stays within the 96 bytes allocated.
    EXPECT_EQ(g.Read<u8>(o + c.size), 0x5A) << "nothing past the object";
  }

  // Class137: its words before the RefParam, the RefParam at +20 and the
  // element +64.
  const u32 o = env.Alloc(68);
  // Here the RefParam lies 12 bytes further on than in the other nodes, so its vtable is at +20
  // and its element's at +40. Its tagged word at +28 refers to o + 20, whereas +24 and the node's
  // own tagged word at +64 refer to the node's start.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class137Construct), o, kOwner), o);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 12), g.Read<u32>(o + 16),
                              g.Read<u32>(o + 20), g.Read<u32>(o + 24), g.Read<u32>(o + 28), g.Read<u32>(o + 40), g.Read<u32>(o + 64)}),
            (std::vector<u32>{st::kEmbeddedPairVtable, kOwner, 1, 0, 14, st::kRefSlotVtable, o, (o + 20) | 1, st::kElementRefVtable,
                              o | 1}));
}

TEST_F(ParameterNodesTest, LoadsTakeTheirVersionsAndReadMembersInArchiveOrder) {
  core::testing::ArchiveFiles files(env, "script-parameter-nodes");
  ASSERT_TRUE(files.ready());
  bool base_loads = true;
  // Both base loads are replaced by one switch, so a row need not say which of the two its node
  // calls. The fakes take nothing from the stream, which is why the written chunks hold no base
  // data and begin with the first member.
  for (const u32 base : {AddressOf(guest::render::routine::LoadVersion1Chunk),
                         AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase)}) {
    F(base).Does([&](PPCContext& c, u8*) { c.r3.u64 = base_loads ? 1 : 0; });
  }
  // The fakes below capture this by reference and subtract it from the addresses they receive. It
  // must therefore be set to the row's object before each load, or the events would show
  // meaningless offsets.
  u32 object = 0;
  std::vector<std::string> events;
  const u32 record_vtable = env.Alloc(4 * 16);
  // Each record's own load takes one word of the chunk (0xBEEF0000 + its
  // offset as the writer puts it), so the events show the order of the reads.
  g.Write<u32>(record_vtable + 4 * members::kSlotLoad, F(0x823FA700).Does([&](PPCContext& c, u8* b) {
    // The second argument points to the chunk reader, whose first word is the stream to read from.
    // A record at +52 must find 0xBEEF0034; if the node read its members in another order, the
    // event gets a suffix and no longer matches the row.
    Guest guest(c, b);
    const u32 at = c.r3.u32 - object, word = env.Alloc(4);
    guest.Call(guest::core::routine::BlockStreamRead, guest.Read<u32>(c.r4.u32), word, 4u);
    events.push_back(Off("record", at) + (guest.Read<u32>(word) == 0xBEEF0000 + at ? "" : " (out of order)"));
  }).address());
  // These two fakes log the call without consuming anything, so the writer adds no words for
  // "object" and "element" events. Making them read would put the chunks out of step.
  F(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([&](PPCContext& c, u8*) {
    events.push_back(Off("object", c.r3.u32 - object));
  });
  F(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([&](PPCContext& c, u8*) {
    events.push_back(Off("element", c.r3.u32 - object));
  });
  using Fields = std::vector<std::pair<u32, u32>>;  // offset, word
  constexpr u32 kPoison = 0x5A5A5A5A;
  // Rows pair each accepted version with its neighbours. A refused version, or a failed base load,
  // must return 0, produce no events and leave the fields at the poison value. Class164 and
  // Class227 take the same three words differently: 0xA, 0xB, 0xC go to +52, +60, +56 in the first
  // and to +52, +56, +60 in the second. Version 2 of Class164 stops before the element, so +64
  // stays poisoned.
  const struct Case {
    const char* name;
    u32 load, version;
    bool base;
    u32 result;
    std::vector<u32> words;  // written after the header
    std::vector<std::string> events;
    Fields fields;
  } cases[] = {
      {"Class272 v2", kClass272Load, 2, true, 1, {}, {"record+8", "record+52"}, {}},
      {"Class272 v1", kClass272Load, 1, true, 0, {}, {}, {}},
      {"Class272 v3", kClass272Load, 3, true, 0, {}, {}, {}},
      {"Class272 v2, no base", kClass272Load, 2, false, 0, {}, {}, {}},
      {"WordRefNode v1", kWordRefLoad, 1, true, 1, {0x08080808}, {"record+12"}, {{8, 0x08080808}}},
      {"WordRefNode v2", kWordRefLoad, 2, true, 0, {0x08080808}, {}, {{8, kPoison}}},
      {"Class213 v1", kClass213Load, 1, true, 1, {}, {"record+8", "object+52"}, {}},
      {"Class213 v2", kClass213Load, 2, true, 0, {}, {}, {}},
      {"Class274 v2", kClass274Load, 2, true, 1, {}, {"record+8", "record+52"}, {}},
      {"Class274 v1", kClass274Load, 1, true, 0, {}, {}, {}},
      {"Class228 v2", kClass228Load, 2, true, 1, {0x01000000}, {"record+8", "record+56"}, {{52, 0x015A5A5A}}},
      {"Class228 v1", kClass228Load, 1, true, 0, {0x01000000}, {}, {{52, kPoison}}},
      {"Class271 v2", kClass271Load, 2, true, 1, {0x76767676}, {"record+8", "record+52"}, {{76, 0x76767676}}},
      {"Class271 v1", kClass271Load, 1, true, 0, {0x76767676}, {}, {{76, kPoison}}},
      {"Class519 v1", kClass519Load, 1, true, 1, {0x76767676}, {"record+8", "record+52"}, {{76, 0x76767676}}},
      {"Class519 v2", kClass519Load, 2, true, 0, {0x76767676}, {}, {{76, kPoison}}},
      {"Class519 v1, no base", kClass519Load, 1, false, 0, {0x76767676}, {}, {{76, kPoison}}},
      {"Class164 v3", kClass164Load, 3, true, 1, {0xA, 0xB, 0xC}, {"record+8", "element+64"}, {{52, 0xA}, {60, 0xB}, {56, 0xC}}},
      {"Class164 v2", kClass164Load, 2, true, 1, {0xA, 0xB, 0xC}, {"record+8"}, {{52, 0xA}, {60, 0xB}, {56, 0xC}, {64, kPoison}}},
      {"Class164 v1", kClass164Load, 1, true, 0, {0xA, 0xB, 0xC}, {}, {{52, kPoison}}},
      {"Class164 v4", kClass164Load, 4, true, 0, {0xA, 0xB, 0xC}, {}, {{52, kPoison}}},
      {"Class227 v1", kClass227Load, 1, true, 1, {0xA, 0xB, 0xC}, {"record+8", "element+64"}, {{52, 0xA}, {56, 0xB}, {60, 0xC}}},
      {"Class227 v2", kClass227Load, 2, true, 0, {0xA, 0xB, 0xC}, {}, {{52, kPoison}}},
      {"Class590 v1", kClass590Load, 1, true, 1, {}, {"record+8"}, {{52, 0x6C616D70}}},
      {"Class590 v2", kClass590Load, 2, true, 0, {}, {}, {{52, kPoison}, {88, kPoison}}},
  };
  // All rows share one archive, and starts and ends remember the byte range of each chunk. They
  // are filled in table order, so index k means the same row in all three.
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    for (const std::string& e : c.events) {
      // Record words come before the row's own words because these nodes load their records first.
      // "record+8" gives 0xBEEF0008, the value the record fake expects at that offset. Refused
      // rows list no events and get no record words.
      if (e.starts_with("record+")) w.Word(0xBEEF0000 + std::stoul(e.substr(7)));
    }
    // Class228 reads its flag as a single byte and Class590 reads a name, so neither body can be
    // written as plain words. The flag fills just the first byte of the big-endian word at +52,
    // which turns the poison into 0x015A5A5A.
    if (c.load == kClass228Load) {
      w.Byte(1);
    } else if (c.load == kClass590Load) {
      w.Name("lamp");
    } else {
      for (const u32 word : c.words) w.Word(word);
    }
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    object = env.Alloc(96);
    for (u32 i = 0; i < 96; i += 4) g.Write<u32>(object + i, kPoison);
    // The records' vtables, where the case does not check a word.
    for (const u32 at : {8u, 12u, 52u, 56u}) {
      // A checked field keeps the poison, because a vtable there would spoil the comparison for
      // refused rows. For Class228 this leaves +52 alone and gives vtables to +8, +12 and +56; for
      // WordRefNode the word at +8 is checked and the record is at +12.
      bool checked = false;
      for (const auto& field : c.fields) checked = checked || field.first == at;
      if (!checked) g.Write<u32>(object + at, record_vtable);
    }
    if (c.load == kClass590Load) g.Write<u32>(object + 52, kPoison);
    base_loads = c.base;
    events.clear();
    // Each load starts from its own recorded offset, so a load that stops at the wrong place fails
    // its own row without shifting the rows after it.
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    // The result is a boolean, so just the low byte of the register is compared.
    EXPECT_EQ(env.Call<u32>(c.load, object, stream, env.Alloc(64)) & 0xFF, c.result);
    // This holds for refused rows too. Class271 v1 leaves its word unread, yet the stream must
    // stand behind the chunk so that the caller can go on with the next one.
    EXPECT_EQ(Tell(stream), ends[k]) << "the chunk is left at its end";
    EXPECT_EQ(events, c.events);
    for (const auto& [at, word] : c.fields) EXPECT_EQ(g.Read<u32>(object + at), word) << "+" << at;
    if (c.load == kClass590Load) {
      // "lamp" has four characters. For the refused version the 16-bit length must still be the
      // fill, which shows that the name was not partly stored.
      EXPECT_EQ(g.Read<u16>(object + 88), c.result == 1 ? 4 : 0x5A5A) << "the name's length";
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ParameterNodesTest, SizedPassesReadNothingForWordsBytesAndNames) {
  // Nodes use one of two base passes, so each row names its own. Mixing them up would change the
  // second line of the expected journal.
  constexpr u32 kNodeB = AddressOf(guest::render::routine::LoadSizedScriptNodeBase);
  constexpr u32 kNode = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);
  constexpr u32 kBeginSized = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  constexpr u32 kEndSized = AddressOf(guest::core::routine::ChunkReaderEndSized);
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  constexpr u32 kMember = AddressOf(guest::script::routine::LoadSizedPolymorphicMember);
  constexpr u32 kHandle = AddressOf(guest::core::routine::SerializeHandleTarget);
  constexpr u32 kRecord = 0x823FA704;
  // The second argument is the number of arguments written to the journal. It has to match the
  // number of values given to Line for that routine, or the texts can't be equal.
  Track(kBeginSized, 3);
  Track(kEndSized, 1);
  for (const u32 at : {kNodeB, kNode, kHook, kMember, kHandle, kRecord}) Track(at, 2);
  const u32 record_vtable = env.Alloc(4 * 16);
  g.Write<u32>(record_vtable + 4 * members::kSlotLoadSized, kRecord);
  // r: the record's own pass; t: the word to the trace hook; n: the name's
  // address to the trace hook; m: a nested element; h: the handle's target.
  using Steps = std::vector<std::pair<char, u32>>;
  // Steps are listed in call order, which need not be offset order: WordRefNode passes its record
  // at +12 before the word at +8, and Class164 passes +52, +60, +56, as its load does.
  const struct {
    const char* name;
    u32 sized, version, base;
    Steps steps;
  } cases[] = {
      {"Class272 and Class210", kClass272Sized, 2, kNodeB, {{'r', 8}, {'r', 52}}},
      {"Class212", kClass212Sized, 2, kNode, {{'r', 8}, {'r', 52}}},
      {"WordRefNode", kWordRefSized, 1, kNode, {{'r', 12}, {'t', 8}}},
      {"Class213 and Class211", kHandleParamSized, 1, kNode, {{'r', 8}, {'h', 52}}},
      {"Class590", kClass590Sized, 1, kNode, {{'r', 8}, {'n', 52}}},
      {"Class228", kClass228Sized, 2, kNode, {{'r', 8}, {'r', 56}, {'t', 52}}},
      {"Class271", kClass271Sized, 2, kNodeB, {{'r', 8}, {'r', 52}, {'t', 76}}},
      {"Class519", kClass519Sized, 1, kNodeB, {{'r', 8}, {'r', 52}, {'t', 76}}},
      {"Class164", kClass164Sized, 3, kNode, {{'r', 8}, {'t', 52}, {'t', 60}, {'t', 56}, {'m', 64}}},
      {"Class227", kClass227Sized, 1, kNode, {{'r', 8}, {'t', 52}, {'t', 56}, {'t', 60}, {'m', 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(96);
    // Each word is made from its own offset, so the value reported to the hook tells which field
    // was read: +52 holds 0x334 and +76 holds 0x34C. The records' first words are then replaced by
    // the vtable, because the pass calls through it.
    for (u32 i = 8; i < 96; i += 4) g.Write<u32>(o + i, 0x300 + i);
    for (const auto& [kind, at] : c.steps) {
      if (kind == 'r') g.Write<u32>(o + at, record_vtable);
    }
    journal.clear();
    env.Call(c.sized, o, 0x51u);
    ASSERT_FALSE(journal.empty());
    // The reader's address is chosen inside the routine and can't be known beforehand. It is cut
    // from the first journal line, where the first argument stands as eight hex digits from
    // position 9, so this depends on the format of Line.
    const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
    std::vector<std::string> expected = {Line(kBeginSized, {reader, 0x51, c.version}), Line(c.base, {o, 0x51})};
    for (const auto& [kind, at] : c.steps) {
      // Argument order differs by kind. For a word the hook gets the reader and then the value;
      // for a name it gets the address of the text and then the reader. Records alone receive the
      // caller's 0x51 instead of the reader.
      switch (kind) {
        case 'r': expected.push_back(Line(kRecord, {o + at, 0x51})); break;
        case 't': expected.push_back(Line(kHook, {reader, 0x300 + at})); break;
        case 'n': expected.push_back(Line(kHook, {o + at, reader})); break;
        case 'm': expected.push_back(Line(kMember, {o + at, reader})); break;
        case 'h': expected.push_back(Line(kHandle, {o + at, reader})); break;
      }
    }
    expected.push_back(Line(kEndSized, {reader}));
    // Comparing the whole journal also catches extra tracked calls and a missing or early end of
    // the chunk.
    EXPECT_EQ(journal, expected);
  }
}

TEST_F(ParameterNodesTest, VisitorsEnterTheirMembersAndSkipTaggedElementsAndStaleHandles) {
  std::vector<u32> entered;
  u32 object = 0;
  const u32 vtable = env.Alloc(4 * 16);
  // One fake serves records, elements and handle targets alike. It logs the address it was entered
  // with, and checks that the third argument is the visited node even when the member lies outside
  // it.
  g.Write<u32>(vtable + 4 * members::kSlotVisitMembers, F(0x823FA708).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, object) << "the node is the parent";
    entered.push_back(c.r3.u32);
  }).address());
  // A live object behind handle 0x00010007, and a handle whose entry now
  // holds an object with another handle.
  const u32 target = env.Alloc(96), other = env.Alloc(96);
  // The low half of a handle picks the table entry, and the object found there must carry the same
  // full handle. 0x00010007 finds target in entry 7 and matches. 0x00010008 finds other in entry
  // 8, whose handle is 0x00020008, so it counts as stale and is not entered.
  g.Write<u32>(target, vtable);
  g.Write<u32>(target + members::kObjectHandleOffset, 0x00010007);
  g.Write<u32>(other + members::kObjectHandleOffset, 0x00020008);
  g.Write<u32>(ct::kHandleTable + 4 * 7, target);
  g.Write<u32>(ct::kHandleTable + 4 * 8, other);
  const u32 element = env.Alloc(96);
  g.Write<u32>(element, vtable);
  const struct {
    const char* name;
    u32 visit, at, word;
    std::vector<u32> extra;  // entered after the RefParam (offsets, or the target/element)
  } cases[] = {
      {"HandleParamNode, no handle", kHandleParamVisit, 52, 0, {}},
      {"HandleParamNode, stale handle", kHandleParamVisit, 52, 0x00010008, {}},
      {"HandleParamNode, live handle", kHandleParamVisit, 52, 0x00010007, {target}},
      {"Class228", kClass228Visit, 52, 0, {56}},
      {"Class227, tagged element", kClass227Visit, 64, 1, {}},
      {"Class227, owned element", kClass227Visit, 64, element, {element}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    object = env.Alloc(96);
    g.Write<u32>(object + 8, vtable);
    g.Write<u32>(object + 56, vtable);
    // The row's word is written after the vtables so that it wins if the offsets meet. The value 1
    // stands for the object's own address with bit 0 set, which can't be put in the table because
    // the object is allocated later.
    g.Write<u32>(object + c.at, c.word == 1 ? object | 1 : c.word);
    entered.clear();
    env.Call(c.visit, object, 0u, 0x4000u, 0u, 0u, 0u);
    std::vector<u32> expected = {object + 8};
    // Values below 96, the size of the object, are offsets into it; larger ones are addresses of
    // separate objects. The RefParam at +8 is expected first in every row.
    for (const u32 e : c.extra) expected.push_back(e < 96 ? object + e : e);
    EXPECT_EQ(entered, expected);
  }
}

TEST_F(ParameterNodesTest, CopiesTakeEveryMemberByItsKind) {
  constexpr u32 kOwned = AddressOf(guest::objects::routine::OwnedPtrAssign);
  constexpr u32 kRef = AddressOf(guest::script::routine::ElementRefAssign);
  constexpr u32 kPair = AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA);
  constexpr u32 kMemCopy = AddressOf(guest::console::routine::CopyMemory);
  for (const u32 at : {kOwned, kRef, kPair}) Track(at, 2);
  Track(kMemCopy, 3);
  // In calls, a second number is a byte count. Class590 copies 40 bytes from +52, up to +91, which
  // takes in the name buffer and both 16-bit words behind it in one go.
  const struct {
    const char* name;
    u32 copy;
    std::vector<std::pair<u32, std::vector<u32>>> calls;  // routine, offsets (and the byte count)
    std::vector<u32> words;                                // copied words
    std::vector<u32> bytes;                                // copied bytes
  } cases[] = {
      {"Class271 and Class519", kClass271Copy, {{kOwned, {16}}, {kRef, {28}}, {kRef, {52}}}, {20, 24, 76}, {}},
      {"Class228", kClass228Copy, {{kOwned, {16}}, {kRef, {28}}, {kPair, {56}}}, {20, 24}, {52}},
      {"Class164 and Class227", kClass227Copy, {{kOwned, {16}}, {kRef, {28}}, {kOwned, {64}}}, {20, 24, 52, 56, 60}, {}},
      {"Class590", kClass590Copy, {{kOwned, {16}}, {kRef, {28}}, {kMemCopy, {52, 40}}}, {20, 24}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(96), s = env.Alloc(96);
    for (u32 i = 0; i < 96; ++i) {
      // Destination and source bytes differ by 0x70 at every offset, and neither sequence wraps
      // within 96 bytes. Equal values after the call can therefore only come from a copy.
      g.Write<u8>(o + i, static_cast<u8>(0x10 + i));
      g.Write<u8>(s + i, static_cast<u8>(0x80 + i));
    }
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.copy, o, s), o);
    std::vector<std::string> expected;
    for (const auto& [routine, args] : c.calls) {
      expected.push_back(args.size() == 2 ? Line(routine, {o + args[0], s + args[0], args[1]})
                                          : Line(routine, {o + args[0], s + args[0]}));
    }
    EXPECT_EQ(journal, expected);
    for (const u32 at : c.words) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at;
    for (const u32 at : c.bytes) EXPECT_EQ(g.Read<u8>(o + at), g.Read<u8>(s + at)) << "+" << at;
    // The vtables at +0 and +8, the owner at +4 and the back pointer at +12 belong to the
    // destination. Taking them from the source would leave the RefParam pointing at another node.
    for (const u32 at : {0u, 4u, 8u, 12u}) EXPECT_NE(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at << " stays";
  }
}

TEST_F(ParameterNodesTest, DestructorsOfFreshNodesFreeNothingAndDeleteFreesTheNodeOnBitZero) {
  constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  Track(kFree, 1);
  // Some classes share a delete routine: Class272 with Class210, and Class164 with Class227. Both
  // constructors of a pair are run through it, so a change made for one class is checked against
  // the other.
  const struct {
    const char* name;
    u32 construct, destroy;
    std::vector<u32> root_words;  // vtable words that end as the root vtable
  } cases[] = {
      {"Class272", AddressOf(routine::Class272Construct), kClass272Delete, {0, 52}},
      {"Class210", AddressOf(routine::Class210Construct), kClass272Delete, {0, 52}},
      {"Class137", AddressOf(routine::Class137Construct), kClass137Delete, {0}},
      {"Class228", AddressOf(routine::Class228Construct), kClass228Delete, {0, 56}},
      {"Class164", AddressOf(routine::Class164Construct), kClass227Delete, {0}},
      {"Class227", AddressOf(routine::Class227Construct), kClass227Delete, {0}},
  };
  for (const auto& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (flags ? ", freed" : ", kept"));
      const u32 o = env.Alloc(96);
      env.Call(c.construct, o, 0x4F000000u);
      // Cleared after construction, so the journal holds just the calls made by the delete
      // routine. Bit 0 of the flags asks for the node itself to be freed; with 0 the journal must
      // stay empty, and the address is returned in both cases.
      journal.clear();
      EXPECT_EQ(env.Call<u32>(c.destroy, o, flags), o);
      EXPECT_EQ(journal, flags ? std::vector<std::string>{Line(kFree, {o})} : std::vector<std::string>{})
          << "the tagged defaults own nothing";
      for (const u32 at : c.root_words) EXPECT_EQ(g.Read<u32>(o + at), ct::kRootVtable) << "+" << at;
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ParameterNodesTest, DescribesAppendTheirTitleTexts) {
  // Each title text gets its own short marker, so the result shows which text was used and in
  // which order. "<228%%>" must come out with a single percent sign, which proves that it goes
  // through the formatter and is not appended as it stands.
  env.PutTitleText(ct::kLanguageUnknownText, "U");
  env.PutTitleText(ct::kNoObjectText, "none");
  env.PutTitleText(ct::kStaleHandleText, "stale");
  env.PutTitleText(ct::kUnnamedObjectText, "unnamed");
  env.PutTitleText(st::kNodeCodeFormat, "<node %s>");
  env.PutTitleText(nt::kClass213Format, "<213 %s>");
  env.PutTitleText(nt::kClass211Format, "<211 %s>");
  env.PutTitleText(nt::kParamWithTextText, "<with text>");
  env.PutTitleText(nt::kClass415Text, "<415>");
  env.PutTitleText(nt::kClass590Format, "<590 %s>");
  env.PutTitleText(nt::kClass228Format, "<228%%>");
  env.PutTitleText(st::kInfixText, "|");
  env.PutTitleText(st::kCloseEmptyText, ")");
  env.PutTitleText(nt::kWordTripleFormat, "<w %s>");
  env.PutTitleText(st::kVariantValueFormat, "<164 %s>");
  env.PutTitleText(nt::kClass227Format, "<227 %s>");
  env.PutTitleText(st::kOpenText, "(");
  env.PutTitleText(st::kCloseText, "]");
  env.PutTitleText(st::kPlaceholderText, "?");
  // These vtables answer a describe call with one letter: P for the record at +8, Q for the pair
  // record, and E for the element, which is called through slot 25 instead of 14.
  const u32 param = TextVtable(14, "P");
  const u32 pair = TextVtable(14, "Q");
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, TextVtable(25, "E"));
  // A named object behind handle 0x00030009, an unnamed one behind
  // 0x0004000A, and 0x0003000A, whose entry now holds the unnamed one.
  const u32 named = env.Alloc(96), renamed = env.Alloc(96);
  // The name's text is at +8 and its 16-bit length at +44. The other object gets length 0, which
  // is what makes it unnamed.
  Put(named + 8, "lamp");
  g.Write<u16>(named + 44, 4);
  g.Write<u32>(named + members::kObjectHandleOffset, 0x00030009);
  g.Write<u32>(renamed + members::kObjectHandleOffset, 0x0004000A);
  g.Write<u16>(renamed + 44, 0);
  g.Write<u32>(ct::kHandleTable + 4 * 9, named);
  g.Write<u32>(ct::kHandleTable + 4 * 10, renamed);
  // Neighbouring fields are set to the tempting value to show which one decides. Class164 prints
  // its element when +56 is 4, and not when +56 is 3 although +60 is 4. Class227 looks at +60 and
  // leaves the element out when that is 4. An element word that is zero or has bit 0 set prints
  // the placeholder.
  const struct {
    const char* name;
    u32 describe;
    std::vector<std::pair<u32, u32>> words;  // offset, word (1: the node's own address | 1, 2: the element)
    std::string expected;
  } cases[] = {
      {"WordRefNode", kWordRefDescribe, {}, "Q<node U>"},
      {"Class213, no handle", kClass213Describe, {{52, 0}}, "P<213 none>"},
      {"Class213, stale handle", kClass213Describe, {{52, 0x0003000A}}, "P<213 stale>"},
      {"Class211, named", kClass211Describe, {{52, 0x00030009}}, "P<211 lamp>"},
      {"Class211, unnamed", kClass211Describe, {{52, 0x0004000A}}, "P<211 unnamed>"},
      {"DescribeParamWithText", kParamWithText, {}, "P<with text>"},
      {"Class415", kClass415Describe, {}, "P<415>"},
      {"Class590", kClass590Describe, {}, "P<590 50%>"},
      {"Class228, not shown", kClass228Describe, {{52, 0}}, "P<228%>)"},
      {"Class228, shown", kClass228Describe, {{52, 0x01000000}}, "P<228%>Q|)"},
      {"Class164, +56 = 4, empty element", kClass164Describe, {{56, 4}, {64, 1}}, "P<w U><164 U>(?]"},
      {"Class164, +56 = 4, element", kClass164Describe, {{56, 4}, {64, 2}}, "P<w U><164 U>(E]"},
      {"Class164, +56 = 3", kClass164Describe, {{56, 3}, {60, 4}, {64, 2}}, "P<w U><164 U>"},
      {"Class227, +60 = 3", kClass227Describe, {{60, 3}, {56, 4}, {64, 0}}, "P<w U><227 U>(?]"},
      {"Class227, +60 = 4", kClass227Describe, {{60, 4}, {64, 2}}, "P<w U><227 U>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(96);
    g.Write<u32>(o + 8, param);
    g.Write<u32>(o + 12, pair);
    g.Write<u32>(o + 56, pair);
    // "50%" and its terminator fill +52 to +55 exactly, so the vtable at +56 survives; a longer
    // text would overwrite it. The percent sign shows that the Class590 name is passed as an
    // argument and never used as a format. The row's words come last and may replace both.
    Put(o + 52, "50%");
    for (const auto& [at, word] : c.words) g.Write<u32>(o + at, word == 1 ? o | 1 : word == 2 ? element : word);
    const u32 b = env.Alloc(256);
    // The describes append to the text already there, so the buffer must hold an empty string
    // before the call.
    Put(b, "");
    env.Call(c.describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
