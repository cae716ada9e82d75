// The node layouts with embedded records over recording records: each
// record's sized load, versioned load (which reads one word of its own, so
// the archive order shows) and describe note what they did. Archives come
// from the archive writer; title texts are set to test values.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/nodes/embedded_record_layouts.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

namespace title = ::corvale::guest::script::title;
namespace core_title = ::corvale::guest::core::title;
using testing::kLeafClassId;
using testing::Writer;

// Each fake table takes 26 words, 0x68 bytes, so spacing them 0x100 bytes apart keeps them from
// overlapping; a third table at 0x82007E00 in the formatted describer test follows the same
// spacing.
constexpr u32 kRecordVtable = 0x82007C00;
constexpr u32 kElementVtable = 0x82007D00;
// All four bytes are equal, so an untouched word reads as this value and an untouched single byte
// reads 0xAB, at whatever alignment a test looks.
constexpr u32 kFill = 0xABABABAB;

// The fakes log into `calls` and subtract `object` from the record address they receive. A load
// test therefore builds its node with Node() first, clears `calls`, then runs the load. The logged
// offsets do not depend on where the heap placed the node.
class EmbeddedRecordLayoutsTest : public testing::ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Notes the record and leaves the stream alone, so if the archive position moves during a
    // sized load, the node's own code moved it.
    auto& sized = env.AddFake("record sized").Does([this](PPCContext& ctx, u8*) {
      calls.push_back(fmt::format("sized {}", static_cast<u32>(ctx.r3.u64) - object));
    });
    // The logged word shows which archive word reached which record: "load 12 11" then "load 56
    // 33" means that the word 0x22 between them went elsewhere. The 1 left in r3 is the record's
    // success result.
    auto& load = env.AddFake("record load").Does([this](PPCContext& ctx, u8*) {
      const u32 record = static_cast<u32>(ctx.r3.u64);
      const u32 word = NextWord(static_cast<u32>(ctx.r4.u64));
      calls.push_back(fmt::format("load {} {:X}", record - object, word));
      EXPECT_EQ(static_cast<u32>(ctx.r5.u64), heap);
      ctx.r3.u64 = 1;
    });
    // Appends instead of overwriting, so the place of "R" in the finished text shows when the
    // record was described relative to the node's own texts.
    auto& describe = env.AddFake("record describe").Does([this](PPCContext& ctx, u8*) {
      Append(static_cast<u32>(ctx.r4.u64), "R");
    });
    // The id comes from the word at +8 that Element() writes, so an element made with id 7 prints
    // "E7".
    auto& line = env.AddFake("element line").Does([this](PPCContext& ctx, u8*) {
      Append(static_cast<u32>(ctx.r4.u64), fmt::format("E{}", g.Read<u32>(static_cast<u32>(ctx.r3.u64) + 8)));
    });
    // Slots without a fake hold 0. Slots 4, 5 and 14 lie at bytes 16, 20 and 56 of the record
    // table; the element's slot 25, at byte 100, is the highest one used and sets the length of
    // 26.
    std::vector<u32> record(26, 0), element(26, 0);
    record[4] = sized.address();
    record[5] = load.address();
    record[14] = describe.address();
    element[25] = line.address();
    for (u32 i = 0; i < 26; ++i) {
      env.PutTitle<u32>(kRecordVtable + 4 * i, record[i]);
      env.PutTitle<u32>(kElementVtable + 4 * i, element[i]);
    }
  }

  // Scans for the terminating zero before writing, so `to` must already hold a terminated text
  // with room behind it.
  void Append(u32 to, const std::string& s) {
    while (g.Read<u8>(to) != 0) ++to;
    // Runs one step past the last character so that the final write is the new terminator: "E7"
    // writes three bytes.
    for (size_t i = 0; i <= s.size(); ++i) g.Write<u8>(to + static_cast<u32>(i), i < s.size() ? s[i] : 0);
  }
  std::string Text(u32 at) {
    std::string s;
    for (u8 c; (c = g.Read<u8>(at)) != 0; ++at) s.push_back(static_cast<char>(c));
    return s;
  }
  // The zero goes in at once because Append and Text both scan until they meet one.
  u32 EmptyText() {
    const u32 t = env.Alloc(512);
    g.Write<u8>(t, 0);
    return t;
  }
  // A node of `size` bytes in the heap, filled with kFill, with recording
  // records at the given offsets and empty slots (own address, bit 0) at
  // the others listed.
  u32 Node(u32 size, const std::vector<u32>& records, const std::vector<u32>& slots = {}) {
    // Moves the base that the recording fakes subtract, so with two nodes alive only the newer one
    // yields meaningful offsets.
    object = world.Alloc(world.ArenaOf(heap), size);
    // The fill goes first because the tables and slots are written over it. It advances by whole
    // words, so `size` has to be a multiple of 4. A record receives just its table word, and the
    // rest of its storage stays filled.
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(object + i, kFill);
    for (const u32 r : records) g.Write<u32>(object + r, kRecordVtable);
    for (const u32 s : slots) g.Write<u32>(object + s, object | 1);
    return object;
  }
  // The word at +4 is left as allocated; the fakes use only the table and the id.
  u32 Element(u32 id) {
    const u32 e = env.Alloc(12);
    g.Write<u32>(e, kElementVtable);
    g.Write<u32>(e + 8, id);
    return e;
  }
  // The handle is the address of a word that holds the stream, so both helpers read through it
  // before calling.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }
  // One versioned chunk: the base levels (two for a ScriptNode child, three
  // for a ScriptNodeB child), then what `fields` writes.
  static Writer Chunk(u32 version, int levels, const std::function<void(Writer&)>& fields) {
    // The base levels are nested, not side by side: with `levels` 3, three empty version 1 chunks
    // open inside each other and close innermost first. Only the outer chunk carries the version
    // under test, and the fields follow inside it once the base levels are closed.
    Writer w;
    w.Header();
    const size_t e = w.Begin(version);
    std::vector<size_t> open;
    for (int i = 0; i < levels; ++i) open.push_back(w.Begin(1));
    for (auto it = open.rbegin(); it != open.rend(); ++it) w.End(*it);
    fields(w);
    w.End(e);
    return w;
  }
  // The class id precedes the leaf's chunk; the checks later find `value` at kLeafValue of the
  // object the load created.
  static void Leaf(Writer& w, u32 value) {
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }

  // The node built last by Node(), and the zero point of the offsets in `calls`.
  u32 object = 0;
  // Kept in call order, so comparing the whole vector checks order as well as content.
  std::vector<std::string> calls;
};

// ---------------------------------------------------------------------------
// Constructors

TEST_F(EmbeddedRecordLayoutsTest, TheConstructorsLayDownTheirRecordsByteForByte) {
  // Table words expected at the start of embedded records: kE opens an element reference, kC the
  // first record of Class735, kR a pair record.
  constexpr u32 kE = 0x8200D490, kC = 0x8200D9D8, kR = 0x8200D988;
  struct Store {
    // The width, 1 or 4 bytes, matters because the neighbours of a one-byte store are still
    // expected to hold the fill.
    u32 offset, width, value;
  };
  using Stores = std::vector<Store>;
  const auto add = [](Stores& to, const Stores& more) { to.insert(to.end(), more.begin(), more.end()); };
  // Covers 24 bytes. The last word, at +20, is the owner's address with bit 0 set, the same empty
  // form that Node() gives its slots.
  const auto element_ref = [](u32 at, u32 owner) {
    // Its two padding bytes (+10, +11) are written 0 with the kind and flag.
    return Stores{{at, 4, kE}, {at + 4, 4, owner}, {at + 8, 4, 0}, {at + 12, 4, 0}, {at + 16, 4, 0}, {at + 20, 4, owner | 1}};
  };
  // The pair record at `at` of the node o: its ElementRef names the record.
  const auto pair_record = [&](u32 o, u32 at) {
    // Covers 44 bytes: a 20-byte head, whose bytes +14 and +15 are not stored, then the element
    // reference. Placed at 8, its reference starts at 28 and whatever follows starts at 52.
    Stores s{{at, 4, kR}, {at + 4, 4, o}, {at + 8, 4, (o + at) | 1}, {at + 12, 1, 1}, {at + 13, 1, 0}, {at + 16, 4, 0}};
    add(s, element_ref(at + 20, o + at));
    return s;
  };
  // The stores are a function of the node address because several expected words are addresses
  // inside the node, known only after it is allocated.
  struct Case {
    const char* name;
    u32 address, size, vtable;
    std::function<Stores(u32 o)> stores;
  };
  const Case cases[] = {
      {"Class735", 0x821C0CD8, 68, 0x8200FED0,
       [&](u32 o) {
         // Bytes 26, 27, 38 and 39 are absent from this list, so the test demands that they keep
         // the fill. The record ends at 44, where the element reference begins and runs to the
         // node's end at 68.
         Stores s{{8, 4, kC}, {12, 4, o}, {16, 4, (o + 8) | 1}, {20, 4, 1}, {24, 1, 1}, {25, 1, 0},
                  {28, 4, 0}, {32, 4, 0}, {36, 1, 1}, {37, 1, 0}, {40, 4, 0}};
         add(s, element_ref(44, o));
         return s;
       }},
      {"Class46AA2537", 0x821C14C0, 76, 0x82010098,
       [&](u32 o) {
         // The pair record spans 8 to 52 and the reference 52 to 76, which is the whole size of
         // the node.
         Stores s = pair_record(o, 8);
         add(s, element_ref(52, o));
         return s;
       }},
      {"Class152", 0x821C16B8, 80, 0x82010108,
       [&](u32 o) {
         // This leading word shifts the rest up by 4 compared with Class46AA2537: pair record at
         // 12, reference at 56, end at 80.
         Stores s{{8, 4, 0}};
         add(s, pair_record(o, 12));
         add(s, element_ref(56, o));
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No record tables are planted here, so a table word that the constructor failed to write
    // would show up as fill.
    const u32 o = Node(c.size, {});
    env.Call(c.address, o, 0x5555u);
    // A value of -1 marks a byte that no store claims; 0 cannot serve because it is a legitimate
    // stored value.
    std::vector<int> expected(c.size, -1);
    const auto put = [&](const Store& s) {
      // Guest words are big-endian, so the highest byte comes first: 0x5555 at +4 expects 00, 00,
      // 55, 55 in bytes 4 to 7. A one-byte store shifts by 0.
      for (u32 b = 0; b < s.width; ++b) expected[s.offset + b] = static_cast<int>((s.value >> (8 * (s.width - 1 - b))) & 0xFF);
    };
    put({0, 4, c.vtable});
    put({4, 4, 0x5555});
    for (const Store& s : c.stores(o)) put(s);
    for (u32 b = 0; b < c.size; ++b) {
      // Bytes the constructor does not write (record padding) keep the fill.
      const int want = expected[b] >= 0 ? expected[b] : 0xAB;
      EXPECT_EQ(g.Read<u8>(o + b), want) << "byte +" << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Loads

TEST_F(EmbeddedRecordLayoutsTest, VersionedLoadsTakeTheirVersionsAndReadTheMembersInArchiveOrder) {
  using Load = u32 (*)(Guest&, u32, u32, u32);
  // `records` and `slots` have two uses: they tell Node() what to plant before the load, and they
  // name the words that the check after a refusal skips.
  struct Case {
    const char* name;
    Load load;
    u32 size;
    std::vector<u32> records, slots;
    int levels;
    // The refused versions lie outside the accepted range, for instance 2 and 5 around the 3 and 4
    // that Class436 takes.
    std::vector<u32> accepted, refused;
    // Writes the members; checks what they left.
    std::function<void(Writer&, u32 version)> write;
    std::vector<std::string> calls;
    std::function<void(u32 o)> check;
  };
  const std::vector<Case> cases = {
      {"Class436", Class436LoadVersioned, 40, {16}, {12}, 3, {3, 4}, {2, 5},
       [](Writer& w, u32 version) {
         // The leaf sits in a chunk of its own and ends up at +12, 0x22 at +8, and 0x33 goes to
         // the record at +16. The values differ so that a swapped order would show, for example as
         // "load 16 22".
         const size_t m = w.Begin(1);
         Leaf(w, 7);
         w.End(m);
         w.Word(0x22);
         w.Word(0x33);
         if (version == 3) w.Word(0x44);  // read and dropped
       },
       {"load 16 33"},
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o + 8), 0x22u);
         EXPECT_EQ(g.Read<u32>(g.Read<u32>(o + 12) + testing::kLeafValue), 7u);
       }},
      // The record at +12 is read before the word at +8.
      {"Class152", Class152LoadVersioned, 80, {12, 56}, {}, 3, {3}, {2, 4},
       [](Writer& w, u32) {
         w.Word(0x11);
         w.Word(0x22);
         w.Word(0x33);
       },
       {"load 12 11", "load 56 33"}, [&](u32 o) { EXPECT_EQ(g.Read<u32>(o + 8), 0x22u); }},
      {"Class307", Class307LoadVersioned, 36, {12}, {8}, 2, {3}, {2, 4},
       [](Writer& w, u32) {
         // The child at +8 comes ahead of the record at +12; taking them the other way round would
         // hand the record the leaf's class id.
         Leaf(w, 9);
         w.Word(0x33);
       },
       {"load 12 33"}, [&](u32 o) { EXPECT_EQ(g.Read<u32>(g.Read<u32>(o + 8) + testing::kLeafValue), 9u); }},
      {"ChildRefFlagNode", ChildRefFlagNodeLoadVersioned, 40, {12}, {8}, 2, {3}, {1, 4},
       [](Writer& w, u32) {
         Leaf(w, 9);
         w.Word(0x33);
         w.Byte(1);
       },
       {"load 12 33"}, [&](u32 o) { EXPECT_EQ(g.Read<u8>(o + 36), 1u); }},
      {"Class735", Class735LoadVersioned, 68, {8, 44}, {}, 3, {2}, {1, 3},
       [](Writer& w, u32) {
         w.Word(0x11);
         w.Word(0x33);
       },
       {"load 8 11", "load 44 33"}, [](u32) {}},
      {"Class46AA2537", Class46AA2537LoadVersioned, 76, {8, 52}, {}, 3, {1}, {2},
       [](Writer& w, u32) {
         w.Word(0x11);
         w.Word(0x33);
       },
       {"load 8 11", "load 52 33"}, [](u32) {}},
      {"RecordFlagNode", RecordFlagNodeLoadVersioned, 48, {8}, {}, 3, {1}, {2},
       [](Writer& w, u32) {
         w.Word(0x11);
         w.Byte(1);
       },
       {"load 8 11"}, [&](u32 o) { EXPECT_EQ(g.Read<u8>(o + 44), 1u); }},
      {"RecordValueNode", RecordValueNodeLoadVersioned, 48, {8}, {}, 3, {1}, {2},
       [](Writer& w, u32) {
         w.Word(0x11);
         w.Word(0x12345678);
       },
       {"load 8 11"}, [&](u32 o) { EXPECT_EQ(g.Read<u32>(o + 44), 0x12345678u); }},
      {"NodeSubObject", NodeSubObjectLoadVersioned, 44, {8}, {}, 2, {1}, {2}, [](Writer& w, u32) { w.Word(0x11); },
       {"load 8 11"}, [](u32) {}},
      {"Class279", Class279LoadVersioned, 8, {}, {}, 3, {1}, {2}, [](Writer&, u32) {}, {}, [](u32) {}},
      {"MemberChunkNode", MemberChunkNodeLoadVersioned, 20, {}, {16}, 3, {1}, {2},
       [](Writer& w, u32) {
         // The node's +12 is in neither list, so it starts as fill: an accepted load has to put
         // the first leaf there, and a refused one has to leave the fill.
         w.Word(0x22);
         const size_t m = w.Begin(1);
         Leaf(w, 7);
         w.End(m);
         Leaf(w, 9);
       },
       {},
       [&](u32 o) {
         EXPECT_EQ(g.Read<u32>(o + 8), 0x22u);
         EXPECT_EQ(g.Read<u32>(g.Read<u32>(o + 12) + testing::kLeafValue), 7u);
         EXPECT_EQ(g.Read<u32>(g.Read<u32>(o + 16) + testing::kLeafValue), 9u);
       }},
  };
  for (const Case& c : cases) {
    for (const bool accept : {true, false}) {
      for (const u32 version : accept ? c.accepted : c.refused) {
        SCOPED_TRACE(fmt::format("{} version {}", c.name, version));
        // Members are written for refused versions too, so that a refusal has real content to pass
        // over.
        const Writer w = Chunk(version, c.levels, [&](Writer& w) { c.write(w, version); });
        const u32 o = Node(c.size, c.records, c.slots);
        // Cleared for each version, since the expected calls are those of a single load.
        calls.clear();
        const u32 handle = Open(w, fmt::format("{}-{}.arc", c.name, version));
        EXPECT_EQ(c.load(g, o, handle, heap), accept ? 1u : 0u);
        // The position is the archive's end in both outcomes: a refused load returns 0 but still
        // moves past its whole chunk, members included.
        EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
        Close(handle);
        if (accept) {
          EXPECT_EQ(calls, c.calls);
          c.check(o);
        } else {
          // Refused: nothing read, the node as it was.
          EXPECT_TRUE(calls.empty());
          // Starts at 8, so the node's first two words are not compared. Only the first word of a
          // record counts as planted: with a record at 8, the words from +12 on must still hold
          // the fill.
          for (u32 at = 8; at < c.size; at += 4) {
            bool kept = false;
            for (const u32 r : c.records) kept |= at == r;
            for (const u32 s : c.slots) kept |= at == s;
            if (!kept) {
              EXPECT_EQ(g.Read<u32>(o + at), kFill) << "+" << at;
            }
          }
        }
      }
    }
  }
}

TEST_F(EmbeddedRecordLayoutsTest, SizedLoadsRunTheRecordsOwnPassesAndReadNoPlainWord) {
  using Sized = void (*)(Guest&, u32, u32);
  // Unlike the versioned loads, these take no heap and return nothing, so the test judges them by
  // the log, the stream position and the node's contents.
  const struct {
    const char* name;
    Sized load;
    u32 size;
    std::vector<u32> records, slots;
    std::vector<std::string> calls;
  } cases[] = {
      {"ChildRefNode", ChildRefNodeLoadSized, 36, {12}, {8}, {"sized 12"}},
      {"ChildRefFlagNode", ChildRefFlagNodeLoadSized, 40, {12}, {8}, {"sized 12"}},
      {"RefModeNode", RefModeNodeLoadSized, 36, {8}, {32}, {"sized 8"}},
      {"RecordFlagNode", RecordFlagNodeLoadSized, 48, {8}, {}, {"sized 8"}},
      {"RecordValueNode", RecordValueNodeLoadSized, 48, {8}, {}, {"sized 8"}},
      {"RecordValueChildNode", RecordValueChildNodeLoadSized, 52, {8}, {48}, {"sized 8"}},
      {"RecordValueChildNodeB", RecordValueChildNodeBLoadSized, 52, {8}, {48}, {"sized 8"}},
      {"Class46AA2537", Class46AA2537LoadSized, 76, {8, 52}, {}, {"sized 8", "sized 52"}},
      {"Class436", Class436LoadSized, 40, {16}, {12}, {"sized 16"}},
      {"Class536", Class536LoadSized, 36, {8}, {28, 32}, {"sized 8"}},
      {"Class735", Class735LoadSized, 68, {8, 44}, {}, {"sized 8", "sized 44"}},
      {"NodeTwoSubObject", NodeTwoSubObjectLoadSized, 80, {12, 56}, {}, {"sized 12", "sized 56"}},
      {"NodeSubObject", NodeSubObjectLoadSized, 44, {8}, {}, {"sized 8"}},
      {"Class279", Class279LoadSized, 8, {}, {}, {}},
      {"ClassF454D2D2", ClassF454D2D2LoadSized, 12, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    // The archive holds a header and nothing more, as a sized load is expected to consume no
    // member.
    w.Header();
    const u32 o = Node(c.size, c.records, c.slots);
    calls.clear();
    const u32 handle = Open(w, std::string(c.name) + "-sized.arc");
    // Opening may already have advanced the stream, so the starting position is measured instead
    // of taken as 0.
    const u32 before = Tell(handle);
    c.load(g, o, handle);
    // For a node with two records the lower offset comes first, as in "sized 12" then "sized 56";
    // for Class279 and ClassF454D2D2 the log must stay empty.
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Tell(handle), before);
    Close(handle);
    // The plain words and bytes (traced, not read) keep what they held.
    for (u32 at = 8; at < c.size; at += 4) {
      // Planted words are exempt from the comparison; for a record that means its table word
      // alone.
      bool member = false;
      for (const u32 r : c.records) member |= at == r;
      for (const u32 s : c.slots) member |= at == s;
      if (!member && g.Read<u32>(o + at) != kFill) {
        // Only the embedded records' own words may differ, and the fakes write none.
        ADD_FAILURE() << "+" << at << " changed";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Describers

TEST_F(EmbeddedRecordLayoutsTest, DescribersWriteTheRecordThenTheirTextsAndMembers) {
  // Each title text gets its own marker, so the result shows which text was written and where.
  // kNodeCodeFormat takes kLanguageUnknownText as its argument here, which gives "(?)".
  env.PutTitleText(title::kRefPairOpenText, "[");
  env.PutTitleText(title::kChildSeparator, ",");
  env.PutTitleText(core_title::kPathIndexStop, "]");
  env.PutTitleText(title::kPlaceholderText, "-");
  env.PutTitleText(title::kNodeCodeFormat, "(%s)");
  env.PutTitleText(core_title::kLanguageUnknownText, "?");
  env.PutTitleText(title::kRefModeOpenText, "<");
  env.PutTitleText(title::kRefModeCloseText, ">");
  env.PutTitleText(title::kRecordNodeAText, "a");
  env.PutTitleText(title::kRecordNodeBText, "b");
  env.PutTitleText(title::kRecordNodeCText, "c");
  env.PutTitleText(title::kRecordNodeDText, "d");
  using Describe = void (*)(Guest&, u32, u32);
  const struct {
    const char* name;
    Describe describe;
    std::function<void(u32 o)> build;
    std::string text;
  } cases[] = {
      {"RefPairNode", RefPairNodeDescribe,
       [&](u32 o) {
         g.Write<u32>(o + 28, Element(1));
         g.Write<u32>(o + 32, Element(2));
       },
       "R[E1,E2]"},
      {"RefPairNode", RefPairNodeDescribe,
       [&](u32 o) {
         // A slot with bit 0 set and a null slot both print the placeholder, and the separator is
         // still written between them.
         g.Write<u32>(o + 28, o | 1);
         g.Write<u32>(o + 32, 0);
       },
       "R[-,-]"},
      {"RefModeNode", RefModeNodeDescribe,
       [&](u32 o) {
         // With 0 at +28 the element part is left out altogether, brackets included, even though
         // +32 holds a usable element.
         g.Write<u32>(o + 28, 0);
         g.Write<u32>(o + 32, Element(3));
       },
       "R(?)"},
      {"RefModeNode", RefModeNodeDescribe,
       [&](u32 o) {
         g.Write<u32>(o + 28, 2);
         g.Write<u32>(o + 32, Element(3));
       },
       "R(?)<E3>"},
      {"RefModeNode", RefModeNodeDescribe,
       [&](u32 o) {
         // With 2 at +28 the brackets are written whatever the slot holds; an empty slot puts the
         // placeholder between them.
         g.Write<u32>(o + 28, 2);
         g.Write<u32>(o + 32, o | 1);
       },
       "R(?)<->"},
      {"RecordNodeA", RecordNodeADescribe, [](u32) {}, "Ra"},
      {"RecordNodeB", RecordNodeBDescribe, [](u32) {}, "Rb"},
      {"RecordNodeC", RecordNodeCDescribe, [](u32) {}, "Rc"},
      {"RecordNodeD", RecordNodeDDescribe, [](u32) {}, "Rd"},
  };
  for (const auto& c : cases) {
    // The same 48-byte node serves all these describers; words that `build` does not set keep the
    // fill.
    const u32 o = Node(48, {8});
    c.build(o);
    const u32 text = EmptyText();
    c.describe(g, o, text);
    EXPECT_EQ(Text(text), c.text) << c.name;
  }
}

TEST_F(EmbeddedRecordLayoutsTest, FormattedDescribersAddTheirKindsElementText) {
  // Returns a guest address, since RecordNodeTexts and the label describer take their texts as
  // guest addresses.
  const auto put = [&](const std::string& s) {
    const u32 t = EmptyText();
    Append(t, s);
    return t;
  };
  // Again one marker per text: `format` with `label_arg` gives "(arg)", and `kind_format` wraps
  // the element text as in "{E7}".
  const RecordNodeTexts texts{.format = put("(%s)"), .label_arg = put("arg"), .none = put("-"),
                              .kind_format = put("{%s}"), .open = put("<"), .close = put(">")};
  // Writes more than the describer passes on: of these 300 characters the expected text keeps 255,
  // still followed by the closing brace.
  auto& long_line = env.AddFake("long line").Does([this](PPCContext& ctx, u8*) {
    Append(static_cast<u32>(ctx.r4.u64), std::string(300, 'x'));
  });
  const u32 long_vtable = 0x82007E00;
  // Only the line slot of this table is filled in, the one slot the long element needs.
  env.PutTitle<u32>(long_vtable + 4 * 25, long_line.address());
  using Describe = void (*)(Guest&, u32, u32, const RecordNodeTexts&);
  // The same element is shown or left out according to the kind: RecordNodeKindDescribe adds it
  // for 4 and 5 but not for 3 and 6, Class151Describe adds it for 6 and not for 5, and
  // RecordNodeFormatDescribe leaves it out even for 4.
  const struct {
    const char* name;
    Describe describe;
    u32 kind;
    int element;  // 0 none, 1 owned, 2 borrowed, 3 a 300-character line
    std::string text;
  } cases[] = {
      {"format", RecordNodeFormatDescribe, 4, 1, "R(arg)"},
      {"kind 3", RecordNodeKindDescribe, 3, 1, "R(arg)"},
      {"kind 6", RecordNodeKindDescribe, 6, 1, "R(arg)"},
      {"kind 4", RecordNodeKindDescribe, 4, 1, "R(arg){E7}"},
      {"kind 5 borrowed", RecordNodeKindDescribe, 5, 2, "R(arg){-}"},
      {"kind 5 none", RecordNodeKindDescribe, 5, 0, "R(arg){-}"},
      {"kind 4 long", RecordNodeKindDescribe, 4, 3, "R(arg){" + std::string(255, 'x') + "}"},
      {"Class151 kind 6", Class151Describe, 6, 1, "R(arg)<E7>"},
      {"Class151 kind 6 borrowed", Class151Describe, 6, 2, "R(arg)<->"},
      {"Class151 kind 5", Class151Describe, 5, 1, "R(arg)"},
  };
  for (const auto& c : cases) {
    const u32 o = Node(52, {8});
    g.Write<u32>(o + 44, c.kind);
    const u32 e = Element(7);
    if (c.element == 3) g.Write<u32>(e, long_vtable);
    // The borrowed case tags the address of a real element with bit 0, which shows that the tag
    // alone selects the `none` text.
    g.Write<u32>(o + 48, c.element == 0 ? 0 : c.element == 2 ? e | 1 : e);
    const u32 text = env.Alloc(1024);
    g.Write<u8>(text, 0);
    c.describe(g, o, text, texts);
    EXPECT_EQ(Text(text), c.text) << c.name;
  }
  const u32 o = Node(48, {8});
  const u32 text = EmptyText();
  // The label is appended as it stands, without the format or brackets of the other describers.
  RecordNodeLabelDescribe(g, o, text, put("L"));
  EXPECT_EQ(Text(text), "RL");
}

// ---------------------------------------------------------------------------
// Copies and destructor bodies

TEST_F(EmbeddedRecordLayoutsTest, Class438CopiesItsWordThenClonesItsThreeOperands) {
  // Of the three operands only +12 and +20 hold leaves; +16 is empty, to exercise assignment from
  // an empty operand.
  const u32 source = Node(24, {}, {16});
  g.Write<u32>(source + 8, 0x88);
  g.Write<u32>(source + 12, NewLeaf(1));
  g.Write<u32>(source + 20, NewLeaf(3));
  const u32 destination = Node(24, {}, {12, 16, 20});
  // This leaf gives the assignment something to release at +16, where the source has nothing to
  // clone.
  g.Write<u32>(destination + 16, NewLeaf(5));
  log.events.clear();
  EXPECT_EQ(Class438Assign(g, destination, source), destination);
  // The events follow the operand order +12, +16, +20, so leaf 5 goes between the two clones.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 1", "leaf 5 deleted", "clone 3"}));
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x88u);
  EXPECT_EQ(g.Read<u32>(destination), kFill);
  EXPECT_EQ(g.Read<u32>(destination + 4), kFill);
  // The +16 operand is left out because it has no source leaf to compare with. The others must be
  // new objects with equal values, not shared addresses.
  for (const u32 at : {12u, 20u}) {
    const u32 copy = g.Read<u32>(destination + at);
    EXPECT_NE(copy, g.Read<u32>(source + at));
    EXPECT_EQ(g.Read<u32>(copy + testing::kLeafValue), g.Read<u32>(g.Read<u32>(source + at) + testing::kLeafValue));
  }
}

TEST_F(EmbeddedRecordLayoutsTest, DestructorBodiesReleaseInOrderAndLeaveTheRootVtable) {
  const u32 kRoot = core_title::kRootVtable;
  // Class436: the ElementRef's element, its vtable, the owned +12, the node.
  u32 o = Node(40, {16});
  // The reference starts at +16 and keeps its element 20 bytes in, hence +36.
  g.Write<u32>(o + 36, NewLeaf(1));
  g.Write<u32>(o + 12, NewLeaf(2));
  // Drops whatever making the leaves logged, so only the releases remain to be compared.
  log.events.clear();
  Class436DestroyMembers(g, o);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted"}));
  // The planted record table is replaced too: both the embedded reference and the node end on the
  // root table, and the two owned slots are zeroed.
  EXPECT_EQ(g.Read<u32>(o + 16), kRoot);
  EXPECT_EQ(g.Read<u32>(o), kRoot);
  EXPECT_EQ(g.Read<u32>(o + 36), 0u);
  EXPECT_EQ(g.Read<u32>(o + 12), 0u);
  // The deleting destructor frees only with bit 0 of its flags.
  for (const u32 flags : {0u, 1u}) {
    const u32 freed = Node(40, {16}, {12});
    // A null element here and an empty slot at +12 leave no member to release, so the calls
    // counted below concern the node itself.
    g.Write<u32>(freed + 36, 0);
    auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
    const size_t before = free.calls().size();
    EXPECT_EQ(Class436DeletingDestructor(g, freed, flags), freed);
    // The flags are 0 or 1, so they double as the expected number of frees. The node's address is
    // returned in both cases, even after a free.
    EXPECT_EQ(free.calls().size() - before, flags);
  }

  // Class137 (the embedded-pair node): its own vtable, the owned +64, the
  // pair record at +20, the root vtable.
  o = Node(68, {});
  g.Write<u32>(o + 64, NewLeaf(3));
  // The fake reads the node's first word during the call. This catches the moment when the node
  // carries its own table 8200F5B0, which the root table has replaced by the time the call
  // returns.
  env.FakeAt(AddressOf(guest::script::routine::DestroyOwnedPair)).Does([&](PPCContext& ctx, u8*) {
    log.events.push_back(fmt::format("pair {} vtable {:08X}", static_cast<u32>(ctx.r3.u64) - o, g.Read<u32>(o)));
  });
  log.events.clear();
  env.Call(0x821BD1D0, o);
  // The leaf at +64 is released before the pair record at +20, so the members go from the higher
  // offset to the lower.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 3 deleted", "pair 20 vtable 8200F5B0"}));
  EXPECT_EQ(g.Read<u32>(o), kRoot);
}

}  // namespace
}  // namespace corvale::guest::script::nodes
