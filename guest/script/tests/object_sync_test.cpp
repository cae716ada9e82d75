// The world object state sync: a world written in mode 0x1 and read into a
// second world in mode 0x2, section by section, over the core's real bit
// streams; damaged streams, bad parents and bad child indices; and the
// neighbours the sync reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/object_sync.h"
#include "guest/script/model/model.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace ca = core::address;
using core::BitStream;
using guest::testing::FakeFunction;

// Size of the stream buffer in bytes. Cursors count bits, so a read stream of 13 bytes that is
// given up ends with its cursor at 104.
constexpr u32 kCapacity = 2048;
constexpr u32 kObjectSize = 1024;
// Planted in a field that the sync has to leave alone. A zero would not do, because it could not
// be told from a field that was overwritten with 0.
constexpr u32 kSentinel = 0xCDCDCDCD;

// One world: a group object with two members and entry definitions, the
// synced object, a parent candidate and a tracked object. Objects of the two
// worlds pair up by id.
struct World {
  // Everything here is a guest address. For the counted rows it is the address of element 0, so
  // `values_a + 4` is the second value of member a.
  u32 group, object, parent, other_parent, tracked, member_a, member_b, referenced;
  u32 values_a, values_b, defaults_a;
  u32 instances_a, words_a;
  u32 entries[3];
  u32 nodes[2];
  u32 children[2];
  u32 sub;
};

// Both worlds share one stream buffer: Write(a) fills it and Read(b) starts again at its first
// bit, so a read sees whatever the last write or a deliberate edit left there. The fakes keep
// their call lists for the whole test, which is why tests that loop over cases take a count before
// each pass and compare differences.
class WorldSyncTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutSyncTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, -4.0f);
    buffer = env.Alloc(kCapacity);
    stream = env.Alloc(sizeof(BitStream));
    context = env.Alloc(sizeof(BitSyncContext));
    constants = env.Alloc(64);
    // Builds a 4x4 identity matrix: elements 0, 5, 10 and 15 become 1 and the rest 0. It is what
    // GetVmxConstants hands out, and so the matrix that Placements copies to make a relative
    // matrix equal to the constant.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(constants + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    // Tests expect to find 1 here again after a sync, including one that read a damaged stream, so
    // any change made during the sync has to be undone on each way out.
    g.Write<s32>(guest::core::title::kScriptRunMode, 1);
    // Has to run before Build, which stores node_table and record_table into the objects. Both are
    // still 0 until Fakes allocates them.
    Fakes();
    // The two worlds live side by side in one guest memory, so their handle indices must not
    // overlap: this one takes 10 to 17 and the other 60 to 67. The ids differ in the base but
    // agree in the low 12 bits.
    a = Build(0x1000, 10);
    b = Build(0x2000, 60);
  }

  // Neighbours with a small wire format of their own, so that a pair's
  // writer and reader agree and a reader records what it applied.
  void Fakes() {
    // The argument is the address of a word holding the id, not the id itself. An id outside the
    // map gives 0, the answer for an object that does not exist in the reading world.
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "lookup").Does([this](PPCContext& c, u8*) {
      const auto it = ids.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == ids.end() ? 0 : it->second;
    });
    // A root without an entry counts 0 channels, since the map's operator[] inserts a zero. Build
    // therefore registers both members of each world.
    env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot), "count").Does([this](PPCContext& c, u8*) { c.r3.u64 = root_count[c.r3.u32]; });
    env.FakeAt(AddressOf(guest::core::routine::PartHostIsAnyPartFlagged), "enabled").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = root_enabled.count(c.r3.u32) ? root_enabled[c.r3.u32] : 1;
    });
    // Channels are on unless a test lists the pair of root object and channel index, so {member_a,
    // 1} switches off the second value of member a alone.
    env.FakeAt(AddressOf(guest::core::routine::PartHostIsPartFlagged), "channel").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = channel_off.count({c.r3.u32, c.r4.u32}) ? 0 : 1;
    });
    // Word pairs: a writer sends the word at its record, a reader stores it.
    for (const auto& [w, r] : {std::pair{AddressOf(guest::script::tracks::routine::PackHandleRecord), AddressOf(guest::script::tracks::routine::UnpackHandleRecord)},
                               {AddressOf(guest::script::routine::SlotListRecordWrite), AddressOf(guest::script::routine::SlotListRecordRead)},
                               {AddressOf(guest::input::routine::WriteEntryState), AddressOf(guest::input::routine::ReadEntryState)},
                               {AddressOf(guest::effects::routine::Class24PackRef), AddressOf(guest::render::routine::Class24UnpackRef)},
                               {AddressOf(guest::input::routine::WriteRefFloatPart), AddressOf(guest::input::routine::ReadRefFloatPart)}}) {
      // The record's first word travels as a plain 32 bits. That fixed size is what lets a test
      // predict the cost of a record in the stream.
      env.FakeAt(w).Does([this](PPCContext& c, u8*) {
        env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), c.r4.u32, g.Read<u32>(c.r3.u32), 32u, 0u);
      });
      env.FakeAt(r).Does([this](PPCContext& c, u8*) { env.Call(AddressOf(guest::core::routine::BitStreamReadU32), c.r4.u32, c.r3.u32, 32u, 0u); });
    }
    // Adds the sixth register argument to the word before sending it, so the reader's result shows
    // which flag the writer was passed: 0x44 sent with a flag of 1 arrives as 0x45. Just the low
    // 16 bits are sent.
    env.FakeAt(AddressOf(guest::world::routine::EntryTableWriteEntryBits)).Does([this](PPCContext& c, u8*) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), c.r5.u32, g.Read<u32>(c.r3.u32 + 4) + c.r6.u32, 16u, 0u);
    });
    env.FakeAt(AddressOf(guest::render::routine::FadeEntrySetReadEntry)).Does([this](PPCContext& c, u8*) {
      env.Call(AddressOf(guest::core::routine::BitStreamReadU32), c.r5.u32, c.r3.u32 + 4, 16u, 0u);
    });
    // The three getters return different values, two of them negative, so that a swapped argument
    // or a lost sign shows up in the call to SetValueAndUpdateTracked, which is expected to
    // receive -5, 3 and -1 in that order.
    env.FakeAt(AddressOf(guest::render::routine::GetSelectedEntryIndexA)).Returns(static_cast<u64>(-5));
    env.FakeAt(AddressOf(guest::render::routine::GetSelectedEntryIndexC)).Returns(3);
    env.FakeAt(AddressOf(guest::render::routine::GetSelectedEntryIndexB)).Returns(static_cast<u64>(-1));
    // The pointers to some fakes are kept so that tests can count their calls and look at the
    // arguments. Fakes without a kept pointer just stand in for a neighbour.
    set_tracked = &env.FakeAt(AddressOf(guest::effects::routine::SetValueAndUpdateTracked), "tracked");
    entry_flag = &env.FakeAt(AddressOf(guest::effects::routine::ApplyNodeEntryFlag), "entry flag");
    env.FakeAt(AddressOf(guest::script::routine::EnterGlobalObjectRing));
    select_child = &env.FakeAt(AddressOf(guest::script::routine::SelectChildRecord), "select");
    state_bit = &env.FakeAt(AddressOf(guest::script::routine::SetObjectStateBit), "state bit");
    kill = &env.FakeAt(AddressOf(guest::script::routine::KillObject), "kill");
    propagate = &env.FakeAt(AddressOf(guest::script::routine::PropagateInheritedFlags), "propagate");
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink));
    attach = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach");
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Returns(constants);
    // Compares the 64 bytes, not the float values, so a matrix counts as the constant only when it
    // is bit for bit the same.
    env.FakeAt(AddressOf(guest::render::routine::Mat44Compare)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = std::memcmp(g.Host(c.r3.u32), g.Host(c.r4.u32), 64) == 0 ? 1 : 0;
    });
    // Ignores the matrix and gives the angles 0.25, 0.5 and 0.75, so the values expected on the
    // reading side are known in advance.
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, 0.25f * static_cast<float>(i + 1));
    });
    // Puts each angle into the first element of its row, at +0, +16 and +32. The other elements
    // are left as they were, so a test can recognise a rebuilt rotation by finding 0.25 at the
    // start of the matrix.
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r3.u32 + 16 * i, static_cast<float>(c.f[1 + i]));
    });
    env.FakeAt(AddressOf(guest::render::routine::LinkedSpatialNodeLinkTo));
    restore_link = &env.FakeAt(AddressOf(guest::script::routine::ApplyTransformRecord), "restore");
    env.FakeAt(AddressOf(guest::script::routine::Class45DynamicCast)).Returns(0);
    // Clears the bits of the third argument first and then sets those of the second, so a bit
    // named in both ends up set.
    env.FakeAt(AddressOf(guest::render::routine::FlaggedEntryChangeFlags)).Does([this](PPCContext& c, u8*) {
      const u16 flags = g.Read<u16>(c.r3.u32 + 8);
      g.Write<u16>(c.r3.u32 + 8, static_cast<u16>((flags & ~c.r5.u32) | c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeGetExtraWord)).Returns(static_cast<u64>(-2));
    set_level = &env.FakeAt(AddressOf(guest::effects::routine::SlottedNodeSetStage), "level");
    // The subobject is taken to sit inside the object at +304, which is why Placements writes the
    // world translation at +304 + 48.
    env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
    refresh = &env.FakeAt(AddressOf(guest::script::routine::RefreshLinkedObjects), "refresh");
    // These addresses serve as targets for the method tables below, so that a call made through a
    // table slot lands in a recording fake.
    node_slot35 = &env.FakeAt(0x823FE100, "node 35");
    node_slot13 = &env.FakeAt(0x823FE104, "node 13");
    child_slot = &env.FakeAt(0x823FE108, "child pass");
    record_write = &env.FakeAt(0x823FE10C, "record 18");
    record_read = &env.FakeAt(0x823FE110, "record 19");
    // A record sends 12 bits and the matching reader stores them at +8 of its own record, so
    // finding 0xABC there shows both that the call was made and which record received it.
    record_write->Does([this](PPCContext& c, u8*) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), c.r4.u32, 0xABCu, 12u, 0u); });
    record_read->Does([this](PPCContext& c, u8*) {
      env.Call(AddressOf(guest::core::routine::BitStreamReadU32), c.r4.u32, c.r3.u32 + 8, 12u, 0u);
    });
    // Tables of 48 words, indexed by slot number. Slots that the sync calls are filled in here; a
    // new call through another slot needs an entry of its own.
    node_table = env.Alloc(4 * 48);
    g.Write<u32>(node_table + 4 * 35, node_slot35->address());
    g.Write<u32>(node_table + 4 * 13, node_slot13->address());
    record_table = env.Alloc(4 * 48);
    // Three slots share one fake, so the count in `child_slot` is the sum over all of them and
    // does not tell them apart.
    for (const u32 slot : {13u, 14u, 17u}) g.Write<u32>(record_table + 4 * slot, child_slot->address());
    g.Write<u32>(record_table + 4 * 18, record_write->address());
    g.Write<u32>(record_table + 4 * 19, record_read->address());
  }

  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    // Fields that a test does not set must read as 0, which stands for a null pointer, an absent
    // handle or a cleared flag in the checks below.
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // A live object with an id; its handle index is `index`.
  u32 NewObject(u32 id, u32 index) {
    const u32 o = Zeroed(kObjectSize);
    g.Write<u32>(o + 48, id);
    g.Write<u32>(o + 52, 0);
    g.Write<u32>(o + 56, 0x10);
    // The object holds a node inside itself at +176, and the first word of a node is its method
    // table, just as in the separate nodes that Build allocates.
    g.Write<u32>(o + 176, node_table);
    Live(o, index);
    return o;
  }
  u32 Array(const std::vector<u32>& words) { return Counted(words); }
  u32 FloatRow(const std::vector<float>& values) {
    std::vector<u32> words;
    // Keeps the exact bits of each float, so a value and its default that were built from the same
    // literal match completely.
    for (const float v : values) words.push_back(std::bit_cast<u32>(v));
    return Counted(words);
  }

  // Both worlds have the same shape; the ids of the writer's objects name
  // the reader's twins.
  World Build(u32 id_base, u32 index) {
    World w{};
    w.group = NewObject(id_base + 1, index);
    w.object = NewObject(id_base + 2, index + 1);
    w.parent = NewObject(id_base + 3, index + 2);
    w.other_parent = NewObject(id_base + 4, index + 3);
    w.tracked = NewObject(id_base + 5, index + 4);
    w.member_a = NewObject(id_base + 6, index + 5);
    w.member_b = NewObject(id_base + 7, index + 6);
    w.referenced = NewObject(id_base + 8, index + 7);
    // The object refers to its group by handle, not by address. The handle at +68 has to exist by
    // now, so the objects are created before any of the links.
    g.Write<u32>(w.object + 88, g.Read<u32>(w.group + 68));
    g.Write<u32>(w.object + 420, 1);
    // These counts must equal the lengths of the value rows, 3 for member a and 2 for member b. A
    // member whose count disagrees with its row is left out of the stream.
    root_count[w.member_a] = 3;
    root_count[w.member_b] = 2;
    // Member defaults and rows.
    const u32 da = Zeroed(16), db = Zeroed(16);
    // The defaults equal the values stored in the object further down, so a freshly built world
    // sends no member value in full. The costs measured against `base` rely on this.
    w.defaults_a = FloatRow({1.0f, 2.0f, 3.0f});
    g.Write<u32>(da + 8, g.Read<u32>(w.member_a + 68));
    g.Write<u32>(da + 12, w.defaults_a);
    g.Write<u32>(db + 8, g.Read<u32>(w.member_b + 68));
    g.Write<u32>(db + 12, FloatRow({5.0f, 6.0f}));
    // The definitions and the member handles are parallel lists: position 0 is member a and
    // position 1 is member b in both, and in the object's rows of values and instances as well.
    g.Write<u32>(w.group + 160, Array({da, db}));
    g.Write<u32>(w.group + 172, Array({g.Read<u32>(w.member_a + 68), g.Read<u32>(w.member_b + 68)}));
    w.values_a = FloatRow({1.0f, 2.0f, 3.0f});
    w.values_b = FloatRow({5.0f, 6.0f});
    g.Write<u32>(w.object + 752, Array({w.values_a, w.values_b}));
    w.instances_a = Counted({0, 0, 0});
    g.Write<u32>(w.object + 764, Array({w.instances_a, Counted({0, 0})}));
    w.words_a = Counted({0, 0});
    g.Write<u32>(w.object + 756, Array({w.words_a}));
    // Entries: the second has no definition bit, the third no definition.
    const u32 d0 = Zeroed(64), d1 = Zeroed(64);
    g.Write<u16>(d0 + 56, 1);
    g.Write<u32>(w.group + 108, Array({d0, d1}));
    for (u32 &e : w.entries) e = Zeroed(32);
    // Three entries against two definitions, so the last position has no partner in the group's
    // list and the sync meets lists of unequal length.
    g.Write<u32>(w.object + 712, Array({w.entries[0], w.entries[1], w.entries[2]}));
    // Nodes: one linked, a null position, one unlinked.
    for (u32 &n : w.nodes) {
      n = Zeroed(400);
      g.Write<u32>(n, node_table);
    }
    // The null in the middle makes the position in the list differ from the index into `nodes`:
    // the second node sits at position 2.
    g.Write<u32>(w.object + 704, Array({w.nodes[0], 0, w.nodes[1]}));
    // Child records.
    for (u32 &c : w.children) {
      c = Zeroed(32);
      g.Write<u32>(c, record_table);
    }
    // Same shape as the node list: child index 2 names `children[1]`, index 1 is a null record and
    // index 3 is one past the end.
    g.Write<u32>(w.object + 724, Array({w.children[0], 0, w.children[1]}));
    g.Write<u32>(w.object + 732, Array({}));
    g.Write<u32>(w.object + 740, Array({w.children[1]}));
    g.Write<u32>(w.object + 680, Array({1}));
    w.sub = Zeroed(256);
    g.Write<u32>(w.object + 748, w.sub);
    g.Write<u32>(w.object + 720, Zeroed(20));
    g.Write<u32>(w.object + 868, Zeroed(8));
    // The resting state is top level: no attach slot (-1), no slot applied yet (0xFFFF) and no
    // child record selected (-1).
    g.Write<s16>(w.object + 152, -1);
    g.Write<u16>(w.object + 544, 0xFFFF);
    g.Write<s8>(w.object + 148, -1);
    return w;
  }

  void Stream(s32 capacity) { testing::ResetStream(g, stream, buffer, capacity); }
  void Context(u32 mode, bool complete) { testing::ResetContext(g, context, stream, mode, 0, complete ? 1 : 0); }
  s32 Write(const World& w, bool complete, u32 mode = 0x1) {
    // Old bits have to go first, since a shorter write after a longer one would otherwise leave
    // the tail of the earlier stream behind it.
    std::memset(g.Host(buffer), 0, kCapacity);
    Stream(kCapacity);
    Context(mode, complete);
    // Nothing resolves by id while writing. If the writer looked up an id it would get 0, so names
    // are resolved by the reading side alone.
    ids.clear();
    env.Call(AddressOf(guest::script::routine::WorldObjectSyncState), w.object, context);
    // The result is the length of the stream in bits, which the tests compare with what the reader
    // used up.
    return g.At<BitStream>(stream).cursor;
  }
  // Reads into `w`, the ids naming the objects of `w`.
  s32 Read(const World& w, bool complete, s32 capacity = kCapacity, u32 mode = 0x2) {
    // Resets the stream but leaves the buffer as it is, so the reader gets the bits of the last
    // Write or a damaged copy. `capacity` is in bytes and can be smaller than what was written.
    Stream(capacity);
    Context(mode, complete);
    ids.clear();
    for (const u32 o : {w.group, w.object, w.parent, w.other_parent, w.tracked, w.member_a, w.member_b,
                        w.referenced}) {
      // Moves the reader's id into the writer's range: 0x2003 becomes 0x1003, the id the writer
      // sent for its own parent, which therefore resolves to the reader's parent. For this to
      // work, id bases must have zero in the low 12 bits and the writer must use 0x1000.
      ids[(g.Read<u32>(o + 48) & 0xFFF) | 0x1000] = o;
    }
    env.Call(AddressOf(guest::script::routine::WorldObjectSyncState), w.object, context);
    return g.At<BitStream>(stream).cursor;
  }
  u32 Handle(u32 o) { return g.Read<u32>(o + 68); }
  float F(u32 at) { return g.Read<float>(at); }

  u32 buffer = 0, stream = 0, context = 0, constants = 0, node_table = 0, record_table = 0;
  World a{}, b{};
  std::map<u32, u32> ids, root_count, root_enabled;
  std::set<std::pair<u32, u32>> channel_off;
  FakeFunction *set_tracked = nullptr, *entry_flag = nullptr, *select_child = nullptr, *state_bit = nullptr,
               *kill = nullptr, *propagate = nullptr, *attach = nullptr, *restore_link = nullptr,
               *set_level = nullptr, *refresh = nullptr, *node_slot35 = nullptr, *node_slot13 = nullptr,
               *child_slot = nullptr, *record_write = nullptr, *record_read = nullptr;
};

TEST_F(WorldSyncTest, CompleteSnapshotAgreesSectionBySection) {
  // Member values: a default, a changed value, a NaN; member b's root has
  // a different channel count on both sides, so it is skipped by both.
  g.Write<float>(a.values_a + 4, 2.71875f);
  // NaN compares unequal to everything, its own default included, so it takes the path of a
  // changed value.
  g.Write<float>(a.values_a + 8, std::numeric_limits<float>::quiet_NaN());
  // The reader starts with values that differ from both the default and the sent ones, so a
  // position that was not written would keep 9 and be noticed.
  g.Write<float>(b.values_a, 9.0f);
  g.Write<float>(b.values_a + 4, 9.0f);
  // Both sides have to disagree with the row length of 2 in the same way. If one side alone
  // skipped the member, the reader would lose its place in the stream.
  root_count[a.member_b] = 7;
  root_count[b.member_b] = 7;
  g.Write<float>(b.values_b, 9.0f);
  // Member instances and words.
  g.Write<u32>(a.instances_a + 4, Handle(a.referenced));
  g.Write<u32>(a.words_a, 0x12345678);
  g.Write<u32>(a.words_a + 4, 1);
  // Core state.
  g.Write<u32>(a.object + 140, 0x1 | 0x10);
  g.Write<u32>(b.object + 140, 0x400);
  g.Write<u32>(b.object + 164, 9);
  g.Write<u32>(a.object + 760, Handle(a.referenced));
  g.Write<s32>(a.object + 160, 123456);
  g.Write<u32>(a.object + 92, 0xFEED);
  g.Write<u32>(g.Read<u32>(a.object + 720), Handle(a.tracked));
  g.Write<u32>(g.Read<u32>(b.object + 720) + 8, 0x77);
  g.Write<u32>(g.Read<u32>(a.object + 868), 0xBEEF);
  g.Write<s8>(a.object + 148, 2);
  g.Write<u32>(a.object + 604, Handle(a.tracked));
  g.Write<float>(a.object + 172, 1.5f);
  // Writer 0x1E3, reader 0x0F. The reader keeps its low bits and takes over 0xE0 from the writer,
  // which gives 0xEF; the writer's 0x100 does not cross.
  g.Write<u16>(a.object + 376, 0x1E0 | 0x3);
  g.Write<u16>(b.object + 376, 0x0F);
  g.Write<float>(a.object + 372, 12.5f);
  g.Write<float>(a.object + 620, 0.75f);
  g.Write<float>(b.object + 616, 0.5f);
  // Node links, entries, sub-object, node part.
  g.Write<u32>(a.nodes[0] + 372, 1);
  g.Write<u16>(a.entries[0] + 8, 1);
  g.Write<u32>(a.entries[0], 0xE0);
  g.Write<u32>(b.entries[1], kSentinel);
  g.Write<u32>(a.entries[1], 0xE1);
  g.Write<u32>(a.sub + 96, 0x20);
  g.Write<u32>(a.sub + 200, 0x200);
  g.Write<u32>(a.sub + 180, 0x180);
  g.Write<float>(a.sub + 212, 2.5f);
  g.Write<u32>(a.sub + 176, 0x1760);
  g.Write<s16>(a.sub + 102, -300);
  g.Write<u32>(a.sub + 104, Handle(a.tracked));
  g.Write<u32>(a.object + 176 + 4, 0x44);

  const s32 written = Write(a, true);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
  const s32 read = Read(b, true);
  // Equal cursors show that the reader used exactly the bits the writer produced. A section that
  // reads one bit too many or too few would shift everything behind it.
  EXPECT_EQ(read, written);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);

  // Section 1.
  EXPECT_EQ(F(b.values_a), 1.0f) << "a value equal to its default reads the default";
  EXPECT_EQ(F(b.values_a + 4), 2.71875f);
  EXPECT_EQ(F(b.values_a + 8), 0.0f) << "NaN is always sent (its fixed-point field reads 0), never the default";
  EXPECT_EQ(F(b.values_b), 9.0f) << "a member skipped on both sides";
  // Sections 2 and 3.
  EXPECT_EQ(g.Read<u32>(b.instances_a + 4), Handle(b.referenced));
  EXPECT_EQ(g.Read<u32>(b.words_a), 0x12345678u);
  EXPECT_EQ(g.Read<u32>(b.words_a + 4), 1u);
  // Section 4.
  EXPECT_EQ(g.Read<u32>(b.object + 140), 0x10u) << "0x10 mirrored, 0x400 cleared on restore";
  EXPECT_EQ(g.Read<u32>(b.object + 164), 0u);
  ASSERT_EQ(state_bit->calls().size(), 1u);
  EXPECT_EQ(state_bit->calls()[0].r[1], 1u);
  EXPECT_TRUE(kill->calls().empty());
  EXPECT_EQ(g.Read<u32>(b.object + 760), Handle(b.referenced));
  EXPECT_EQ(g.Read<s32>(b.object + 160), 123456);
  EXPECT_EQ(g.Read<u32>(b.object + 92), 0xFEEDu);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(b.object + 720)), Handle(b.tracked));
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(b.object + 720) + 8), 0u) << "the block is cleared first";
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(b.object + 868)), 0xBEEFu);
  ASSERT_FALSE(select_child->calls().empty());
  EXPECT_EQ(select_child->calls()[0].r[1], 2u);
  ASSERT_EQ(set_tracked->calls().size(), 1u);
  EXPECT_EQ(set_tracked->calls()[0].r[1], Handle(b.tracked));
  EXPECT_EQ(static_cast<s32>(set_tracked->calls()[0].r[2]), -5);
  EXPECT_EQ(static_cast<s32>(set_tracked->calls()[0].r[3]), 3);
  EXPECT_EQ(static_cast<s32>(set_tracked->calls()[0].r[4]), -1);
  EXPECT_EQ(F(b.object + 172), 1.5f);
  EXPECT_EQ(g.Read<u16>(b.object + 376), 0xEF) << "bits 0xE0 sent, the rest kept";
  EXPECT_EQ(F(b.object + 372), 12.5f);
  EXPECT_EQ(F(b.object + 616), 0.0f);
  EXPECT_EQ(F(b.object + 620), 0.75f);
  // Child-record passes: +740, +724 (two records), +732.
  EXPECT_EQ(child_slot->calls().size(), 2u * 3u);
  // Section 6: the linked node restores its link, the other is unlinked.
  ASSERT_EQ(restore_link->calls().size(), 1u);
  EXPECT_EQ(restore_link->calls()[0].r[1], 0u);
  ASSERT_EQ(node_slot13->calls().size(), 1u);
  EXPECT_EQ(node_slot13->calls()[0].r[0], b.nodes[1]);
  // Section 7: only the entry with a definition bit.
  EXPECT_EQ(g.Read<u32>(b.entries[0]), 0xE0u);
  EXPECT_EQ(g.Read<u16>(b.entries[0] + 8), 1);
  EXPECT_EQ(g.Read<u32>(b.entries[1]), kSentinel);
  // Section 8.
  EXPECT_EQ(g.Read<u32>(b.sub + 96), 0x20u);
  EXPECT_EQ(g.Read<u32>(b.sub + 200), 0x200u);
  EXPECT_EQ(g.Read<u32>(b.sub + 180), 0x180u);
  EXPECT_EQ(F(b.sub + 212), 2.5f);
  EXPECT_EQ(g.Read<u32>(b.sub + 176), 0x1760u);
  // A negative value shows that the 16-bit field keeps its sign on the way.
  EXPECT_EQ(g.Read<s16>(b.sub + 102), -300);
  EXPECT_EQ(g.Read<u32>(b.sub + 104), Handle(b.tracked));
  // Section 9 and 10: the node part and the placement (top level, -1: the
  // world transform).
  EXPECT_EQ(g.Read<u32>(b.object + 176 + 4), 0x45u) << "the complete flag reached the node part";
  ASSERT_EQ(set_level->calls().size(), 1u);
  EXPECT_EQ(static_cast<s32>(set_level->calls()[0].r[1]), -2);
}

TEST_F(WorldSyncTest, MemberValuesCostAndDisagreeingCounts) {
  const s32 base = Write(a, false);
  g.Write<float>(a.values_a + 4, 2.5f);
  // A value equal to its default costs a single bit, so a changed one takes 30 bits in all and
  // raises the total by 29.
  EXPECT_EQ(Write(a, false), base + 29) << "a changed value: its bit and 28 bits after the compact 0";
  g.Write<float>(a.values_a + 4, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(Write(a, false), base + 29);
  // A position whose channel is off is skipped: its value bit and its
  // instance id (0, two bits) are gone.
  channel_off.insert({a.member_a, 1});
  // The value at this position is still NaN, yet its 29 extra bits do not show: the whole position
  // is gone, leaving base minus one value bit and two instance bits.
  EXPECT_EQ(Write(a, false), base - 3);
  channel_off.clear();
  // Disagreeing counts: the section keeps its presence bit and has no body.
  g.Write<float>(a.values_a + 4, 2.0f);
  // One row for two members. The whole section is dropped, not just member b, which removes the 3
  // + 2 value bits. The first value was set back to its default beforehand so that it adds
  // nothing.
  g.Write<u32>(a.object + 752, Array({a.values_a}));
  const s32 empty = Write(a, false);
  EXPECT_EQ(empty, base - 5) << "the five presence bits of the member values are gone";
  g.Write<float>(b.values_a, 8.0f);
  // The reader needs the same mismatch, because it decides from its own lists whether a body
  // follows. Its 8 then survives because no value is read.
  g.Write<u32>(b.object + 752, Array({b.values_a}));
  EXPECT_EQ(Read(b, false), empty);
  EXPECT_EQ(F(b.values_a), 8.0f);
  // Member words only in complete snapshots.
  g.Write<u32>(a.words_a, 0x55);
  Write(a, false);
  Read(b, false);
  EXPECT_EQ(g.Read<u32>(b.words_a), 0u);
}

TEST_F(WorldSyncTest, MemberSectionsAskForTheFasterRateWithFlagOne) {
  // The sections opened, as (record, rate), around the real write flag.
  std::vector<std::pair<u32, s32>> opened;
  env.FakeAt(AddressOf(guest::script::routine::BitSyncWriteFlag))
      .Does([this, &opened, body = env.LinkedBody(AddressOf(guest::script::routine::BitSyncWriteFlag))](PPCContext& c, u8* base) {
        // Records the call as an offset from the object and then runs the linked body, so the flag
        // still reaches the stream and the later sections behave as usual.
        opened.emplace_back(c.r4.u32 - a.object, static_cast<s32>(c.r5.u32));
        body(c, base);
      });
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    opened.clear();
    // Just bit 0x1 differs between the two passes. The records at 836 and 842 change their rate
    // from 50 to 25 with it, while the others stay at 1.
    g.Write<u32>(a.object + 140, fast ? 0x11u : 0x10u);
    Write(a, true);
    const s32 member = fast ? 25 : 50;
    EXPECT_EQ(opened, (std::vector<std::pair<u32, s32>>{
                          {836, member}, {842, member}, {830, 1}, {812, 1}, {854, 1}, {860, 1}, {848, 1},
                          {818, 1}, {818, 1}}));
  }
}

TEST_F(WorldSyncTest, ParentsAndAttachSlots) {
  struct Case {
    const char* name;
    bool writer_has_parent;
    s16 writer_slot;
    int reader_parent;  // 0 none, 1 the twin, 2 the other parent
    u16 applied;
    bool moved;
    int expected_parent;
    s16 expected_slot;
  };
  // What the reader compares is the parent and the slot last applied at +544. With the same
  // parent, an applied 3 against a sent 4 moves the object, and an applied 4 leaves it alone.
  const Case cases[] = {
      {"re-parent", true, 4, 0, 0xFFFF, true, 1, 4},
      {"attach slot alone", true, 4, 1, 3, true, 1, 4},
      {"already in place", true, 4, 1, 4, false, 1, 4},
      {"top level stays", false, -1, 0, 0xFFFF, false, 0, -1},
      {"to top level", false, -1, 2, 0xFFFF, true, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a = Build(0x1000, 100);
    b = Build(0x2000, 200);
    if (c.writer_has_parent) {
      g.Write<u32>(a.object + 780, a.parent);
      g.Write<s16>(a.object + 152, c.writer_slot);
    }
    const u32 reader_parent = c.reader_parent == 1 ? b.parent : c.reader_parent == 2 ? b.other_parent : 0;
    if (reader_parent != 0) {
      g.Write<u32>(b.object + 780, reader_parent);
      // An only child: the parent's +784 points to it, and its two sibling links at +788 and +792
      // point back to itself. A half-built ring would be a state that the unlinking code does not
      // expect.
      g.Write<u32>(reader_parent + 784, b.object);
      g.Write<u32>(b.object + 788, b.object);
      g.Write<u32>(b.object + 792, b.object);
      g.Write<s16>(b.object + 152, c.writer_slot);
    }
    g.Write<u16>(b.object + 544, c.applied);
    const size_t propagated = propagate->calls().size();
    Write(a, false);
    Read(b, false);
    const u32 expected = c.expected_parent == 1 ? b.parent : 0;
    EXPECT_EQ(g.Read<u32>(b.object + 780), expected);
    EXPECT_EQ(g.Read<s16>(b.object + 152), c.expected_slot);
    // The propagation runs once for an actual move and not at all when nothing changed, so the
    // count separates a real move from a harmless rewrite of the same parent.
    EXPECT_EQ(propagate->calls().size() - propagated, c.moved ? 1u : 0u);
    if (expected != 0) {
      EXPECT_EQ(g.Read<u32>(expected + 784), b.object);
      EXPECT_EQ(g.Read<u32>(b.object + 788), b.object);
      EXPECT_EQ(g.Read<u32>(b.object + 792), b.object);
    }
    if (reader_parent != 0 && reader_parent != expected) {
      // The object was the old parent's only child, so taking it out must leave that child list
      // empty and not pointing at an object that has moved away.
      EXPECT_EQ(g.Read<u32>(reader_parent + 784), 0u);
    }
  }
}

TEST_F(WorldSyncTest, SelfAndDescendantParentsLeaveTheObjectAtTopLevel) {
  // The writer names the object itself, then one of its children.
  for (const bool self : {true, false}) {
    SCOPED_TRACE(self ? "self" : "descendant");
    a = Build(0x1000, 300);
    b = Build(0x2000, 400);
    // In the reader's world, b.parent hangs below b.object.
    g.Write<u32>(b.parent + 780, b.object);
    g.Write<u32>(b.object + 784, b.parent);
    g.Write<u32>(b.parent + 788, b.parent);
    g.Write<u32>(b.parent + 792, b.parent);
    g.Write<u32>(a.object + 780, self ? a.object : a.parent);
    g.Write<s16>(a.object + 152, 2);
    Write(a, false);
    Read(b, false);
    EXPECT_EQ(g.Read<u32>(b.object + 780), 0u);
    EXPECT_EQ(g.Read<s16>(b.object + 152), -1);
    // The object must leave the sibling ring as well, since a top-level object belongs to no
    // parent's list.
    EXPECT_EQ(g.Read<u32>(b.object + 788), 0u);
    EXPECT_EQ(g.Read<u32>(b.parent + 780), b.object) << "the child keeps its place";
  }
}

TEST_F(WorldSyncTest, RemovalCodes) {
  struct Case {
    const char* name;
    u32 writer_flags, reader_flags;
    size_t kills;
    u32 flags_after;
  };
  // Flag 0x4 decides the case. Set on the writer and clear on the reader it leads to a kill, set
  // on both it changes nothing, and clear on the writer it removes 0x4 and 0x800 from the reader.
  const Case cases[] = {
      {"removed on the writer", 0x4, 0x0, 1, 0x0},
      {"already removing on the reader", 0x4, 0x4 | 0x800, 0, 0x4 | 0x800},
      {"restored on the reader", 0x0, 0x4 | 0x800, 0, 0x0},
  };
  for (const Case& c : cases) {
    g.Write<u32>(a.object + 140, c.writer_flags);
    g.Write<s16>(a.object + 170, -7);
    g.Write<u32>(b.object + 140, c.reader_flags);
    const size_t kills = kill->calls().size(), bits = state_bit->calls().size();
    EXPECT_EQ(Read(b, false, kCapacity), Write(a, false)) << c.name;
    EXPECT_EQ(kill->calls().size() - kills, c.kills) << c.name;
    if (c.kills == 1) {
      // The kill receives the writer's value from +170 with its sign kept.
      EXPECT_EQ(static_cast<s32>(kill->calls().back().r[1]), -7) << c.name;
    }
    // In the first case the flags stay 0 although the object was killed, because KillObject is a
    // fake here and sets nothing.
    EXPECT_EQ(g.Read<u32>(b.object + 140), c.flags_after) << c.name;
    EXPECT_EQ(state_bit->calls().size() - bits, (c.flags_after & 0x4) == 0 ? 1u : 0u) << c.name;
  }
}

TEST_F(WorldSyncTest, Placements) {
  struct Case {
    const char* name;
    bool parent;
    bool constant_matrix;
    s8 child_index;
    size_t slot35, refreshes, record_reads;
  };
  // The last three columns tell the ways of placing apart: a relative transform goes through node
  // slot 35, a world transform through the refresh, and a selected child record reads its own
  // data. A relative matrix equal to the constant needs none of them.
  const Case cases[] = {
      {"relative matrix is the constant", true, true, -1, 0, 0, 0},
      {"relative transform", true, false, -1, 1, 0, 0},
      {"world transform", false, false, -1, 0, 1, 0},
      {"child record places", false, false, 2, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a = Build(0x1000, 500);
    b = Build(0x2000, 600);
    if (c.parent) {
      g.Write<u32>(a.object + 780, a.parent);
      g.Write<u32>(b.object + 780, b.parent);
      g.Write<u32>(b.parent + 784, b.object);
      g.Write<u32>(b.object + 788, b.object);
      g.Write<u32>(b.object + 792, b.object);
      g.Write<s16>(a.object + 152, 1);
      g.Write<s16>(b.object + 152, 1);
      // The slot counts as applied already, so the parent section has nothing to move and the
      // calls counted below come from the placement.
      g.Write<u16>(b.object + 544, 1);
    }
    std::memcpy(g.Host(a.object + 480), g.Host(constants), 64);
    // Offset 52 is element 13, part of the translation row. Changing it is enough to make the byte
    // comparison with the constant fail.
    if (!c.constant_matrix) g.Write<float>(a.object + 480 + 52, 3.5f);
    g.Write<float>(a.object + 304 + 48, -6.25f);
    g.Write<s8>(a.object + 148, c.child_index);
    const size_t s35 = node_slot35->calls().size(), r = refresh->calls().size(), rr = record_read->calls().size();
    EXPECT_EQ(Read(b, false), Write(a, false));
    EXPECT_EQ(node_slot35->calls().size() - s35, c.slot35);
    EXPECT_EQ(refresh->calls().size() - r, c.refreshes);
    EXPECT_EQ(record_read->calls().size() - rr, c.record_reads);
    if (c.slot35 == 1) {
      const u32 m = node_slot35->calls().back().r[1];
      // The translation arrives as sent, while the rotation is rebuilt from the three angles.
      EXPECT_EQ(F(m + 52), 3.5f);
      EXPECT_EQ(F(m), 0.25f) << "the rotation rebuilt from the angles";
    }
    if (c.refreshes == 1) {
      EXPECT_EQ(F(refresh->calls().back().r[1] + 48), -6.25f);
      EXPECT_EQ(refresh->calls().back().r[3], 1u) << "not a complete snapshot";
    }
    if (c.record_reads == 1) {
      EXPECT_EQ(record_read->calls().back().r[0], b.children[1]);
      EXPECT_EQ(g.Read<u32>(b.children[1] + 8), 0xABCu);
    }
  }
}

TEST_F(WorldSyncTest, BadChildIndexMakesNoCallAndEndsTheStream) {
  // Both sides hold a null record at 1 and three records in all; the writer
  // makes no call either, so the reader meets what a damaged stream gives.
  g.Write<u32>(a.object + 724, Array({a.children[0], 0, a.children[1]}));
  g.Write<u32>(b.object + 724, Array({b.children[0], 0, b.children[1]}));
  for (const s8 k : {s8{1}, s8{3}, s8{7}}) {  // a null record, one past, far past
    g.Write<s8>(a.object + 148, k);
    const size_t writes = record_write->calls().size(), reads = record_read->calls().size();
    const s32 written = Write(a, false);
    // Rounds the length up to whole bytes, so a write of 100 bits gives the reader 13 bytes.
    const s32 capacity = (written + 7) / 8;
    EXPECT_EQ(record_write->calls().size(), writes) << int{k};
    // Giving up means moving the cursor to the very end, 8 times the capacity, so that nothing
    // after the bad index is taken for valid data.
    EXPECT_EQ(Read(b, false, capacity), 8 * capacity) << int{k} << ": the read stream is given up";
    EXPECT_EQ(record_read->calls().size(), reads) << int{k};
    EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
  }
}

TEST_F(WorldSyncTest, EntriesAndNodeLinksCost) {
  const s32 base = Write(a, false);
  g.Write<u16>(a.entries[0] + 8, 1);
  // Whether the entry is on costs the same either way; the difference is the 32-bit word sent by
  // the fake writer.
  EXPECT_EQ(Write(a, false), base + 32) << "an entry that is on sends its state";
  g.Write<u16>(a.entries[0] + 8, 0);
  // A node position holding a null pointer costs nothing: drop it.
  g.Write<u32>(a.object + 704, Array({a.nodes[0], a.nodes[1]}));
  EXPECT_EQ(Write(a, false), base);
}

TEST_F(WorldSyncTest, ObjectsLeftOutOfTheStream) {
  // A group that does not resolve, and a pass without accepted messages.
  g.Write<u32>(a.object + 88, 0x12345);
  EXPECT_EQ(Write(a, true), 0);
  // The group is restored first, so the next empty stream can have no other reason than the 0 at
  // +420. That field matters in mode 0x101, while mode 0x1 still writes the object.
  g.Write<u32>(a.object + 88, Handle(a.group));
  g.Write<u32>(a.object + 420, 0);
  EXPECT_EQ(Write(a, true, 0x101), 0);
  EXPECT_GT(Write(a, true, 0x1), 0);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
}

TEST_F(WorldSyncTest, DamagedStreamsReadWithinTheirData) {
  g.Write<float>(a.values_a + 4, 2.5f);
  g.Write<u32>(a.object + 140, 0x5);
  g.Write<u32>(a.object + 780, a.parent);
  g.Write<u32>(a.object + 604, Handle(a.tracked));
  g.Write<u32>(a.sub + 96, 0x100);
  const s32 bits = Write(a, true);
  const std::vector<u8> clean(g.Host(buffer), g.Host(buffer) + (bits + 7) / 8);
  const u32 guard = buffer + kCapacity - 64;
  auto check = [&](s32 capacity) {
    // Each check starts from a fresh reader, so damage from one stream cannot affect the next.
    // Steps of 10 in the handle index leave room for the 8 objects of a world.
    b = Build(0x2000, 700 + static_cast<u32>(capacity % 50) * 10);
    std::memset(g.Host(guard), 0xEE, 64);
    const size_t reads = record_read->calls().size();
    Read(b, true, capacity);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
    // A damaged index may name a record; never a null or missing one.
    for (size_t i = reads; i < record_read->calls().size(); ++i) {
      const u32 record = static_cast<u32>(record_read->calls()[i].r[0]);
      EXPECT_TRUE(record == b.children[0] || record == b.children[1]) << std::hex << record;
    }
    // No ring of parents.
    u32 at = b.object;
    // A world has 8 objects, so a proper chain of parents reaches 0 within 10 steps. If it does
    // not, the parents form a loop.
    for (int i = 0; i < 10 && at != 0; ++i) at = g.Read<u32>(at + 780);
    EXPECT_EQ(at, 0u);
  };
  // Steps of 3 move the cut through all eight bit positions of a byte, since 3 and 8 share no
  // factor. A cut at 0 leaves the reader a stream of no bytes.
  for (s32 cut = 0; cut <= bits; cut += 3) {
    std::memset(g.Host(buffer), 0, kCapacity - 64);
    std::memcpy(g.Host(buffer), clean.data(), clean.size());
    for (s32 k = cut; k < bits; ++k) {
      // Clears the bits from the cut onwards, counting from the lowest bit of each byte. With a
      // cut at 3 the reader gets one byte in which bits 3 to 7 are 0.
      g.Write<u8>(buffer + static_cast<u32>(k >> 3), g.Read<u8>(buffer + static_cast<u32>(k >> 3)) & ~(1u << (k & 7)));
    }
    check((cut + 7) / 8);
  }
  // The fixed seed repeats the same sequence on each run, so a failing trial can be reproduced.
  std::mt19937 random(83);
  for (int trial = 0; trial < 60; ++trial) {
    std::memcpy(g.Host(buffer), clean.data(), clean.size());
    // Here the length stays right and the contents are wrong: up to three bytes change, which can
    // turn ids, counts and indices into arbitrary values while the reader still has its full data.
    for (int f = 0; f < 3; ++f) g.Write<u8>(buffer + random() % clean.size(), static_cast<u8>(random()));
    check(static_cast<s32>(clean.size()));
  }
}

// ---------------------------------------------------------------------------
// Neighbours

class SyncNeighboursTest : public testing::ObjectWorldTest {};

TEST_F(SyncNeighboursTest, EntriesAreBound) {
  constexpr u32 kEntries[] = {
      // World object registry.
      0x820FCA88, 0x820E81B8, 0x820E4048, 0x820E7450, 0x820FD428,
      // Controller elements and vector-driven update classes.
      0x820F33D8, 0x820F3308, 0x820F3690, 0x820F1CD0, 0x820F2098, 0x820F0338, 0x820F1FD8, 0x820F02B8,
      // Effect definitions, float tracks and material binding sets.
      0x82121B28, 0x82129198,
      // Effect runtime.
      0x8215F718, 0x82166EE8, 0x8215E128, 0x8215DFA8, 0x82166B50, 0x821641A8, 0x8215B580, 0x821640A0,
      // Script op classes, third part.
      0x822086D8, 0x822085D0,
  };
  // A missing body is reported by its address in hex, and the loop goes on, so one run lists all
  // the unbound entries.
  for (const u32 address : kEntries) EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
}

}  // namespace
}  // namespace corvale::guest::script
