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
#include "guest/kit/testing/guest_test.h"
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

// A node whose handle member is visited through the frame's row.
GUEST_MEMBER_TABLE(kHandleProbe, {.size = 16, .vtable = 0, .head = kNodeHead, .members = {{NodeHandle(8), NodeWord(12)}}});
GUEST_MEMBER_VISIT(0x823F7008, kHandleProbe, {});

class NodeFramesTest : public guest::testing::GuestTest {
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

TEST_F(NodeFramesTest, Class341DescribesItsElementReferenceWithTheElementOrThePlaceholder) {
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
    EXPECT_EQ(Text(text), owned ? "x: = lamp" : "x:?");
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

}  // namespace
}  // namespace corvale::guest::script::nodes
