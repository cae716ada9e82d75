// The version-upgrading load of the script op element over archives written
// by the core's writer: the members of each version, the three chunks that
// versions 5 and 6 skip, the code conversion as one table, refused versions;
// and the destructor body's order.
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Written after the last chunk. Reading it back at the end shows that the loads together consumed
// exactly the chunks before it, neither more nor less.
constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kLoad = 0x821D9F50;
constexpr u32 kDestroy = 0x821DAAF8;

// The helpers that the load and the destructor call are replaced by fakes that log a name and an
// offset within the object, in hex. What stays under test is the order of the calls and the words
// that the load itself reads, converts or sets.
class UpgradedOpLoadsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    Note(AddressOf(guest::script::routine::ScriptOpLoadBase), "base");
    Note(AddressOf(guest::core::routine::ObjectNameReadFromChunk), "name");
    Note(AddressOf(guest::script::routine::LoadVersionedMemberChunk), "member");
    Note(AddressOf(guest::script::routine::DestroyOwnedPair), "pair");
    Note(AddressOf(guest::core::routine::OwnedPtrReset), "reset");
    record_table = env.Alloc(4 * 16);
    guest::testing::FakeFunction& record_load = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("record {:X}", c.r3.u32 - object));
      c.r3.u64 = 1;
    });
    // The records embedded at +64 and +184 are loaded through slot 5 of their table, byte offset
    // 20. They show in the log as "record 40" and "record B8".
    g.Write<u32>(record_table + 4 * 5, record_load.address());
  }
  // A fake that notes its name and its first argument's offset in the object.
  void Note(u32 address, const std::string& name) {
    env.FakeAt(address, name).Does([this, name](PPCContext& c, u8*) {
      log.events.push_back(name == "base" ? name : fmt::format("{} {:X}", name, c.r3.u32 - object));
      c.r3.u64 = 1;
    });
  }
  u32 NewObject(u16 field) {
    object = env.Alloc(192);
    g.Write<u32>(object + 64, record_table);
    g.Write<u32>(object + 184, record_table);
    // Filler at +20 and +132, so that the 3 and 2 expected there after an older version's load can
    // only come from the load.
    g.Write<u32>(object + 20, 0xEEEEEEEE);
    g.Write<u32>(object + 132, 0xEEEEEEEE);
    g.Write<u16>(object + 60, field);
    return object;
  }
  u32 object = 0;
  u32 record_table = 0;
};


TEST_F(UpgradedOpLoadsTest, OlderVersionsConvertTheirCodesAndSkipTheirThreeChunks) {
  struct Case {
    u32 version;
    s32 first, second;
    u16 field;
    s32 first_after, second_after;
  };
  // As these rows show, a stored second of 0 becomes 4, 1 becomes 5 or 3 as the field is set or
  // clear, and 2, 3 and -1 become 3. The first turns from 0 into 2 and from 1 into 5, but into 3
  // and 6 when the stored second is 2; other values stay. So {1, 2} gives {6, 3}: the first needs
  // the second as stored, before its own conversion.
  const Case cases[] = {
      {4, 0, 2, 0, 3, 3},  {5, 0, 1, 1, 2, 5},  {6, 1, 2, 0, 6, 3}, {4, 1, 0, 0, 5, 4},  {5, 2, 1, 0, 2, 3},
      {6, -1, -1, 0, -1, 3}, {4, 3, 3, 1, 3, 3}, {5, 1, 1, 1, 5, 5}, {6, 0, 0, 1, 2, 4},  {4, 2, 1, 1, 2, 5},
  };
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.version);
    w.Word(static_cast<u32>(c.first));
    w.Word(static_cast<u32>(c.second));
    // The skipped chunks follow the two codes inside the op's chunk. Their 0xBAD0 to 0xBAD2 must
    // not reach the object.
    if (c.version == 5 || c.version == 6) {
      for (u32 i = 0; i < 3; ++i) {
        const size_t skipped = w.Begin(1);
        w.Word(0xBAD0 + i);
        w.End(skipped);
      }
    }
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  // The ops are read from one handle in the order they were written, so a load that stopped short
  // of its chunk's end would upset the rows after it as well.
  for (const Case& c : cases) {
    NewObject(c.field);
    log.events.clear();
    // The load answers a byte; the mask drops the rest of the register.
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, heap) & 0xFF, 1u) << c.version << " " << c.first << " " << c.second;
    EXPECT_EQ(g.Read<s32>(object + 12), c.first_after) << c.version << " " << c.first << " " << c.second << " " << c.field;
    EXPECT_EQ(g.Read<s32>(object + 16), c.second_after) << c.version << " " << c.first << " " << c.second << " " << c.field;
    EXPECT_EQ(g.Read<u32>(object + 20), 3u);
    EXPECT_EQ(g.Read<u32>(object + 132), 2u);
    // Versions add members at the end: 4 has the three up to 74, 5 adds 78, 7C and 80, and 6 adds
    // B0.
    std::vector<std::string> calls{"base", "name 18", "record 40", "member 6C", "member 70", "member 74"};
    if (c.version >= 5) calls.insert(calls.end(), {"member 78", "member 7C", "member 80"});
    if (c.version >= 6) calls.push_back("member B0");
    EXPECT_EQ(log.events, calls) << c.version;
  }
  EXPECT_EQ(NextWord(handle), kMarker) << "the skipped chunks and every chunk's end";
}

TEST_F(UpgradedOpLoadsTest, Version7ReadsItsCodesAsTheyAreAndOtherVersionsAreRefused) {
  Writer w;
  w.Header();
  size_t at = w.Begin(7);
  // The words go to +12, +16, +132 and +20 in that order. The codes 0 and 2 would become 3 and 3
  // in an older version, so finding them unchanged shows that no conversion ran.
  for (const u32 word : {0u, 2u, 0x44u, 0x33u}) w.Word(word);
  w.End(at);
  // The versions just outside the accepted range of 4 to 7.
  for (const u32 version : {3u, 8u}) {
    at = w.Begin(version);
    w.Word(0xBAD);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  NewObject(1);
  EXPECT_EQ(env.Call<u32>(kLoad, object, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0u);
  EXPECT_EQ(g.Read<u32>(object + 16), 2u);
  EXPECT_EQ(g.Read<u32>(object + 132), 0x44u);
  EXPECT_EQ(g.Read<u32>(object + 20), 0x33u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"base", "name 18", "record 40", "member 6C", "member 70", "member 74", "member 78",
                                                  "member 7C", "member 80", "member B0", "name 88", "member B4", "record B8"}));
  for (const u32 version : {3u, 8u}) {
    NewObject(0);
    // A refused version must leave the object alone: 0x77 survives and not even the base load is
    // called. The chunk is still passed over, or version 8 and the marker could not be read after
    // version 3.
    g.Write<u32>(object + 12, 0x77);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, heap) & 0xFF, 0u) << version;
    EXPECT_EQ(g.Read<u32>(object + 12), 0x77u) << version;
    EXPECT_TRUE(log.events.empty()) << version;
  }
  EXPECT_EQ(NextWord(handle), kMarker);

  // The destructor takes the members from the highest offset down, the reverse of the load, and
  // leaves the root class's table in the object.
  NewObject(0);
  log.events.clear();
  env.Call(kDestroy, object);
  EXPECT_EQ(log.events, (std::vector<std::string>{"pair B8", "reset B4", "reset B0", "reset 80", "reset 7C", "reset 78", "reset 74",
                                                  "reset 70", "reset 6C", "pair 40"}));
  EXPECT_EQ(g.Read<u32>(object), core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::script::testing
