// The script node frames: the versioned chunk over either parent level
// (version window edges, refused and damaged chunks), the named-element text
// with its bounded locals, the element reference text of Class341, and a
// node visit through a handle that names the node itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/console/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

// A probe node loaded through the frame: a word at +8 read from its chunk.
template <NodeParent P, u32 First, u32 Last>
u32 ProbeLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, NodeLoadFrame(P, Last, First, Last), heap);
  if (load.accepted()) load.U32(8);
  return load.Close();
}
GUEST_FUNCTION(0x823F7000, (ProbeLoad<NodeParent::kScriptNode, 2, 3>));
GUEST_FUNCTION(0x823F7004, (ProbeLoad<NodeParent::kScriptNodeB, 2, 3>));

// A node of every member kind of the parameter-bearing nodes.
using members::Sized;
GUEST_MEMBER_TABLE(kParamNode, {.size = 208, .vtable = 0x823F7100, .head = kNodeHead, .members = {{
    NodeRefParam(8), NodeRefSlot(52), NodeObjectName(72), NodeElementRef(112), NodeElement(136), NodeHandle(140),
    NodeWord(144), NodeByte(148), NodeRefHolder(152)}}});
GUEST_MEMBER_CREATOR(0x823F7010, kParamNode);
GUEST_MEMBER_ASSIGN(0x823F7014, kParamNode, {});
GUEST_MEMBER_DESTRUCTOR(0x823F7018, kParamNode, {});
GUEST_MEMBER_SIZED_PASS(0x823F701C, kParamNode,
                        {.version = 2, .base = NodeSizedBase(NodeParent::kScriptNodeB),
                         .steps = {{{8, Sized::kRecord}, {52, Sized::kRecord}, {72, Sized::kNameTrace}, {112, Sized::kRecord},
                                    {136, Sized::kMember}, {140, Sized::kHandleTarget}, {144, Sized::kTrace},
                                    {152, Sized::kRecord}}}});
GUEST_MEMBER_VISIT(0x823F7020, kParamNode, {});

// A node whose handle member is visited through the frame's row.
GUEST_MEMBER_TABLE(kHandleProbe, {.size = 16, .vtable = 0, .head = kNodeHead, .members = {{NodeHandle(8), NodeWord(12)}}});
GUEST_MEMBER_VISIT(0x823F7008, kHandleProbe, {});

class NodeFramesTest : public guest::testing::ClassRowTest {
 protected:
  using FakeFunction = guest::testing::FakeFunction;
  u32 Tell(u32 stream) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(stream)); }
  std::string Text(u32 at) {
    std::string out;
    for (u32 i = 0; g.Read<u8>(at + i) != 0; ++i) out.push_back(static_cast<char>(g.Read<u8>(at + i)));
    return out;
  }
  u32 Buffer(u32 size = 4096) {
    const u32 b = env.Alloc(size);
    g.Write<u8>(b, 0);
    return b;
  }
  // An element whose one-line text (slot 25) is `text`.
  u32 Element(const std::string& text) {
    const u32 vtable = env.Alloc(4 * 32), element = env.Alloc(16);
    FakeFunction& describe = env.AddFake("slot 25");
    describe.Does([this, text](PPCContext& c, u8*) {
      const u32 to = c.r4.u32 + static_cast<u32>(Text(c.r4.u32).size());
      for (size_t i = 0; i < text.size(); ++i) g.Write<u8>(to + static_cast<u32>(i), static_cast<u8>(text[i]));
      g.Write<u8>(to + static_cast<u32>(text.size()), 0);
    });
    g.Write<u32>(vtable + 4 * 25, describe.address());
    g.Write<u32>(element, vtable);
    return element;
  }
};

TEST_F(NodeFramesTest, AChunkIsTakenInsideItsWindowOverItsParentAndSteppedOverOutsideIt) {
  core::testing::ArchiveFiles files(env, "script-node-frames");
  ASSERT_TRUE(files.ready());
  struct Case {
    u32 version;
    u32 base_answer;
    u32 result;
    u32 word;  // the probe's +8 afterwards
  };
  // One below, each accepted, one above, and an accepted version whose
  // parent level refuses it; each chunk holds the word 0xA0 + version.
  const Case cases[] = {{1, 1, 0, 0}, {2, 1, 1, 0xA2}, {3, 1, 1, 0xA3}, {4, 1, 0, 0xA3}, {3, 0, 0, 0xA3}};
  core::testing::Writer w;
  w.Header();
  std::vector<u32> ends;
  for (const Case& c : cases) {
    const size_t end = w.Begin(c.version);
    w.Word(0xA0 + c.version);
    w.Word(0x0DD);  // not read: passed by the step to the chunk's end
    w.End(end);
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const size_t damaged = w.Begin(9);
  w.Word(0xA9);
  w.End(damaged);
  w.PutAt(damaged, 4);  // the end word points back before the chunk
  const u32 size = static_cast<u32>(w.bytes.size());

  const struct {
    u32 load;
    u32 base;
    const char* parent;
  } parents[] = {{0x823F7000, AddressOf(guest::render::routine::LoadVersion1Chunk), "script node"},
                 {0x823F7004, AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase), "script node B"}};
  for (const auto& p : parents) {
    SCOPED_TRACE(p.parent);
    FakeFunction& base = env.FakeAt(p.base, "base");
    const u32 stream = files.OpenArchive(w.bytes);
    ASSERT_NE(stream, 0u);
    const u32 object = env.Alloc(16), heap = env.Alloc(64);
    g.Write<u32>(object + 8, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(::testing::Message() << "version " << c.version << " base " << c.base_answer);
      base.Returns(c.base_answer);
      const size_t asked = base.calls().size();
      EXPECT_EQ(env.Call<u32>(p.load, object, stream, heap) & 0xFF, c.result);
      EXPECT_EQ(g.Read<u32>(object + 8), c.word);
      const bool in_window = c.version >= 2 && c.version <= 3;
      ASSERT_EQ(base.calls().size(), asked + (in_window ? 1 : 0)) << "the parent level loads only inside the window";
      if (in_window) {
        EXPECT_EQ(base.calls().back().r[0], object);
        EXPECT_EQ(base.calls().back().r[2], heap);
      }
      // A refused chunk is left at its end (a loaded one closes where its
      // members end; the next chunk is then sought by hand).
      if (c.result == 0) {
        EXPECT_EQ(Tell(stream), ends[i]);
      } else {
        env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), ends[i]);
      }
    }
    EXPECT_EQ(env.Call<u32>(p.load, object, stream, heap) & 0xFF, 0u);
    EXPECT_EQ(Tell(stream), size) << "a damaged end word ends the file, never moves the stream back";
    EXPECT_EQ(g.Read<u32>(object + 8), 0xA3u);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NodeFramesTest, ANodeLoadStepsOverARefusedChunkAndADamagedOneEndsTheFile) {
  core::testing::ArchiveFiles files(env, "script-node-chunk");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  size_t end = w.Begin(2);  // Class321 takes version 3 only
  w.Word(0x11);
  w.End(end);
  const u32 first_end = static_cast<u32>(w.bytes.size());
  end = w.Begin(4);
  w.Word(0x22);
  w.End(end);
  w.PutAt(end, 8);
  const u32 size = static_cast<u32>(w.bytes.size());
  FakeFunction& base = env.FakeAt(AddressOf(guest::render::routine::LoadVersion1Chunk), "base");
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  const u32 object = env.Alloc(16);
  g.Write<u32>(object + 8, object | 1);
  g.Write<u32>(object + 12, object | 1);
  EXPECT_EQ(Class321Load(g, object, stream, 0), 0u);
  EXPECT_EQ(Tell(stream), first_end);
  EXPECT_EQ(Class321Load(g, object, stream, 0), 0u);
  EXPECT_EQ(Tell(stream), size);
  EXPECT_TRUE(base.calls().empty());
  EXPECT_EQ(g.Read<u32>(object + 8), object | 1);
  EXPECT_EQ(g.Read<u32>(object + 12), object | 1);
}

TEST_F(NodeFramesTest, TheNamedElementTextFormatsNameAndElementIntoLocalsOf255Characters) {
  env.PutTitleText(guest::script::title::kFlagTextFormat, "%s%s");
  env.PutTitleText(guest::core::title::kPathSeparators, "/");
  env.PutTitleText(guest::core::title::kEmptyText, "");
  const std::string lit = "lit", long_text(300, 'e');
  const struct {
    const char* name;
    const std::string* element;  // none: no owned element
    std::string expected;
  } cases[] = {
      {"door", nullptr, "/door"},
      {"door", &lit, "/doorlit"},
      {"", nullptr, ""},  // an empty line takes no separator
      {"n", &long_text, "/" + ("n" + long_text).substr(0, 255)},  // both locals cut to 255
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 name = env.Alloc(40);
    for (u32 i = 0; i <= std::string(c.name).size(); ++i) g.Write<u8>(name + i, static_cast<u8>(c.name[i]));
    const u32 element = c.element != nullptr ? Element(*c.element) : (name | 1);
    const u32 text = Buffer();
    describe::AppendNamedElementText(g, text, name, element, guest::script::title::kFlagTextFormat);
    EXPECT_EQ(Text(text), c.expected);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NodeFramesTest, Class341DescribesItsElementReferenceWithAnOwnedElement) {
  env.PutTitleText(guest::core::title::kEmptyText, "");
  env.PutTitleText(guest::script::title::kElementRefSeparator, " = ");
  env.PutTitleText(guest::script::title::kPlaceholderText, "?");
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned ? "owned element" : "no element");
    const u32 node = env.Alloc(32);
    BuildEmptyElementRef(g, node + 8, node, guest::script::title::kElementRefVtable);
    if (owned) g.Write<u32>(node + 8 + 20, Element("lamp"));
    const u32 text = Buffer();
    const std::string before = "x:";
    for (u32 i = 0; i <= before.size(); ++i) g.Write<u8>(text + i, static_cast<u8>(before.c_str()[i]));
    env.Call(0x821FC598, node, text);
    EXPECT_EQ(Text(text), owned ? "x: = lamp" : "x:") << "an empty element word adds nothing";
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NodeFramesTest, AHandleNamingTheNodeItselfEndsAtTheNestingCap) {
  const u32 vtable = env.Alloc(4 * 16), node = env.Alloc(80);
  g.Write<u32>(vtable + 4 * members::kSlotVisitMembers, 0x823F7008);
  g.Write<u32>(node, vtable);
  const u32 handle = 0x00010007;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), node);
  g.Write<u32>(node + members::kObjectHandleOffset, handle);
  g.Write<u32>(node + 8, handle);
  FakeFunction& callback = env.AddFake("callback");
  env.Call(0x823F7008, node, 0x00100000u, 0u, callback.address(), 0x55u, 0u);
  // The node reports itself at every level it is entered, and the member
  // past the cap once more as an edge.
  EXPECT_EQ(callback.calls().size(), members::kVisitNestingCap + 2);
  EXPECT_EQ(callback.calls().back().r[0], node);
  EXPECT_EQ(callback.calls().back().r[1], node);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NodeFramesTest, TheNodeMemberKindsAreMadeCopiedReleasedPassedAndVisitedByTheirRules) {
  const u32 block = env.Alloc(208);
  for (u32 i = 0; i < 208; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  const u32 o = env.Call<u32>(0x823F7010, Heap(block), 0x4F000010u);
  ASSERT_EQ(o, block);
  // The reference slot is built in place; the name clears its first byte and
  // both halves only; the element word owns nothing.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 52), g.Read<u32>(o + 56), g.Read<u32>(o + 60),
                              g.Read<u32>(o + 64), g.Read<u32>(o + 68), g.Read<u32>(o + 72), g.Read<u32>(o + 76),
                              g.Read<u32>(o + 108), g.Read<u32>(o + 136)}),
            (std::vector<u32>{0x823F7100, 0x4F000010, guest::script::title::kOwnedRefKindVtable, o, (o + 52) | 1, 7, 0,
                              0x00EEEEEE, 0xEEEEEEEE, 0, o | 1}));

  constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
  constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
  constexpr u32 kCopyMemory = AddressOf(guest::console::routine::CopyMemory);
  constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
  constexpr u32 kOwnedPtrReset = AddressOf(guest::core::routine::OwnedPtrReset);
  constexpr u32 kDestroyOwnedPair = AddressOf(guest::script::routine::DestroyOwnedPair);
  constexpr u32 kHolderBody = AddressOf(guest::script::routine::RefHolderDestroyBody);
  for (const u32 at : {kElementRefAssign, kOwnedRefAssign, kOwnedPtrAssign}) Track(at, 2);
  Track(kCopyMemory, 3);
  for (const u32 at : {kOwnedPtrReset, kDestroyOwnedPair, kHolderBody}) Track(at, 1);

  // Copy, in layout order: the RefParam's head (the owned reference's
  // assignment) and ElementRef, the slot, the name by memory copy, the
  // ElementRef, the element; the holder's word and its RefParam (its vtable
  // and owner stay).
  const u32 source = env.Alloc(208);
  for (u32 i = 0; i < 208; ++i) g.Write<u8>(source + i, static_cast<u8>(0x40 + i));
  journal.clear();
  env.Call(0x823F7014, o, source);
  const u32 s = source;
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kOwnedRefAssign, {o + 8, s + 8}), Line(kElementRefAssign, {o + 28, s + 28}),
                                               Line(kOwnedRefAssign, {o + 52, s + 52}), Line(kCopyMemory, {o + 72, s + 72, 40}),
                                               Line(kElementRefAssign, {o + 112, s + 112}), Line(kOwnedPtrAssign, {o + 136, s + 136}),
                                               Line(kOwnedRefAssign, {o + 164, s + 164}), Line(kElementRefAssign, {o + 184, s + 184})}));
  for (const u32 at : {140u, 144u, 160u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at;
  EXPECT_EQ(g.Read<u8>(o + 148), g.Read<u8>(s + 148));
  EXPECT_NE(g.Read<u32>(o + 152), g.Read<u32>(s + 152)) << "the holder's vtable stays";

  // The sized pass: the records' own slot 4, the name's address to the trace
  // hook, the element's nested block, the handle's target pass, the word.
  const u32 record_vtable = env.Alloc(4 * 16);
  Track(0x823F7110, 2);
  g.Write<u32>(record_vtable + 4 * members::kSlotLoadSized, 0x823F7110);
  Track(0x823F7114, 6);
  g.Write<u32>(record_vtable + 4 * members::kSlotVisitMembers, 0x823F7114);
  for (const u32 at : {8u, 52u, 112u, 152u}) g.Write<u32>(o + at, record_vtable);
  constexpr u32 kBeginSized = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  constexpr u32 kEndSized = AddressOf(guest::core::routine::ChunkReaderEndSized);
  constexpr u32 kSizedBase = AddressOf(guest::render::routine::LoadSizedScriptNodeBase);
  constexpr u32 kNested = AddressOf(guest::script::routine::LoadSizedPolymorphicMember);
  constexpr u32 kHandlePass = AddressOf(guest::core::routine::SerializeHandleTarget);
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  Track(kBeginSized, 3);
  Track(kEndSized, 1);
  for (const u32 at : {kSizedBase, kNested, kHandlePass, kHook}) Track(at, 2);
  g.Write<u32>(o + 144, 0x1234);
  journal.clear();
  env.Call(0x823F701C, o, 0x51u);
  ASSERT_EQ(journal.size(), 11u);
  const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBeginSized, {reader, 0x51, 2}), Line(kSizedBase, {o, 0x51}),
                                               Line(0x823F7110, {o + 8, 0x51}), Line(0x823F7110, {o + 52, 0x51}),
                                               Line(kHook, {o + 72, reader}), Line(0x823F7110, {o + 112, 0x51}),
                                               Line(kNested, {o + 136, reader}), Line(kHandlePass, {o + 140, reader}),
                                               Line(kHook, {reader, 0x1234}), Line(0x823F7110, {o + 152, 0x51}),
                                               Line(kEndSized, {reader})}));

  // The visit: every record entered with the node as parent, the name never;
  // an element of a category in the mask reported, not entered; the handle's
  // object entered.
  const u32 element = env.Alloc(80), target = env.Alloc(80), callback = Track(0x823F7118, 3).address();
  g.Write<u32>(element, record_vtable);
  g.Write<u32>(element + members::kObjectFlagsOffset, 0x00100000);
  g.Write<u32>(target, record_vtable);
  g.Write<u32>(o + 136, element);
  const u32 handle = 0x00020009;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, target);
  g.Write<u32>(target + members::kObjectHandleOffset, handle);
  g.Write<u32>(o + 140, handle);
  Answer(AddressOf(guest::core::routine::SharedBaseDynamicCast), element);
  journal.clear();
  env.Call(0x823F7020, o, 0x00100000u, 0x77u, callback, 0x55u, 0x66u);
  auto entered = [&](u32 at) { return Line(0x823F7114, {at, 0x00100000, o, callback, 0x55, 0x66}); };
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x823F7118, {0x77, o, 0x55}), entered(o + 8), entered(o + 52),
                                               entered(o + 112), Line(0x823F7118, {o, element, 0x55}), entered(target),
                                               entered(o + 152)}));

  // Destruction, last member first: the holder's body, the element, the
  // slot's element and its root vtable, the RefParam's pair; the ElementRef,
  // the name and the plain members take no step.
  g.Write<u32>(o + 136, o | 1);
  journal.clear();
  env.Call(0x823F7018, o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kHolderBody, {o + 152}), Line(kOwnedPtrReset, {o + 136}),
                                               Line(kOwnedPtrReset, {o + 60}), Line(kDestroyOwnedPair, {o + 8})}));
  EXPECT_EQ(g.Read<u32>(o + 52), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(o + 112), record_vtable) << "an ElementRef's destruction is the node's own";
  EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::nodes
