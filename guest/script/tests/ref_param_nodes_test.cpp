// The RefParam-holding script nodes: construction, loads over written
// chunks, visits through the handle member, copies, deleting destructors and
// describe texts with the title texts set to test strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {


// Guest addresses of the routines under test, which the tests call by address. The RefParam lies
// at +8 in Class456 and in the RefParam node but at +12 in Class709, whose own word comes before
// it.
constexpr u32 kClass456Construct = 0x821FC8F0, kClass456Load = 0x821FCA20, kClass456Visit = 0x821FCB08;
constexpr u32 kClass456Describe = 0x821FCC30, kClass456Assign = 0x821FCCC0;
constexpr u32 kClass709Describe = 0x821FD1E8, kClass709Sized = 0x821FD318, kClass709Load = 0x821FD3A0;
constexpr u32 kClass709Visit = 0x821FD470, kClass709Assign = 0x821FD648, kClass709Delete = 0x821FD698;
constexpr u32 kRefParamNodeDescribe = 0x821FFC38, kVisitSingleMember = 0x821FFC90, kRefParamNodeDelete = 0x821FFDE0;
constexpr u32 kRefParamNodeDescribeAlt = 0x821FFE40, kRefParamNodeLoad = 0x821FFF00, kClass436Describe = 0x821FC818;

class RefParamNodesTest : public NodeTextTest {
 protected:
  // Describes append, so the buffer starts as an empty string.
  u32 Buffer() {
    const u32 b = env.Alloc(1024);
    g.Write<u8>(b, 0);
    return b;
  }
  // An object the handle table names by `handle` (the handle word stored
  // in the object only when `live`).
  u32 HandleObject(u32 handle, u32 vtable, bool live = true) {
    // The low half of a handle is the table index and the full word must match the one stored in
    // the object. For 0x00030013 the entry is 0x13; a stale object stores 0x00040013 there, so the
    // entry is found but the handle no longer names it.
    const u32 object = env.Alloc(80);
    g.Write<u32>(object, vtable);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    g.Write<u32>(object + members::kObjectHandleOffset, live ? handle : handle + 0x10000);
    return object;
  }
};

TEST_F(RefParamNodesTest, Class456IsBuiltWithAnEmptyRefParamAndElementRef) {
  // The fill shows any word the constructor leaves unwritten, including those that must come out
  // as zero.
  const u32 o = env.Alloc(80);
  for (u32 i = 0; i < 80; i += 4) g.Write<u32>(o + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(kClass456Construct, o, 0x4F000020u), o);
  std::vector<u32> words;
  for (u32 i = 0; i < 76; i += 4) words.push_back(g.Read<u32>(o + i));
  // Each record is a vtable, its owner and further on a key that is the owner's address with the
  // low bit set, which marks that nothing is owned. The RefParam at +8 belongs to the object and
  // contains an ElementRef at +28 that belongs to the RefParam; the second ElementRef, at +52,
  // belongs to the object. The low byte of the word at +20 is taken from the result itself and so
  // is not checked.
  EXPECT_EQ(words, (std::vector<u32>{guest::script::title::kClass456Vtable, 0x4F000020, guest::script::title::kRefSlotVtable, o, (o + 8) | 1,
                                     0x01000000 | (words[5] & 0xFF), 0, guest::script::title::kElementRefVtable, o + 8, 0, 0,
                                     0, (o + 8) | 1, guest::script::title::kElementRefVtable, o, 0, 0, 0, o | 1}));
  EXPECT_EQ(g.Read<u8>(o + 22), 0);
  EXPECT_EQ(g.Read<u8>(o + 76), 0);
}

TEST_F(RefParamNodesTest, LoadsTakeTheirVersionAndReadMembersInArchiveOrder) {
  core::testing::ArchiveFiles files(env, "script-ref-param-nodes");
  ASSERT_TRUE(files.ready());
  constexpr u32 kNodeBase = AddressOf(guest::render::routine::LoadVersion1Chunk);
  constexpr u32 kNodeBBase = AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase);
  constexpr u32 kObjectRecord = AddressOf(guest::core::routine::ReadObjectInOwnerHeap);
  // The last argument is the answer the tracked routine gives. Both parent loads succeed, so a
  // refusal in these cases comes from the version.
  Track(kNodeBase, 3, 1);
  Track(kNodeBBase, 3, 1);
  Track(kObjectRecord, 2);
  const u32 record_vtable = env.Alloc(4 * 16);
  g.Write<u32>(record_vtable + 4 * members::kSlotLoad, Track(0x823FA100, 3).address());
  const struct Case {
    const char* name;
    u32 load, base, version, result;
    std::vector<u32> records;  // offsets of the records whose slot 5 is asked
    u32 word_at;               // a four-byte word read there (0: none)
    u32 bool_at;               // a bool read there (0: none)
    u32 object_at;             // an object record read there (0: none)
  } cases[] = {
      {"Class456 v2", kClass456Load, kNodeBase, 2, 1, {8, 52}, 0, 76, 0},
      {"Class456 v1", kClass456Load, kNodeBase, 1, 0, {}, 0, 0, 0},
      {"Class456 v3", kClass456Load, kNodeBase, 3, 0, {}, 0, 0, 0},
      {"Class709 v1", kClass709Load, kNodeBase, 1, 1, {12}, 8, 0, 56},
      {"Class709 v2", kClass709Load, kNodeBase, 2, 0, {}, 0, 0, 0},
      {"RefParamNode v2", kRefParamNodeLoad, kNodeBBase, 2, 1, {8}, 0, 0, 0},
      {"RefParamNode v1", kRefParamNodeLoad, kNodeBBase, 1, 0, {}, 0, 0, 0},
  };
  // One archive, a chunk per case; each load starts at its chunk.
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts;
  for (const Case& c : cases) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    const size_t end = w.Begin(c.version);
    if (c.word_at != 0) w.Word(0x00C0FFEE);
    // The first byte is 5, not 1, to show that the bool is normalised: the field must read 1. The
    // three bytes after it stay unread in the chunk.
    if (c.bool_at != 0) w.Word(0x05000000);  // one byte, then padding
    w.End(end);
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    const u32 o = env.Alloc(80), heap = env.Alloc(64);
    // Covers the record offsets of all the classes: +8 and +52 for Class456, +12 for Class709, +8
    // for the RefParam node. In Class709 the word read from the chunk replaces the one at +8.
    for (const u32 at : {8u, 12u, 52u}) g.Write<u32>(o + at, record_vtable);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.load, o, stream, heap) & 0xFF, c.result);
    // Refused: neither the parent level nor a member is asked. The records'
    // heaps come from the heap lookup: their lines are compared up to it.
    ASSERT_EQ(journal.size(), c.result == 0 ? 0u : 1 + c.records.size() + (c.object_at != 0 ? 1 : 0));
    if (c.result == 0) continue;
    EXPECT_EQ(journal[0], Line(c.base, {o, stream, heap}));
    for (size_t i = 0; i < c.records.size(); ++i) {
      // Two arguments make 26 characters: eight digits of address, then twice a separator and
      // eight digits. The cut drops the third argument, the heap, which the test does not know
      // beforehand.
      EXPECT_EQ(journal[1 + i].substr(0, 26), Line(0x823FA100, {o + c.records[i], stream}));
    }
    if (c.object_at != 0) {
      // The object record comes after the other members, hence the last line. Seventeen characters
      // keep the routine and its first argument, the field's address.
      EXPECT_EQ(journal.back().substr(0, 17), Line(kObjectRecord, {o + c.object_at}));
    }
    if (c.word_at != 0) {
      EXPECT_EQ(g.Read<u32>(o + c.word_at), 0x00C0FFEEu);
    }
    if (c.bool_at != 0) {
      EXPECT_EQ(g.Read<u8>(o + c.bool_at), 1);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// The word at +8 goes to the hook by value, but the handle at +56 goes by the field's address,
// with the reader as second argument. Six lines in all: open, parent level, word, RefParam,
// handle, close.
TEST_F(RefParamNodesTest, Class709PassesItsWordRefParamAndHandleTarget) {
  constexpr u32 kBeginSized = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  constexpr u32 kSizedBase = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  constexpr u32 kHandlePass = AddressOf(guest::core::routine::SerializeHandleTarget);
  Track(kBeginSized, 3);
  Track(AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
  for (const u32 at : {kSizedBase, kHook, kHandlePass}) Track(at, 2);
  const u32 record_vtable = env.Alloc(4 * 16);
  g.Write<u32>(record_vtable + 4 * members::kSlotLoadSized, Track(0x823FA104, 2).address());
  const u32 o = env.Alloc(60);
  g.Write<u32>(o + 8, 2);
  g.Write<u32>(o + 12, record_vtable);
  env.Call(kClass709Sized, o, 0x51u);
  ASSERT_EQ(journal.size(), 6u);
  // The reader's address is chosen by the routine, so it is taken from the first line and then
  // required in the later ones.
  const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBeginSized, {reader, 0x51, 1}), Line(kSizedBase, {o, 0x51}),
                                               Line(kHook, {reader, 2}), Line(0x823FA104, {o + 12, 0x51}),
                                               Line(kHandlePass, {o + 56, reader}),
                                               Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {reader})}));
}

TEST_F(RefParamNodesTest, Class709VisitsItsRefParamThenALiveHandleOnly) {
  const u32 visit_vtable = env.Alloc(4 * 16);
  // One vtable serves the RefParam and the handle's target; the first argument in the journal
  // tells the two apart.
  g.Write<u32>(visit_vtable + 4 * members::kSlotVisitMembers, Track(0x823FA108, 4).address());
  const u32 callback = Track(0x823FA10C, 3).address();
  // Every target here is a SharedBase (the cast answers the object).
  F(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  // A live target is either entered or reported, not both: with category 0 its own visit runs, but
  // when its category shares a bit with the mask 0x00100000 the callback gets it and its members
  // are not visited. A zero or stale handle gives neither line.
  const struct {
    const char* name;
    u32 handle;
    bool live;
    u32 category;  // the target's category word
    bool entered, reported;
  } cases[] = {
      {"live", 0x00030011, true, 0, true, false},
      {"live, category in the mask", 0x00030012, true, 0x00100000, false, true},
      {"zero", 0, false, 0, false, false},
      {"stale", 0x00030013, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(60);
    g.Write<u32>(o + 12, visit_vtable);
    u32 target = 0;
    if (c.handle != 0) {
      // A zero handle gets no object, since that would fill entry 0 of the handle table.
      target = HandleObject(c.handle, visit_vtable, c.live);
      g.Write<u32>(target + members::kObjectFlagsOffset, c.category);
    }
    g.Write<u32>(o + 56, c.handle);
    journal.clear();
    env.Call(kClass709Visit, o, 0x00100000u, 0x77u, callback, 0x55u, 0u);
    // These two lines come in every case, whatever the handle: the callback is told of the node
    // with its parent 0x77, then the RefParam is visited with the node as parent.
    std::vector<std::string> expected{Line(0x823FA10C, {0x77, o, 0x55}), Line(0x823FA108, {o + 12, 0x00100000, o, callback})};
    if (c.entered) expected.push_back(Line(0x823FA108, {target, 0x00100000, o, callback}));
    if (c.reported) expected.push_back(Line(0x823FA10C, {o, target, 0x55}));
    EXPECT_EQ(journal, expected);
  }
  // The visits count their nesting in shared state. It must be back at zero, or later visits would
  // start too deep.
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  // The RefParam node visits its one member.
  const u32 node = env.Alloc(52);
  g.Write<u32>(node + 8, visit_vtable);
  journal.clear();
  // With a null callback nothing is reported, and the visit of the member is all that remains. The
  // member gets the node as its parent, not the 0x78 the node was given.
  env.Call(kVisitSingleMember, node, 0u, 0x78u, 0u, 0u, 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x823FA108, {node + 8, 0, node, 0})}));
  // Class456: the RefParam, then the ElementRef.
  const u32 n456 = env.Alloc(80);
  g.Write<u32>(n456 + 8, visit_vtable);
  g.Write<u32>(n456 + 52, visit_vtable);
  journal.clear();
  env.Call(kClass456Visit, n456, 0u, 0x79u, 0u, 0u, 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x823FA108, {n456 + 8, 0, n456, 0}), Line(0x823FA108, {n456 + 52, 0, n456, 0})}));
}

TEST_F(RefParamNodesTest, CopiesTakeTheRecordsByTheirAssignmentsAndDeletesReleaseTheRefParam) {
  constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
  constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
  constexpr u32 kDestroyOwnedPair = AddressOf(guest::script::routine::DestroyOwnedPair);
  constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  Track(kElementRefAssign, 2);
  Track(kOwnedPtrAssign, 2);
  Track(kDestroyOwnedPair, 1);
  Track(kFree, 1);
  const u32 o = env.Alloc(80), s = env.Alloc(80);
  // Distinct bytes in the source, so a field copied from a wrong offset does not compare equal.
  for (u32 i = 0; i < 80; ++i) g.Write<u8>(s + i, static_cast<u8>(0x40 + i));
  EXPECT_EQ(env.Call<u32>(kClass456Assign, o, s), o);
  // The RefParam is copied in parts, its owned pointer 8 bytes in and its ElementRef 20 bytes in:
  // +16 and +28 for a RefParam at +8. The ElementRef at +52 follows, and the flag byte at +76 is
  // copied plainly.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kOwnedPtrAssign, {o + 16, s + 16}), Line(kElementRefAssign, {o + 28, s + 28}),
                                               Line(kElementRefAssign, {o + 52, s + 52})}));
  EXPECT_EQ(g.Read<u8>(o + 76), g.Read<u8>(s + 76));
  journal.clear();
  const u32 d = env.Alloc(60);
  EXPECT_EQ(env.Call<u32>(kClass709Assign, d, s), d);
  // The same parts of a RefParam that starts at +12, hence +20 and +32. The word at +8 and the
  // handle at +56 are copied as they stand.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kOwnedPtrAssign, {d + 20, s + 20}), Line(kElementRefAssign, {d + 32, s + 32})}));
  for (const u32 at : {8u, 24u, 28u, 56u}) EXPECT_EQ(g.Read<u32>(d + at), g.Read<u32>(s + at)) << "+" << at;
  // The low bit of the flags asks for the free: 0 leaves the memory, 1 frees it, and 3 frees it as
  // well although another bit is set.
  const struct {
    u32 routine, ref_param, flags;
    bool freed;
  } deletes[] = {{kClass709Delete, 12, 0, false}, {kClass709Delete, 12, 1, true}, {kRefParamNodeDelete, 8, 3, true}};
  for (const auto& c : deletes) {
    const u32 x = env.Alloc(60);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, x, c.flags), x);
    std::vector<std::string> expected{Line(kDestroyOwnedPair, {x + c.ref_param})};
    if (c.freed) expected.push_back(Line(kFree, {x}));
    EXPECT_EQ(journal, expected);
    // The object ends with the root's vtable, so a call through it after the delete no longer
    // reaches the derived class.
    EXPECT_EQ(g.Read<u32>(x), guest::core::title::kRootVtable);
  }
}

TEST_F(RefParamNodesTest, DescribesAppendTheirTitleTexts) {
  // Short, distinct texts let an expected string be read back piece by piece: "P[U:door]" is the
  // RefParam's P, then the two-part format filled with the unknown text and the object's name.
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "U");
  env.PutTitleText(guest::core::title::kNoObjectText, "none");
  env.PutTitleText(guest::script::ops::title::kClass478Format, "[%s:%s]");
  env.PutTitleText(guest::script::title::kClass709ParameterFormat, "<%s>");
  env.PutTitleText(guest::script::title::kRefParamNodeFormat, "{%s}");
  env.PutTitleText(guest::script::title::kRefParamNodeAltFormat, "alt");
  env.PutTitleText(guest::script::title::kClass456ShownText, " on ");
  env.PutTitleText(guest::script::title::kClass456HiddenText, " off ");
  env.PutTitleText(guest::core::title::kPathIndexStop, ".");
  env.PutTitleText(guest::script::title::kClass436Label, "L(");
  env.PutTitleText(guest::script::ops::title::kKindThreeText, "|%s");
  env.PutTitleText(guest::script::title::kChildSeparator, "/");
  env.PutTitleText(guest::script::title::kCloseText, ")");
  env.PutTitleText(guest::script::title::kPlaceholderText, "?");
  // The ElementRef's describe is its own routine's.
  F(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([this](PPCContext& c, u8*) {
    // Appends at the end of the text already in the buffer, as the describes do, so that the E
    // shows its place among the other parts.
    Put(c.r4.u32 + static_cast<u32>(Text(c.r4.u32).size()), "E");
  });
  // The two texts sit in different vtable slots, 14 for the RefParam's and 7 for the named
  // object's. A describe that asked the wrong slot would not yield them.
  const u32 ref_param = TextVtable(14, "P");
  const u32 name = TextVtable(7, "door");

  // Class709 by mode: the handle's object (live, stale, zero), the parameter
  // form, and a mode that appends nothing.
  const struct {
    u32 mode, handle;
    bool live;
    std::string expected;
  } modes[] = {{0, 0x00040021, true, "P[U:door]"}, {1, 0x00040022, false, "P[U:none]"}, {1, 0, false, "P[U:none]"},
               {2, 0x00040023, true, "P<U>"},      {5, 0x00040024, true, ""}};
  for (const auto& m : modes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.mode << " handle " << m.handle);
    const u32 o = env.Alloc(60);
    g.Write<u32>(o + 8, m.mode);
    g.Write<u32>(o + 12, ref_param);
    if (m.handle != 0) HandleObject(m.handle, name, m.live);
    g.Write<u32>(o + 56, m.handle);
    const u32 b = Buffer();
    env.Call(kClass709Describe, o, b);
    EXPECT_EQ(Text(b), m.expected);
  }
  // A 300-character object text is cut to the 255 of the local text.
  {
    const u32 o = env.Alloc(60);
    // The mode word at +8 is not set here; the expected text is the form that modes 0 and 1 give.
    g.Write<u32>(o + 12, ref_param);
    HandleObject(0x00040025, TextVtable(7, std::string(300, 'n')));
    g.Write<u32>(o + 56, 0x00040025);
    // The cut text still needs 260 characters and its end: "P[U:" is 4, the name 255, the bracket
    // 1.
    const u32 b = env.Alloc(1024);
    g.Write<u8>(b, 0);
    env.Call(kClass709Describe, o, b);
    EXPECT_EQ(Text(b), "P[U:" + std::string(255, 'n') + "]");
  }
  // Class456 by its flag.
  for (const bool flag : {false, true}) {
    const u32 o = env.Alloc(80);
    g.Write<u32>(o + 8, ref_param);
    g.Write<u8>(o + 76, flag ? 1 : 0);
    const u32 b = Buffer();
    env.Call(kClass456Describe, o, b);
    // The flag changes just the middle text. The RefParam comes before it, the ElementRef and the
    // stop after it.
    EXPECT_EQ(Text(b), flag ? "P on E." : "P off E.");
  }
  // The RefParam node's two describes.
  {
    const u32 o = env.Alloc(52);
    g.Write<u32>(o + 8, ref_param);
    u32 b = Buffer();
    env.Call(kRefParamNodeDescribe, o, b);
    EXPECT_EQ(Text(b), "P{U}");
    // A fresh buffer, as the second describe would otherwise append to the first one's text.
    b = Buffer();
    env.Call(kRefParamNodeDescribeAlt, o, b);
    EXPECT_EQ(Text(b), "Palt");
  }
  // Class436: the ElementRef only for mode 0; the placeholder for no element.
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, TextVtable(25, "lamp"));
  // "L(lamp|U/E)" is the label, the element's text, the kind with the unknown text, the separator
  // with the ElementRef, and the closing. Mode 1 drops the separator together with the ElementRef,
  // and the closing stays.
  const struct {
    u32 mode;
    bool owned;
    std::string expected;
  } c436[] = {{0, true, "L(lamp|U/E)"}, {1, true, "L(lamp|U)"}, {0, false, "L(?|U/E)"}};
  for (const auto& c : c436) {
    const u32 o = env.Alloc(40);
    g.Write<u32>(o + 8, c.mode);
    // A key with the low bit set is the object's own address and not an element, so the describe
    // must not call through it and gives the placeholder.
    g.Write<u32>(o + 12, c.owned ? element : (o | 1));
    const u32 b = Buffer();
    env.Call(kClass436Describe, o, b);
    EXPECT_EQ(Text(b), c.expected);
  }
  // Checked once at the end, this covers all the describes above: none of them may have run into a
  // trap.
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::nodes
