// The game session's life: its versioned load over archives of every
// accepted version and both refused neighbours, its member visit, its
// destructor body over real heaps in the heap list, and the world heap
// reset with the new world object.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/flow/game_session_life.h"
#include "guest/script/flow/save_data_classes.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
using Log = std::vector<std::string>;

// The session's last checked field is the array pointer at +6432. The size also bounds the address
// test in the load's heap lookup, so an address past it counts as outside the session.
constexpr u32 kSessionSize = 6440;
// Written to every session word before a load, so a field that a version does not carry can be
// told from one that was read: it still holds this pattern afterwards.
constexpr u32 kFill = 0x5A5A5A5A;
// Offsets stay below 6440 (0x1928), so the OR never touches the tag. The member at +184, for
// example, gets heap 0x4A0000B8.
constexpr u32 kHeapTag = 0x4A000000;  // the heap that holds session + offset is kHeapTag | offset
// Distinct from every tagged heap, so a log line shows whether a callee got the heap passed to the
// load or the one looked up from a member's address.
constexpr u32 kLoadHeap = 0x4B000000;

// The embedded members, 28 bytes apart from +100.
std::vector<u32> MemberOffsets() {
  std::vector<u32> out;
  // The bounds are inclusive: 1276 is the last member and its 28 bytes end at 1304, where the
  // first handle field starts. That makes 43 members, as many as the load's order table lists.
  for (u32 at = 100; at <= 1276; at += 28) out.push_back(at);
  return out;
}

// The tests replace callees with fakes that append a line to `log`, run the routine, and compare
// the whole log with an expected one. That checks the calls, their arguments and their order in
// one step; memory is read separately for what no callee reports.
class GameSessionLifeTest : public guest::testing::ClassRowTest {
 protected:
  std::string Off(u32 at) { return "+" + std::to_string(at); }
  u32 Tell(u32 stream) { return env.Call<u32>(AddressOf(cr::Stream_Tell), g.Read<u32>(stream)); }
  // Fakes read through the real reader routine, so they move the stream just as far as a word
  // takes. The word lands in a guest stack frame because the routine writes through a guest
  // address.
  u32 ReadWord(u32 reader) {
    GuestFrame frame(g, 16);
    env.Call(AddressOf(cr::ChunkReader_ReadU32), reader, frame.Locals());
    return g.Read<u32>(frame.Locals());
  }
  // An object whose vtable slot runs `action`.
  u32 WithSlot(u32 object, u32 slot, std::function<void(PPCContext&, u8*)> action) {
    // The table has 32 slots and only the requested one is filled, so `slot` must be below 32. The
    // object's vtable word is replaced, so a second call on the same object drops the action set
    // by the first.
    const u32 vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * slot, env.AddFake().Does(std::move(action)).address());
    g.Write<u32>(object, vtable);
    return object;
  }
  // A current world object whose deleting destructor clears the global or not.
  u32 NewWorld(bool clears) {
    const u32 world = env.Alloc(944);
    // `world` and `clears` are captured by value because the action runs long after this function
    // has returned. The logged r4 holds the destructor's flags, which the tests expect to be 1.
    WithSlot(world, 9, [this, world, clears](PPCContext& c, u8*) {
      log.push_back("world deleted " + Hex(c.r4.u32));
      // With `clears` false the global still points at the deleted world when the destructor
      // returns, so the routine under test has to clear it itself. The tests expect zero in both
      // variants.
      if (clears) g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
      c.r3.u64 = world;
    });
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    return world;
  }
  Log log;
};

// ---------------------------------------------------------------------------
// Load

TEST_F(GameSessionLifeTest, LoadReadsEachVersionsFieldsInOrderAndEndsAtTheChunkEnd) {
  core::testing::ArchiveFiles files(env, "script-game-session-load");
  ASSERT_TRUE(files.ready());
  u32 session = 0;
  // Holds `session` by reference: the fakes are installed once, while each case allocates a new
  // session, and offsets must be taken from the current one.
  const auto at = [&](u32 address) { return Off(address - session); };
  // Addresses inside the session map to a heap value that encodes their offset, anything else to
  // 0. A member's log line therefore proves that its own address was looked up.
  F(AddressOf(cr::FindHeapForPointer)).Does([&](PPCContext& c, u8*) {
    const u32 p = c.r3.u32;
    c.r3.u64 = p >= session && p < session + kSessionSize ? (kHeapTag | (p - session)) : 0;
  });
  bool container_ok = true;
  F(AddressOf(cr::LoadVersion1Container)).Does([&](PPCContext& c, u8*) {
    log.push_back("container " + Hex(c.r5.u32));
    c.r3.u64 = container_ok ? 1 : 0;
  });
  const u32 service = env.Alloc(64);
  Answer(AddressOf(sr::ThreadedServiceInstance), service);
  F(AddressOf(sr::DestroyGlobalManagers)).Does([&](PPCContext& c, u8*) { log.push_back("managers " + at(c.r3.u32)); });
  // Takes one word from the reader and logs its value. Since each word in the archive is unique,
  // the line also fixes the stream position at which the list was loaded.
  F(AddressOf(cr::LoadObjectList)).Does([&](PPCContext& c, u8*) {
    const u32 s = c.r3.u32, heap = c.r5.u32;
    log.push_back("objects " + at(s) + " " + Hex(heap) + " " + Hex(ReadWord(c.r4.u32)));
  });
  // Readers into a field (field, reader): one word each, two for the
  // record-and-word pairs.
  const auto into_field = [&](u32 routine, const std::string& name, u32 words) {
    // `name` and `words` are parameters of the enclosing lambda and are gone when the fake runs,
    // so they are copied; the rest belongs to the test and can be held by reference.
    F(routine).Does([&, name, words](PPCContext& c, u8*) {
      const u32 field = c.r3.u32, reader = c.r4.u32;
      for (u32 i = 0; i < words; ++i) g.Write<u32>(field + 4 * i, ReadWord(reader));
      log.push_back(name + " " + at(field));
    });
  };
  into_field(AddressOf(guest::render::routine::LoadWordPairArray), "pairs", 1);
  into_field(AddressOf(cr::LoadOwnedPtrArray), "array", 1);
  into_field(AddressOf(cr::ReadObjectInOwnerHeap), "record", 1);
  // The arguments are the other way round from the readers above: reader in r3, field in r4. It
  // stores two words, so a pair at +1304 fills +1304 and +1308.
  F(AddressOf(sr::ReadObjectRefAndU32)).Does([&](PPCContext& c, u8*) {
    const u32 reader = c.r3.u32, field = c.r4.u32;
    for (u32 i = 0; i < 2; ++i) g.Write<u32>(field + 4 * i, ReadWord(reader));
    log.push_back("ref " + at(field));
  });
  // Models a record that older archives still contain: its word is consumed to keep the stream in
  // step, but nothing is stored in the session.
  F(AddressOf(cr::ReadObjectFromHeap)).Does([&](PPCContext& c, u8*) {
    const u32 heap = c.r4.u32;
    log.push_back("dropped record " + Hex(ReadWord(c.r3.u32)) + " " + Hex(heap));
  });
  // The legacy raw array lands in a stack word, which is handed back to be freed.
  constexpr u32 kRawArray = 0x40FF0010;
  F(AddressOf(guest::render::routine::ReadRawArrayA)).Does([&](PPCContext& c, u8*) {
    const u32 slot = c.r3.u32;
    // The slot must be zero on entry and lie on the guest stack. The free fake below logs what its
    // argument points to, so it shows the raw array only if the same slot is passed on.
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    EXPECT_GE(slot, guest::testing::GuestEnvironment::kStackBase);
    g.Write<u32>(slot, kRawArray);
    log.push_back("raw array " + Hex(ReadWord(c.r4.u32)));
  });
  F(AddressOf(cr::FreeCountedArray)).Does([&](PPCContext& c, u8*) {
    log.push_back("free " + Hex(g.Read<u32>(c.r3.u32)));
  });
  // All embedded members share this table; the log tells them apart by the offset of r3. Slot 5 is
  // their load and r5 the heap each was given.
  const u32 member_vtable = env.Alloc(4 * 32);
  g.Write<u32>(member_vtable + 4 * 5, env.AddFake().Does([&](PPCContext& c, u8*) {
    log.push_back("member " + at(c.r3.u32) + " " + Hex(c.r5.u32));
    c.r3.u64 = 0;  // refused: the load goes on
  }).address());
  const u32 context_vtable = env.Alloc(4 * 32);
  g.Write<u32>(context_vtable + 4 * 5, env.AddFake().Does([&](PPCContext& c, u8*) {
    log.push_back("context " + at(c.r3.u32) + " " + Hex(c.r5.u32));
  }).address());
  const u32 session_vtable = env.Alloc(4 * 32);
  // Slot 6 of the session's own vtable is called last, with the load heap in r4 and zero in r5.
  // Refused versions and a failing container never reach it.
  g.Write<u32>(session_vtable + 4 * 6, env.AddFake().Does([&](PPCContext& c, u8*) {
    log.push_back("after load " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  }).address());

  enum World { kNone, kClears, kStays };
  const struct Case {
    u32 version;
    World world;
    bool service_starting;
    // 29 and 45 sit just outside the accepted range 30 to 44. Neighbouring versions expose a
    // format step: 30 and 31 differ by the pair at +1344, 33 and 34 by the two dropped records, 43
    // and 44 by the array at +6432. Version 35 runs while the service is starting, and the last
    // case repeats 44 with a container that fails.
    bool container = true;
  } cases[] = {
      {29, kStays, false}, {30, kClears, false}, {31, kStays, false}, {33, kNone, false}, {34, kNone, false},
      {35, kStays, true},  {36, kNone, false},   {37, kNone, false},  {39, kNone, false}, {40, kNone, false},
      {41, kNone, false},  {42, kNone, false},   {43, kNone, false},  {44, kStays, false}, {45, kNone, false},
      {44, kStays, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << k.version << (k.container ? "" : ", failing container"));
    const u32 v = k.version;
    const bool accepted = v >= 30 && v <= 44;
    session = env.Alloc(kSessionSize, 16);
    for (u32 i = 0; i < kSessionSize; i += 4) g.Write<u32>(session + i, kFill);
    // The vtables go in after the fill, which would otherwise overwrite them and send the virtual
    // calls to the pattern.
    g.Write<u32>(session, session_vtable);
    for (const u32 m : MemberOffsets()) g.Write<u32>(session + m, member_vtable);
    g.Write<u32>(session + 6272, context_vtable);
    // With byte 41 of the service set, the load must leave both the world object and the global
    // managers alone.
    g.Write<u8>(service + 41, k.service_starting ? 1 : 0);
    // Cleared first because a case such as version 35 leaves its world in the global, and a
    // following case without a world must not inherit it.
    g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
    const u32 world = k.world == kNone ? 0 : NewWorld(k.world == kClears);
    container_ok = k.container;

    // The archive, and what the load must do with it.
    core::testing::Writer w;
    w.Header();
    // Where the chunk begins, behind the archive header. The stream is moved here before the load,
    // which expects to start at its own chunk.
    const u32 start = static_cast<u32>(w.bytes.size());
    const size_t end_word = w.Begin(v);
    // Each archive word gets the next value from here, so a word stored in the wrong field, or two
    // fields read in swapped order, shows up as a mismatch.
    u32 next = 0x51000000;
    std::map<u32, u32> fields;  // offset -> value read
    Log expected;
    // Appends a word and notes which field should receive it. Offset 0 means that no field keeps
    // the value; it is free for that use because the session's vtable word sits there and is not
    // loaded.
    const auto word = [&](u32 field) {
      const u32 value = next++;
      w.Word(value);
      if (field != 0) fields[field] = value;
      return value;
    };
    // A refused version still carries a payload of two words. No callee may run and no field may
    // change, yet the stream must end behind the chunk.
    if (!accepted) {
      word(0);
      word(0);
    } else if (!k.container) {
      // The failed container is the only call expected: neither the world nor the managers are
      // touched, and the remaining word is skipped with the chunk.
      expected = {"container " + Hex(kLoadHeap)};
      word(0);
    } else {
      expected.push_back("container " + Hex(kLoadHeap));
      if (!k.service_starting) {
        if (world != 0) expected.push_back("world deleted 00000001");
        expected.push_back("managers +0");
      }
      expected.push_back("objects +0 " + Hex(kLoadHeap) + " " + Hex(word(0)));
      word(1368);
      expected.push_back("pairs +1368");
      // These words are read by the load itself, not by a faked routine, so they leave no log line
      // and are checked only through the field values at the end.
      word(1372), word(1376);
      // In version 30 this pair is absent, and +1344 and +1348 must keep the fill pattern.
      if (v >= 31) word(1344), word(1348);
      word(1352), word(1356);
      word(1340);
      expected.push_back("pairs +1340");
      if (v < 34) {
        for (int i = 0; i < 2; ++i) expected.push_back("dropped record " + Hex(word(0)) + " " + Hex(kLoadHeap));
      }
      for (const u32 f : {1304u, 1312u}) {
        word(f), word(f + 4);
        expected.push_back("ref +" + std::to_string(f));
      }
      if (v >= 44) {
        word(6432);
        expected.push_back("array +6432");
      }
      for (const u32 f : {1320u, 1324u, 1328u, 1332u, 1336u}) {
        word(f);
        expected.push_back("record +" + std::to_string(f));
      }
      expected.push_back("context +6272 " + Hex(kLoadHeap));
      // Archive order, which differs from offset order: +772 follows +856, +1276 precedes +1248,
      // and +968 to +1052 come last. `since` is the first version that holds the member, 0 for all
      // accepted ones. Version 30 thus loads 31 of the 43 members and version 37 loads 35.
      const struct {
        u32 at, since;
      } order[] = {{100, 0},   {128, 0},   {156, 0},   {184, 39},  {212, 39},  {240, 0},   {268, 0},  {296, 0},
                   {324, 42},  {352, 42},  {380, 0},   {408, 36},  {436, 0},   {464, 0},   {492, 0},  {520, 0},
                   {548, 0},   {576, 33},  {604, 33},  {632, 0},   {660, 0},   {688, 0},   {716, 0},  {744, 0},
                   {800, 0},   {828, 0},   {856, 0},   {772, 0},   {884, 0},   {912, 0},   {940, 0},  {1080, 0},
                   {1108, 0},  {1136, 0},  {1164, 0},  {1192, 35}, {1220, 0},  {1276, 0},  {1248, 0}, {968, 41},
                   {996, 41},  {1024, 41}, {1052, 41}};
      for (const auto& m : order) {
        // The heap is the one found for the member's own address, not the load heap. The fakes
        // consume no words, so members add nothing to the archive here.
        if (v >= m.since) expected.push_back("member +" + std::to_string(m.at) + " " + Hex(kHeapTag | m.at));
      }
      if (v <= 37) {
        expected.push_back("raw array " + Hex(word(0)));
        expected.push_back("free " + Hex(kRawArray));
      }
      // Up to version 36 a nested chunk follows, which must be passed over as a whole: its two
      // words may appear in no log line and no field. Versions 37 to 42 hold a dropped record in
      // its place, and from 43 on there is nothing.
      if (v <= 36) {
        const size_t nested = w.Begin(31);
        w.Word(0xDEAD0001);
        w.Word(0xDEAD0002);
        w.End(nested);
      } else if (v <= 42) {
        expected.push_back("dropped record " + Hex(word(0)) + " " + Hex(kLoadHeap));
      }
      if (v >= 40) {
        word(1360);
        expected.push_back("record +1360");
      }
      expected.push_back("after load " + Hex(kLoadHeap) + " 00000000");
    }
    w.End(end_word);
    const u32 end = static_cast<u32>(w.bytes.size());
    w.Word(0xF00DF00D);  // what follows the chunk is not read

    const u32 stream = files.OpenArchive(w.bytes);
    ASSERT_NE(stream, 0u);
    // The first word of the opened stream object is the handle that the seek and tell routines
    // take.
    env.Call(AddressOf(cr::Stream_Seek), g.Read<u32>(stream), start);
    log.clear();
    EXPECT_EQ(GameSessionLoad(g, session, stream, kLoadHeap), accepted && k.container ? 1u : 0u);
    // Checked for refused and failed loads too: whatever was read, the position is the chunk's end
    // and not the marker word behind it.
    EXPECT_EQ(Tell(stream), end);
    EXPECT_EQ(log, expected);
    // Every field of the load: the value read, or as constructed.
    for (const u32 f : {1304u, 1308u, 1312u, 1316u, 1320u, 1324u, 1328u, 1332u, 1336u, 1340u, 1344u, 1348u, 1352u, 1356u,
                        1360u, 1368u, 1372u, 1376u, 6432u}) {
      // The lookup goes through `count` first, since indexing the map alone would create a zero
      // entry for a field that this version does not carry.
      EXPECT_EQ(g.Read<u32>(session + f), fields.count(f) ? fields[f] : kFill) << "+" << f;
    }
    // The world object is gone and the global cleared, unless the service
    // keeps the layer while it starts a session.
    const bool deleted = accepted && k.container && !k.service_starting && world != 0;
    // When nothing was deleted, the global must still hold this case's world, which is 0 for the
    // cases without one.
    EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalStateObject), deleted ? 0u : world);
    env.Call(AddressOf(cr::StreamHandleClose), stream, false);
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// Member visit

class GameSessionVisitTest : public GameSessionLifeTest {
 protected:
  static constexpr u32 kCategory = 0x00300000;
  // An embedded member's category word is its +56, the vtable word of the
  // member two places on: the mask takes that word's top bits too, so the
  // cast alone decides for the embedded members.
  void SetUp() override {
    GameSessionLifeTest::SetUp();
    session = env.Alloc(kSessionSize, 16);
    // Replaces the base class visit and logs all five arguments, so each test can see that they
    // are handed on unchanged and that this call comes first.
    F(AddressOf(cr::MarkAndVisitChildren)).Does([this](PPCContext& c, u8*) {
      log.push_back("base " + Hex(c.r4.u32) + " " + Hex(c.r5.u32) + " " + Hex(c.r6.u32) + " " + Hex(c.r7.u32) + " " +
                    Hex(c.r8.u32));
    });
    // Returns the object unchanged if it is in `shared` and zero otherwise, which lets a test
    // choose for each object whether the cast succeeds.
    F(AddressOf(cr::SharedBaseDynamicCast)).Does([this](PPCContext& c, u8*) {
      if (shared.count(c.r3.u32) == 0) c.r3.u64 = 0;
    });
    visit_vtable = env.Alloc(4 * 32);
    g.Write<u32>(visit_vtable + 4 * 11, env.AddFake().Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32, session);
      log.push_back("visit " + names[c.r3.u32]);
    }).address());
    callback = env.AddFake().Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, session);
      EXPECT_EQ(c.r5.u32, kContext);
      log.push_back("report " + names[c.r4.u32]);
      if (on_report) on_report(c.r4.u32);
    }).address();
    for (const u32 m : MemberOffsets()) Name(session + m, Off(m));
    Name(session + 6272, "context");
    for (const u32 at : kHandles) {
      const u32 target = Name(env.Alloc(128), "handle " + Off(at));
      // The low half is the table index, the high half the generation, here 1. The field at +1304
      // gets 0x00010246: 0x100 plus 1304 / 4, which is 0x146. The target repeats the handle at
      // +68, so a stale one can be detected.
      const u32 handle = 0x00010000 | (0x100 + at / 4);
      g.Write<u32>(target + 68, handle);
      g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), target);
      g.Write<u32>(session + at, handle);
      handle_targets[at] = target;
    }
    // An embedded member's category word is a vtable address, so the mask is built from that
    // address to make the category test pass. The added bit 20 is one of the bits of kCategory,
    // which covers the objects outside the member block.
    mask = (visit_vtable & 0xFFF00000) | 0x00100000;
    // The element count lives in the word before the data. There is room for eight elements, so a
    // callback can append one in place without moving the array.
    array = env.Alloc(4 + 4 * 8) + 4;
    const u32 first = Name(env.Alloc(128), "element 0");
    const u32 third = Name(env.Alloc(128), "element 2");
    // The null in the middle must be passed over without ending the walk.
    Put(array, {first, 0, third});
    g.Write<u32>(session + 6432, array);
  }
  u32 Name(u32 object, const std::string& name) {
    g.Write<u32>(object, visit_vtable);
    names[object] = name;
    return object;
  }
  void Put(u32 data, const std::vector<u32>& elements) {
    g.Write<u32>(data - 4, static_cast<u32>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), elements[i]);
  }
  // A reached object that the category test selects.
  void Select(u32 object) {
    // The category is written only to objects outside the embedded block. For the member at +100
    // the word would be at +156, the vtable of another member, and writing it would break that
    // member's visit.
    if (object < session || object >= session + 1304) g.Write<u32>(object + 56, kCategory);
    shared.insert(object);
  }
  Log Visit(u32 mask, u32 with_callback) {
    // The log is cleared on every call, so a test can run several visits and compare each one
    // alone. The parameter `mask` hides the fixture's field of that name.
    log.clear();
    GameSessionVisitMembers(g, session, mask, 0x77u, with_callback, kContext, 0x99u);
    return log;
  }
  // Everything descended into, in the visit's order.
  Log Descended() {
    Log out = {"base " + Hex(mask) + " 00000077 " + Hex(callback) + " " + Hex(kContext) + " 00000099"};
    std::vector<u32> order;
    // The visit has its own order, separate from the load's: +772 and +1248 stand in their natural
    // places here, but +968 to +1052 still come after +1276.
    for (u32 at = 100; at <= 940; at += 28) order.push_back(at);
    for (const u32 at : {1080u, 1108u, 1136u, 1164u, 1192u, 1220u, 1248u, 1276u, 968u, 996u, 1024u, 1052u}) order.push_back(at);
    for (const u32 at : order) out.push_back("visit " + Off(at));
    // The context is visited between the sixth and the seventh handle, after +1332 and before
    // +1336, so the handle list is split at index 6.
    for (u32 i = 0; i < 6; ++i) out.push_back("visit handle " + Off(kHandles[i]));
    out.push_back("visit context");
    for (u32 i = 6; i < 8; ++i) out.push_back("visit handle " + Off(kHandles[i]));
    out.push_back("visit element 0");
    out.push_back("visit element 2");
    return out;
  }
  static constexpr u32 kContext = 0xC0C0;
  // Listed in visit order, which the split in Descended relies on. +1304 and +1312 are the first
  // words of the two-word pairs that the load reads.
  static constexpr u32 kHandles[8] = {1304, 1312, 1320, 1324, 1328, 1332, 1336, 1360};
  u32 session = 0, visit_vtable = 0, callback = 0, array = 0, mask = 0;
  std::map<u32, std::string> names;
  std::map<u32, u32> handle_targets;
  std::set<u32> shared;
  std::function<void(u32)> on_report;
};

TEST_F(GameSessionVisitTest, EveryMemberIsDescendedInOrderUntilItsCategoryIsAsked) {
  // Every reached object is a shared object of the category: a mask without
  // that category descends into all of them and reports none.
  for (const auto& [object, name] : names) Select(object);
  Log all = Descended();
  // The base visit receives the caller's mask as it is, so only this line differs from the usual
  // expectation.
  all[0] = "base 00000000 00000077 " + Hex(callback) + " " + Hex(kContext) + " 00000099";
  EXPECT_EQ(Visit(0, callback), all);

  // Selected members are reported and not descended into; a member of the
  // category that is no shared object is descended into.
  shared.clear();
  // Takes back the categories set for the first part. Embedded members are left out because their
  // category word is another field of the session.
  for (const auto& [object, name] : names) {
    if (object < session || object >= session + 1304) g.Write<u32>(object + 56, 0);
  }
  // Covers each way an object is reached: embedded members from different stretches of the order,
  // handles on both sides of the context, the context itself, and an array element.
  const std::vector<std::string> selected = {"+184", "+1220", "+968", "handle +1320", "context", "handle +1360", "element 2"};
  for (const auto& [object, name] : names) {
    if (std::find(selected.begin(), selected.end(), name) != selected.end()) Select(object);
  }
  // +1248's category word is the handle at +1304, of no category of the mask.
  shared.insert(session + 1248);
  // Derived from the full descent: a selected object's line turns from "visit" to "report" at the
  // same place, so reporting must not change the order. The first six characters cut off are the
  // word "visit" and its space.
  Log expected;
  for (const std::string& line : Descended()) {
    const std::string name = line.substr(6);
    const bool picked = line.rfind("visit ", 0) == 0 && std::find(selected.begin(), selected.end(), name) != selected.end();
    expected.push_back(picked ? "report " + name : line);
  }
  EXPECT_EQ(Visit(mask, callback), expected);
  // Without a callback the selected ones are neither reported nor entered.
  Log silent;
  // Dropping the callback removes the report lines and must not turn them into visits.
  for (const std::string& line : expected) {
    if (line.rfind("report ", 0) != 0) silent.push_back(line);
  }
  silent[0] = "base " + Hex(mask) + " 00000077 00000000 " + Hex(kContext) + " 00000099";
  EXPECT_EQ(Visit(mask, 0), silent);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(GameSessionVisitTest, ZeroAndStaleHandlesAreSkippedAtEveryHandleMember) {
  for (const u32 at : kHandles) {
    SCOPED_TRACE(Off(at));
    const u32 target = handle_targets[at];
    const u32 handle = g.Read<u32>(session + at);
    // No object is selected here, so the expected log is the full descent without this one handle.
    Log expected;
    for (const std::string& line : Descended()) {
      if (line != "visit handle " + Off(at)) expected.push_back(line);
    }
    // Freed, and its table slot taken by an object of another generation.
    const u32 other = Name(env.Alloc(128), "reused slot");
    // Adding 0x00020000 changes the generation and keeps the index: 0x00010246 becomes 0x00030246
    // in the same slot. The new object has the visiting vtable, so entering it by mistake would
    // log "visit reused slot".
    g.Write<u32>(other + 68, handle + 0x00020000);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), other);
    EXPECT_EQ(Visit(mask, callback), expected);
    // An empty slot, and a zero handle.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), 0);
    EXPECT_EQ(Visit(mask, callback), expected);
    // Slot and handle are both put back before the next round, so that each handle is tested with
    // the other seven valid.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), target);
    g.Write<u32>(session + at, 0);
    EXPECT_EQ(Visit(mask, callback), expected);
    g.Write<u32>(session + at, handle);
  }
}

TEST_F(GameSessionVisitTest, ElementsAppendedByTheCallbackAreVisitedToo) {
  const u32 first = g.Read<u32>(array);
  Select(first);
  const u32 added = Name(env.Alloc(128), "added");
  on_report = [&](u32 object) {
    // Runs while the first element is being reported and raises the count from 3 to 4. The visit
    // sees the new element only if it reads the count again after the callback rather than keeping
    // the one from the start.
    if (object == first) Put(array, {first, 0, g.Read<u32>(array + 8), added});
  };
  Log expected = Descended();
  // Element 0 is second from the end, ahead of element 2, because the null slot leaves no line.
  expected[expected.size() - 2] = "report element 0";
  expected.push_back("visit added");
  EXPECT_EQ(Visit(mask, callback), expected);
  // An empty array visits nothing.
  g.Write<u32>(session + 6432, 0);
  // Removes the lines for element 0, element 2 and the added one. The handles and the context
  // before them are still visited.
  expected.resize(expected.size() - 3);
  EXPECT_EQ(Visit(mask, callback), expected);
}

// ---------------------------------------------------------------------------
// Teardown

TEST_F(GameSessionLifeTest, TeardownRunsInReverseMemberOrderAndUnlinksEveryHeap) {
  core::testing::HeapWorld heaps(env);
  const u32 session = env.Alloc(kSessionSize, 16);
  // A heap outside the session that shares the heap list, to show that the teardown unlinks only
  // the session's own heaps.
  const u32 bystander = env.Alloc(256);
  env.Call(AddressOf(cr::HeapConstruct), bystander, 0u, guest::core::title::kEmptyText);
  std::vector<u32> heap_offsets;
  // Eleven heaps of 216 bytes run from +1380 to +3540 and end at +3756, where four heaps of 624
  // bytes begin; the last of those is at +5628. Each heap's arena is placed 156 bytes into it.
  for (u32 k = 0; k < 11; ++k) heap_offsets.push_back(1380 + 216 * k);
  for (u32 k = 0; k < 4; ++k) heap_offsets.push_back(3756 + 624 * k);
  for (const u32 at : heap_offsets) env.Call(AddressOf(cr::HeapConstruct), session + at, session + at + 156, guest::core::title::kEmptyText);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  const u32 world = NewWorld(false);
  // Children: two objects around a null slot.
  const u32 children = env.Alloc(4 + 12) + 4;
  g.Write<u32>(children - 4, 3);
  std::vector<u32> kids;
  for (u32 i = 0; i < 2; ++i) {
    const u32 kid = env.Alloc(64);
    WithSlot(kid, 9, [this, i](PPCContext& c, u8*) {
      // Logs the current session at the time of the call: children must be deleted while the
      // global still points at the session, although it is zero once the teardown is over.
      log.push_back("child " + std::to_string(i) + " current " + Hex(g.Read<u32>(guest::core::title::kCurrentSession)));
      c.r3.u64 = c.r3.u32;
    });
    kids.push_back(kid);
  }
  g.Write<u32>(children, kids[0]);
  g.Write<u32>(children + 8, kids[1]);
  g.Write<u32>(session + 96, children);

  const auto record = [&](u32 routine, const std::string& name) {
    F(routine).Does([&, name](PPCContext& c, u8*) { log.push_back(name + " " + Off(c.r3.u32 - session)); });
  };
  record(AddressOf(sr::DestroyGlobalManagers), "managers");
  record(AddressOf(cr::DeleteOwnedPtrArray), "owned array");
  record(AddressOf(sr::WorldRecordDestroyMembers), "save context");
  record(AddressOf(cr::HeapArenaRelease), "release");
  record(AddressOf(cr::FreeCountedArray), "free");
  record(AddressOf(sr::ListHolderDestroy), "list");
  record(AddressOf(cr::ManagedObjectDestroy), "object");
  F(AddressOf(cr::HeapArenaDestroy)).Does([&](PPCContext& c, u8*) {
    // The routine is given the arena, so the heap starts 156 bytes before it. Its first word is
    // logged to show which vtable the heap carries at that moment, the memory pool's or the linear
    // heap's.
    const u32 heap = c.r3.u32 - 156;
    log.push_back("allocator " + Off(heap - session) + " " + Hex(g.Read<u32>(heap)));
  });

  Log expected = {"world deleted 00000001", "managers +0", "child 0 current " + Hex(session),
                  "child 1 current " + Hex(session), "owned array +6432", "save context +6272"};
  // Testing before the decrement makes the unsigned counter run 3, 2, 1, 0 and stop without
  // wrapping, which gives +5628 first and +3756 last.
  for (u32 k = 4; k-- > 0;) {
    const u32 at = 3756 + 624 * k;
    expected.push_back("allocator " + Off(at) + " " + Hex(guest::objects::title::kMemoryPoolVtable));
    expected.push_back("release " + Off(at + 156));
  }
  for (u32 k = 11; k-- > 0;) {
    const u32 at = 1380 + 216 * k;
    expected.push_back("allocator " + Off(at) + " " + Hex(guest::core::title::kLinearHeapVtable));
    expected.push_back("release " + Off(at + 156));
  }
  expected.push_back("free +1368");
  expected.push_back("free +1340");
  for (u32 at = 1276; at >= 100; at -= 28) expected.push_back("list " + Off(at));
  expected.push_back("free +96");
  expected.push_back("object +0");

  GameSessionDestroy(g, session);
  EXPECT_EQ(log, expected);
  // The base destructor is faked and leaves the vtable word alone, so it still shows the session's
  // own vtable.
  EXPECT_EQ(g.Read<u32>(session), guest::app::title::kSessionVtable);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSession), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalStateObject), 0u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(children + 4 * i), 0u);
  // Only the bystander is left in the heap list.
  const u32 head = g.Read<u32>(guest::core::title::kHeapListHead);
  EXPECT_EQ(head, bystander);
  // The list is circular, so a single remaining heap is its own successor.
  EXPECT_EQ(g.At<core::Heap>(bystander).next, bystander);
  EXPECT_TRUE(heaps.AllLeft());
  (void)world;

  // Without a world object and children the rest runs unchanged; the
  // deleting destructor runs the same body and frees the session only with
  // bit 0 of its flags.
  record(AddressOf(guest::objects::routine::ObjectFree), "freed");
  Log rest(expected.begin() + 1, expected.end());
  // With the world line already cut off, index 0 is the managers line and 1 and 2 are the two
  // children.
  rest.erase(rest.begin() + 1, rest.begin() + 3);
  // 0 stands for the plain body. 2 is a flag value without bit 0, which must not free the session,
  // and 1 frees it after everything else.
  for (const u32 flags : {0u, 2u, 1u}) {
    SCOPED_TRACE(flags);
    log.clear();
    g.Write<u32>(session + 96, 0);
    // Each pass unlinks and destroys the heaps, so they are constructed again to give the next
    // pass the same work.
    for (const u32 at : heap_offsets) env.Call(AddressOf(cr::HeapConstruct), session + at, session + at + 156, guest::core::title::kEmptyText);
    if (flags == 0) {
      GameSessionDestroy(g, session);
    } else {
      EXPECT_EQ(flow::GameSessionDeletingDestructor(g, session, flags), session);
    }
    Log want = rest;
    if (flags & 1) want.push_back("freed +0");
    EXPECT_EQ(log, want);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListHead), bystander);
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// World heap reset

TEST_F(GameSessionLifeTest, HeapResetSizesTheWorldHeapsByModeAndBuildsTheWorldObject) {
  const u32 session = env.Alloc(kSessionSize, 16);
  const u32 arena_a = env.Alloc(64), arena_b = env.Alloc(64), arena_c = env.Alloc(64);
  // Each heap keeps the pointer to its arena at +40: 3796 is 3756 + 40, and the other two follow
  // the same pattern for the heaps at +4380 and +5004.
  g.Write<u32>(session + 3796, arena_a);
  g.Write<u32>(session + 4420, arena_b);
  g.Write<u32>(session + 5044, arena_c);
  std::map<u32, std::string> arenas = {{arena_a, "+3756"}, {arena_b, "+4380"}, {arena_c, "+5004"}};
  u32 block = 0;
  WithSlot(arena_a, 4, [&](PPCContext& c, u8*) {
    log.push_back("alloc " + Hex(c.r4.u32) + " " + Hex(c.r5.u32) + " " + Hex(c.r6.u32) + " " + Hex(c.r7.u32));
    c.r3.u64 = block;
  });
  const u32 config = env.Alloc(128);
  for (u32 t = 0; t < 3; ++t) {
    // Three tables of five sizes stand 20 bytes apart from +44. The entry for mode 5 falls on the
    // next table's mode 0 and is overwritten in the next round. Table 1 holds 0x20004 for mode 4,
    // so a size names both its table and its mode.
    for (u32 mode = 0; mode < 6; ++mode) g.Write<u32>(config + 44 + 20 * t + 4 * mode, 0x10000 * (t + 1) + mode);
  }
  g.Write<u32>(guest::core::title::kMemoryConfig, config);
  F(AddressOf(cr::HeapArenaRelease)).Does([&](PPCContext& c, u8*) { log.push_back("release " + arenas[c.r3.u32]); });
  F(AddressOf(cr::HeapArenaCreateRegion)).Does([&](PPCContext& c, u8*) {
    log.push_back("create " + arenas[c.r3.u32] + " " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  F(AddressOf(sr::Class101Construct)).Does([&](PPCContext& c, u8*) {
    log.push_back("construct " + Hex(c.r3.u32) + " " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
  });
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 0x1357);
  g.Write<u32>(key + 4, 0x2468);

  enum World { kNone, kClears, kStays };
  const struct Case {
    const char* name;
    u32 mode;
    World world;
    bool memory;
  } cases[] = {
      {"mode 0, a world that stays current", 0, kStays, true},
      {"mode 4, a world that clears itself", 4, kClears, true},
      {"mode 2, no world", 2, kNone, true},
      {"mode 5", 5, kStays, true},
      {"no memory", 1, kNone, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
    const u32 world = k.world == kNone ? 0 : NewWorld(k.world == kClears);
    block = k.memory ? env.Alloc(944, 16) : 0;
    // With no memory the allocation returns 0, and writing the key words or the +92 word through
    // it would hit guest addresses 48, 52 and 92. They are saved here and compared after the call.
    const u32 low[3] = {g.Read<u32>(48), g.Read<u32>(52), g.Read<u32>(92)};
    Log expected;
    if (k.mode <= 4) {
      if (world != 0) expected.push_back("world deleted 00000001");
      // The heaps are created in the reverse of the release order. Table 0 sizes +3756, table 1
      // +5004 and table 2 +4380. The world object is then allocated from +3756: 0x3B0 is 944
      // bytes, aligned to 16.
      expected.insert(expected.end(), {"release +4380", "release +5004", "release +3756",
                                       "create +3756 " + Hex(0x10000 + k.mode) + " 00000000",
                                       "create +5004 " + Hex(0x20000 + k.mode) + " 00000000",
                                       "create +4380 " + Hex(0x30000 + k.mode) + " 00000000",
                                       "alloc 000003B0 00000010 00000000 00000000"});
      if (k.memory) expected.push_back("construct " + Hex(block) + " " + Hex(session) + " " + Hex(k.mode));
    }
    log.clear();
    const u32 made = env.Call<u32>(AddressOf(sr::ResetSessionHeaps), session, key, k.mode);
    EXPECT_EQ(log, expected);
    // Mode 5 is refused before any heap is touched. A failed allocation comes later, after the
    // heaps have been rebuilt, but the result is 0 in both cases.
    const bool built = k.mode <= 4 && k.memory;
    EXPECT_EQ(made, built ? block : 0u);
    if (built) {
      // The faked constructor writes nothing, so these three words must come from the reset
      // routine itself, the first two copied from the key.
      EXPECT_EQ(g.Read<u32>(block + 48), 0x1357u);
      EXPECT_EQ(g.Read<u32>(block + 52), 0x2468u);
      EXPECT_EQ(g.Read<u32>(block + 92), 0x00200000u);
    }
    EXPECT_EQ(g.Read<u32>(48), low[0]);
    EXPECT_EQ(g.Read<u32>(52), low[1]);
    EXPECT_EQ(g.Read<u32>(92), low[2]);
    // A refused mode keeps the current world; otherwise it is gone.
    EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalStateObject), k.mode <= 4 ? 0u : world);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::flow
