// Sphere and box queries over a node's attachment points against a host
// model of the same attachments, with recording fakes for the ignore check,
// the lookups, the volume tests, the Class556 queries and the result list;
// and the tree-node query scopes' on-demand splits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// Both the faked type getter and the fake objects' slot 0 return this value; plain objects answer
// 0x1234 there. Equality of the two therefore decides whether an attachment goes to the Class556
// query or through its sub-objects.
constexpr u32 kClass556Type = 0x00556000;

// One sub-object as the fakes see it. The id keys handle_of and member_of, own_matrix is the
// answer of slot 15, and geometry_hit travels through the volume's first word to become the volume
// test's result.
struct Sub {
  u16 id = 0;
  bool own_matrix = false;
  bool geometry_hit = false;
};
struct Attached {
  bool class556 = false;
  std::vector<Sub> subs;
};
// The fields of a 288-byte attachment record that Build fills in besides the matrix. Bit 0x2 of
// flags marks the records that the query's 0x100 and 0x80 filters pick out; mask counts only for
// those.
struct HostAttachment {
  u32 flags = 0, mask = 0;
  s32 object = -1;  // index into the objects, -1 for none
};

// The guest routines that differ between the two queries: entry is called for real, the other
// three are replaced by recording fakes. Everything else is shared, so one expected journal serves
// both kinds.
struct Kind {
  const char* name;
  u32 entry, class556, prepare, test;
};
std::vector<Kind> Kinds() {
  return {{"sphere", AddressOf(guest::render::routine::Class45OnSphereHit), AddressOf(guest::world::routine::SphereQueryClass556),
           AddressOf(guest::render::routine::SphereQuerySetObjectFrame), AddressOf(guest::render::routine::ClassifyBoxAgainstSphere)},
          {"box", AddressOf(guest::render::routine::Class45OnBoxHit), AddressOf(guest::world::routine::BoxQueryClass556),
           AddressOf(guest::math::routine::InverseTransformBox), AddressOf(guest::math::routine::BoxesOverlap)}};
}

// SetUp installs the fakes and the fixed guest objects, Build lays out attachments for one run,
// and Reset clears the records between runs. The fakes read the fixture's fields at the call, so a
// test changes an answer just by assigning to a field.
class AttachmentQueriesTest : public GuestTest {
 protected:
  void SetUp() override {
    // This answers twice: the result says whether the whole node is ignored, and the word written
    // through r5 is the index of a single attachment to pass over, with -1 for none.
    env.FakeAt(AddressOf(guest::objects::routine::BindingTableFind)).Does([this](PPCContext& c, u8* b) {
      journal.push_back("ignore check");
      Guest(c, b).Write<s32>(c.r5.u32, skip);
      c.r3.u64 = ignored ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::input::routine::Class556GetType)).Returns(kClass556Type);
    env.FakeAt(AddressOf(guest::render::routine::GetRedirectedMemberHandle)).Does([this](PPCContext& c, u8* b) {
      const u32 id = c.r5.u32;
      // Returning 0 means there is no handle word at all, which differs from a word holding 0. On
      // the normal path r3 is left alone, so the caller gets its own result address back.
      if (no_handle_words) {
        c.r3.u64 = 0;
        return;
      }
      Guest(c, b).Write<u32>(c.r3.u32, handle_of.count(id) ? handle_of[id] : 0);
      EXPECT_EQ(c.r4.u32, node);
    });
    // The first word of the reference carries the member's address itself, so the fake below can
    // find the member by reading that word back.
    env.FakeAt(AddressOf(guest::world::routine::ResolveSlotHandleRef)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, member_of.count(c.r5.u32) ? member_of[c.r5.u32] : 0);
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 0);
      EXPECT_EQ(c.r4.u32, node);
    });
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember)).Does([](PPCContext& c, u8* b) {
      c.r3.u64 = Guest(c, b).Read<u32>(c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::objects::routine::RecordTablesAppend)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, query + 140);
      EXPECT_EQ(c.r5.u32 & 0xFF, 0u);
      const u32 r = c.r4.u32;
      journal.push_back("hit " + Hit(guest.Read<u32>(r), guest.Read<u32>(r + 4), guest.Read<u32>(r + 8), guest.Read<u16>(r + 12),
                                     guest.Read<u16>(r + 14), guest.Read<u8>(r + 16)));
      // The count is raised before the comparison, so a complete_after of 0 matches no hit.
      // Otherwise the query is marked complete from inside the append, and the routine has to
      // notice the changed flags by itself.
      if (++hits == complete_after) guest.Write<u32>(query + 136, guest.Read<u32>(query + 136) | 0x18);
    });
    for (const Kind& k : Kinds()) {
      env.FakeAt(k.class556).Does([this](PPCContext& c, u8* b) {
        Guest guest(c, b);
        EXPECT_EQ(c.r3.u32, query);
        EXPECT_EQ(c.r4.u32, node);
        // Build gives attachment k a matrix starting with 0x3F800000 + k, so this ties the matrix
        // passed in r6 to the attachment index passed in r8.
        EXPECT_EQ(guest.Read<u32>(c.r6.u32), 0x3F800000u + c.r8.u32) << "the attachment's matrix, in the frame";
        EXPECT_EQ(c.r9.u32, 0u);
        journal.push_back("556 " + std::to_string(c.r5.u32) + " " + std::to_string(c.r8.u32) + " mode " + std::to_string(c.r7.u32));
      });
      // With the first word of each argument, read at the call.
      env.FakeAt(k.prepare).Does([this](PPCContext& c, u8* b) {
        Guest guest(c, b);
        prepares.push_back({c.r3.u32, c.r4.u32, c.r5.u32, guest.Read<u32>(c.r4.u32), guest.Read<u32>(c.r5.u32)});
      });
      env.FakeAt(k.test).Does([this](PPCContext& c, u8* b) {
        // r3 must be recorded before the next statement overwrites it with the result.
        volume_tests.push_back(c.r3.u32);
        // The volume's first word is what object slot 23 put there, so the chosen sub-object's
        // geometry_hit comes back as the outcome of the test.
        c.r3.u64 = Guest(c, b).Read<u32>(c.r4.u32);
      });
    }
    sub_vtable = env.Alloc(128);
    object_vtable = env.Alloc(128);
    // Virtual function n sits at byte 4 * n of the vtable, so slot 23 is the word at 92 and both
    // tables need at most 96 of their 128 bytes.
    auto slot = [&](u32 vtable, u32 n, std::function<void(PPCContext&, u8*)> f) {
      g.Write<u32>(vtable + 4 * n, env.AddFake().Does(std::move(f)).address());
    };
    slot(object_vtable, 0, [this](PPCContext& c, u8*) { c.r3.u64 = objects_by_address[c.r3.u32]->class556 ? kClass556Type : 0x1234; });
    slot(object_vtable, 13, [this](PPCContext& c, u8*) { c.r3.u64 = objects_by_address[c.r3.u32]->subs.size(); });
    slot(object_vtable, 14, [this](PPCContext& c, u8*) { c.r3.u64 = sub_address[{c.r3.u32, c.r4.u32}]; });
    // The volume: the answer of the test, for the sub-object asked last
    // whether it has a matrix; the input matrix is kept.
    slot(object_vtable, 23, [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // This relies on slot 15 having been called first for the same sub-object. Before the first
      // such call last_sub is 0, and the lookup would yield a null pointer.
      guest.Write<u32>(c.r4.u32, subs_by_address[last_sub]->geometry_hit ? 1 : 0);
      last_input.assign(guest.Host(c.r5.u32), guest.Host(c.r5.u32) + 64);
    });
    slot(sub_vtable, 15, [this](PPCContext& c, u8*) {
      last_sub = c.r3.u32;
      c.r3.u64 = subs_by_address[c.r3.u32]->own_matrix ? 1 : 0;
    });
    slot(sub_vtable, 16, [this](PPCContext& c, u8*) { c.r3.u64 = subs_by_address[c.r3.u32]->id; });

    query = env.Alloc(256);
    node = env.Alloc(480);
    const u32 definition = env.Alloc(96), mesh = env.Alloc(96);
    g.Write<u32>(node + 240, definition);
    // The low half of a handle indexes the handle table, here entry 5, and the whole word must
    // equal the one at offset 68 of the object found there. Changing only the upper half gives a
    // handle to the same entry that no longer resolves.
    g.Write<u32>(definition + 92, 0x00010005);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, mesh);
    g.Write<u32>(mesh + 68, 0x00010005);
  }

  static std::string Hit(u32 node, u32 object, u32 i, u32 k, u32 id, u32 copy) {
    return std::to_string(node) + " " + std::to_string(object) + " " + std::to_string(i) + " " + std::to_string(k) + " " +
           std::to_string(id) + " " + std::to_string(copy);
  }

  // Lays out the node's attachments (array count `held`, `used` in use) and
  // their objects.
  void Build(const std::vector<HostAttachment>& attachments, std::vector<Attached>& objects, u32 held, u32 used) {
    object_address.assign(objects.size(), 0);
    for (u32 o = 0; o < objects.size(); ++o) {
      const u32 x = env.Alloc(64);
      g.Write<u32>(x, object_vtable);
      object_address[o] = x;
      // The maps keep pointers into the caller's vector. It must outlive the guest calls and must
      // not be resized after Build, but changing its elements in place takes effect at once.
      objects_by_address[x] = &objects[o];
      for (u32 i = 0; i < objects[o].subs.size(); ++i) {
        const u32 s = env.Alloc(96);
        g.Write<u32>(s, sub_vtable);
        // The values depend on the sub-object's index, so no two share a matrix and none is the
        // identity: sub-object 0 starts 2, 3, 4, 5, 6, 2 and sub-object 1 starts 3, 4, 5, 6, 7, 3.
        for (u32 k = 0; k < 16; ++k) g.Write<float>(s + 16 + 4 * k, static_cast<float>(k % 5 + i + 2));
        sub_address[{x, i}] = s;
        subs_by_address[s] = &objects[o].subs[i];
      }
    }
    // The array's count lives in the word just before the first record, so 16 bytes are kept ahead
    // of it. For three records that makes 880 bytes, with the count at offset 12.
    const u32 records = env.Alloc(288 * held + 16) + 16;
    g.Write<u32>(records - 4, held);
    for (u32 k = 0; k < attachments.size() && k < held; ++k) {
      const u32 e = records + 288 * k;
      // 0x3F800000 is 1.0f, and adding a small k only moves the last bits. The word identifies the
      // attachment and is still an ordinary number for the matrix product.
      g.Write<u32>(e, 0x3F800000u + k);  // the matrix's first word names the attachment
      for (u32 w = 1; w < 16; ++w) g.Write<float>(e + 4 * w, static_cast<float>(w + k));
      g.Write<u32>(e + 248, attachments[k].flags);
      g.Write<u32>(e + 264, attachments[k].object < 0 ? 0 : object_address[attachments[k].object]);
      g.Write<u32>(e + 268, attachments[k].mask);
    }
    g.Write<u32>(node + 468, records);
    // The count in use is stored apart from the array's own count, so a test can make it larger
    // than the array.
    g.Write<u32>(node + 472, used);
  }
  // Only what the fakes recorded is cleared. The answers they give, such as skip, ignored and
  // complete_after, stay as set and have to be restored by the test.
  void Reset() {
    journal.clear();
    prepares.clear();
    volume_tests.clear();
    hits = 0;
  }

  // The ignore check's answers.
  s32 skip = -1;
  bool ignored = false;
  bool no_handle_words = false;
  std::map<u32, u32> handle_of, member_of;  // by sub-object id
  u32 complete_after = 0;

  u32 query = 0, node = 0, sub_vtable = 0, object_vtable = 0, last_sub = 0, hits = 0;
  std::vector<u32> object_address;
  std::map<u32, Attached*> objects_by_address;
  std::map<std::pair<u32, u32>, u32> sub_address;
  std::map<u32, Sub*> subs_by_address;
  std::vector<std::string> journal;
  std::vector<std::vector<u32>> prepares;
  std::vector<u32> volume_tests;
  std::vector<u8> last_input;
};

TEST_F(AttachmentQueriesTest, RandomAttachmentsGiveTheHitsOfAHostModelInOrder) {
  // The fixed seed repeats the same sequence on each run, so the traced round number is enough to
  // find a failing case again.
  std::mt19937 rng(218);
  // Candidate objects by sub-object id: a live one with collision bits, a
  // dead one, none; members marked or not.
  std::map<u16, u32> collision_bits;
  std::map<u16, bool> live, marked;
  for (u16 id = 1; id <= 40; ++id) {
    const u32 o = env.Alloc(96);
    const u32 handle = 0x00020000u | (300 + id);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (300 + id), o);
    const u32 r = rng() % 6;
    live[id] = r != 0;
    // A dead candidate keeps its table entry but carries another upper half. For id 1 the handle
    // is 0x0002012D while the object holds 0x0003012D, so the comparison fails.
    g.Write<u32>(o + 68, r == 0 ? handle + 0x10000 : handle);
    collision_bits[id] = 1u << (rng() % 4);
    g.Write<u32>(o + 88, collision_bits[id]);
    handle_of[id] = rng() % 8 == 0 ? 0 : handle;
    // A zero handle word also leaves the sub-object without a candidate, whatever the table holds
    // for its id.
    if (handle_of[id] == 0) live[id] = false;
    const u32 m = env.Alloc(64);
    marked[id] = rng() % 3 == 0;
    // Unmarked members hold 2 and not 0, so a check for any nonzero value would wrongly count them
    // as marked.
    g.Write<u32>(m + 52, marked[id] ? 1 : 2);
    member_of[id] = rng() % 4 == 0 ? 0 : m;
    if (member_of[id] == 0) marked[id] = false;
  }
  for (u32 round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    std::vector<Attached> objects(6);
    for (auto& o : objects) {
      o.class556 = rng() % 5 == 0;
      o.subs.resize(rng() % 5);
      for (auto& s : o.subs) s = {static_cast<u16>(1 + rng() % 40), rng() % 2 == 0, rng() % 3 != 0};
    }
    std::vector<HostAttachment> attachments(rng() % 9);
    for (auto& a : attachments) a = {rng() % 2 == 0 ? 0x2u : 0x1u, 1u << (rng() % 3), static_cast<s32>(rng() % 7) - 1};
    Build(attachments, objects, static_cast<u32>(attachments.size()), static_cast<u32>(attachments.size()));
    const u32 flags = (rng() % 2 ? 0x100 : 0) | (rng() % 2 ? 0x80 : 0) | (rng() % 2 ? 0x4 : 0) | (rng() % 2 ? 0x20 : 0);
    // The query's collision mask covers two neighbouring bits while each candidate has one of
    // four. A mask of 0x6, for example, accepts 0x2 and 0x4 and rejects 0x1 and 0x8.
    const u32 collision = 0x3 << (rng() % 3), attachment_mask = 1u << (rng() % 3), mode = rng() % 3 == 0 ? 2 : 0;
    // Ranges from -1 to 8. There are at most eight attachments, so the index is sometimes none and
    // sometimes past the end, and then nothing is skipped.
    skip = static_cast<s32>(rng() % 10) - 1;
    complete_after = rng() % 4 == 0 ? 1 + rng() % 3 : 0;

    // The host model.
    std::vector<std::string> expected;
    u32 model_hits = 0;
    bool done = false;
    for (u32 k = 0; k < attachments.size() && !done; ++k) {
      const HostAttachment& a = attachments[k];
      const bool kind = (a.flags & 0x2) != 0;
      // Flag 0x100 drops records without bit 0x2, while 0x80 applies the mask only to records that
      // have it. With 0x80 alone, a record with flags 0x1 is visited whatever its mask.
      const bool visit = static_cast<s32>(k) != skip && a.object >= 0 && (!(flags & 0x100) || kind) &&
                         (!kind || !(flags & 0x80) || (a.mask & attachment_mask) != 0);
      if (!visit) continue;
      const Attached& x = objects[a.object];
      const u32 xa = object_address[a.object];
      if (x.class556) {
        // The object is handed over whole in one call. It adds nothing to the hit count, so it
        // cannot complete the query.
        expected.push_back("556 " + std::to_string(xa) + " " + std::to_string(k) + " mode " + std::to_string(mode));
        continue;
      }
      for (u32 i = 0; i < x.subs.size(); ++i) {
        const Sub& s = x.subs[i];
        if (!live[s.id] || (collision_bits[s.id] & collision) == 0) continue;
        if ((flags & 0x4) && marked[s.id]) continue;
        if (mode != 2 && !s.geometry_hit) continue;
        expected.push_back("hit " + Hit(node, xa, i, k, s.id, (flags & 0x20) ? 1 : 0));
        // Completion ends both loops: later sub-objects and later attachments, Class556 ones
        // included, must leave no trace in the journal.
        if (++model_hits == complete_after) {
          done = true;
          break;
        }
      }
    }
    for (const Kind& kd : Kinds()) {
      SCOPED_TRACE(kd.name);
      Reset();
      g.Write<u32>(query + 128, collision);
      g.Write<u32>(query + 132, attachment_mask);
      // Written again for each kind, because the append fake may have set the completion bits
      // during the previous run.
      g.Write<u32>(query + 136, flags);
      env.Call(kd.entry, query, node, mode);
      // The check comes first even with no attachments. Stopping here on an empty journal keeps
      // front() and erase() from being called on one.
      ASSERT_FALSE(journal.empty());
      EXPECT_EQ(journal.front(), "ignore check");
      journal.erase(journal.begin());
      EXPECT_EQ(journal, expected);
    }
  }
}

TEST_F(AttachmentQueriesTest, ChecksFramesAndVolumesOfEachKind) {
  // Object 0 has one sub-object without a matrix of its own and one with; object 1 is a Class556
  // object and needs no sub-objects.
  std::vector<Attached> objects = {{false, {{7, false, true}, {8, true, true}}}, {true, {}}};
  handle_of = {{7, 0x00020007}, {8, 0x00020008}};
  for (const u32 id : {7u, 8u}) {
    const u32 o = env.Alloc(96);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * id, o);
    g.Write<u32>(o + 68, 0x00020000 | id);
    g.Write<u32>(o + 88, 1);
  }
  g.Write<u32>(query + 128, 1);
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    struct Case {
      const char* name;
      u32 flags;
      bool ignored, mesh;
      u32 held, used;
      // A and B stand for the addresses of objects 0 and 1, which are known only after Build has
      // run for the case.
      std::vector<std::string> calls;
    } cases[] = {
        {"query off", 0x2, false, true, 3, 3, {}},
        {"node ignored", 0, true, true, 3, 3, {"ignore check"}},
        {"no mesh object", 0, false, false, 3, 3, {"ignore check"}},
        {"complete at the start", 0x18, false, true, 2, 2, {"ignore check", "hit A 0 0 7 0"}},
        {"records in use past the array", 0, false, true, 2, 9, {"ignore check", "hit A 0 0 7 0", "hit A 1 0 8 0", "556 B 1 mode 0"}},
    };
    // The order matters: the checks after the loop read the prepares, volume tests and input
    // matrix left by the last case, so that case must visit both attachments.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Reset();
      ignored = c.ignored;
      g.Write<u32>(query + 136, c.flags);
      // 0x00020005 names the same table entry as the mesh handle but differs in the upper half, so
      // the lookup finds no live mesh object.
      g.Write<u32>(g.Read<u32>(node + 240) + 92, c.mesh ? 0x00010005 : 0x00020005);
      Build({{0, 0, 0}, {0, 0, 1}}, objects, c.held, c.used);
      env.Call(k.entry, query, node, 0u);
      std::vector<std::string> expected;
      for (std::string e : c.calls) {
        for (auto [from, to] : {std::pair{"A", object_address[0]}, std::pair{"B", object_address[1]}}) {
          if (const auto at = e.find(from); at != std::string::npos) e.replace(at, 1, std::to_string(to));
        }
        // The node's address is the same for each hit, so it is left out of the table and put in
        // here: "hit A 0 0 7 0" becomes hit, node, object, then 0 0 7 0.
        if (e.starts_with("hit ")) e = "hit " + std::to_string(node) + " " + e.substr(4);
        expected.push_back(e);
      }
      EXPECT_EQ(journal, expected);
    }
    ignored = false;

    // The frame and the tests: the attachment matrix prepares the query; the
    // second sub-object's volume is built from its own matrix times the
    // attachment's.
    ASSERT_EQ(prepares.size(), 1u);
    // Columns 3 and 4 hold the first words behind r4 and r5. The box routine takes the matrix in
    // r5, the sphere routine in r4.
    const u32 matrix_word = prepares[0][k.prepare == AddressOf(guest::math::routine::InverseTransformBox) ? 4 : 3];
    if (k.prepare == AddressOf(guest::math::routine::InverseTransformBox)) {
      EXPECT_EQ(prepares[0][0], query + 192) << "the box in the attachment's frame";
      EXPECT_EQ(prepares[0][1], query + 160);
    } else {
      EXPECT_EQ(prepares[0][0], query);
    }
    EXPECT_EQ(matrix_word, 0x3F800000u) << "attachment 0's matrix";
    for (const u32 at : volume_tests) EXPECT_EQ(at, query + 160);
    const u32 expected_product = env.Alloc(64);
    // The guest's own multiply makes the reference, so the byte comparison below needs no
    // tolerance. The sub-object's matrix comes first and the attachment's, at the start of its
    // record, second.
    env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), expected_product, sub_address[{object_address[0], 1}] + 16,
             g.Read<u32>(node + 468));
    ASSERT_EQ(last_input.size(), 64u);
    EXPECT_EQ(std::memcmp(last_input.data(), g.Host(expected_product), 64), 0);

    // Mode 2 takes every candidate without a volume test; a sub-object
    // whose handle word cannot be had is skipped.
    objects[0].subs[0].geometry_hit = false;
    Reset();
    g.Write<u32>(query + 136, 0x20);
    Build({{0, 0, 0}}, objects, 1, 1);
    env.Call(k.entry, query, node, 2u);
    // Sub-object 7 would now fail a volume test, so its hit shows that none was made. The last
    // number is 1 because flag 0x20 is set.
    EXPECT_EQ(journal, (std::vector<std::string>{"ignore check", "hit " + Hit(node, object_address[0], 0, 0, 7, 1),
                                                 "hit " + Hit(node, object_address[0], 1, 0, 8, 1)}));
    EXPECT_TRUE(volume_tests.empty());
    Reset();
    no_handle_words = true;
    env.Call(k.entry, query, node, 2u);
    EXPECT_EQ(journal, (std::vector<std::string>{"ignore check"}));
    no_handle_words = false;
    // The objects are shared by both kinds, so the answer is put back before the loop runs the
    // next one.
    objects[0].subs[0].geometry_hit = true;
  }
}

// The scopes split a node on demand: only with splitting allowed, a node not
// yet split, and the kind's split test holding.
TEST_F(AttachmentQueriesTest, QueryScopesSplitOnlyWhenAllowedAndDue) {
  std::vector<std::string> calls;
  bool due = false;
  // Both kinds of node log the same text, so these cases check when a split happens and not which
  // kind's routine was used.
  for (const u32 at : {AddressOf(guest::world::routine::TreeNodeANeedsSplit), AddressOf(guest::render::routine::TreeNodeBNeedsUpdate)}) {
    env.FakeAt(at).Does([&](PPCContext& c, u8*) {
      calls.push_back("test " + std::to_string(c.r3.u32));
      c.r3.u64 = due ? 1 : 0;
    });
  }
  for (const u32 at : {AddressOf(guest::effects::routine::TreeNodeASplit), AddressOf(guest::effects::routine::TreeNodeBSplit)}) {
    env.FakeAt(at).Does([&](PPCContext& c, u8*) { calls.push_back("split " + std::to_string(c.r3.u32)); });
  }
  env.FakeAt(AddressOf(guest::platform::routine::TreeNodeBGetBounds)).Does([&](PPCContext& c, u8*) {
    calls.push_back("bounds " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  const u32 tree_node = env.Alloc(96), scope = env.Alloc(16), box = env.Alloc(32);
  const std::string n = std::to_string(tree_node);
  struct Case {
    const char* name;
    bool has_node;
    u8 allowed, split;
    bool due;
    std::vector<std::string> calls;
  } cases[] = {
      {"not allowed", true, 0, 0, true, {}},
      {"already split", true, 1, 1, true, {}},
      {"not due", true, 1, 0, false, {"test " + n}},
      {"due", true, 1, 0, true, {"test " + n, "split " + n}},
      {"no node", false, 1, 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    due = c.due;
    // The split fakes leave this byte alone, so a node that was due still counts as not split when
    // the scope is used again below.
    g.Write<u8>(tree_node + 78, c.split);
    const u32 at = c.has_node ? tree_node : 0;
    calls.clear();
    // Setting the scope stores the node and the permission and makes the split decision at once,
    // before any bounds are asked for.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::SpatialTreeEntrySet), scope, at, c.allowed), scope);
    EXPECT_EQ(g.Read<u32>(scope), at);
    EXPECT_EQ(g.Read<u8>(scope + 4), c.allowed);
    EXPECT_EQ(calls, c.calls);
    if (!c.has_node) continue;
    calls.clear();
    env.Call(AddressOf(guest::render::routine::SpatialTreeEntryBGetBounds), scope, box);
    // Asking for the bounds repeats the whole decision first. In the due case that gives test,
    // split and then bounds, so the bounds are taken after the split.
    std::vector<std::string> expected = c.calls;
    expected.push_back("bounds " + n + " " + std::to_string(box));
    EXPECT_EQ(calls, expected);
  }
}

}  // namespace
}  // namespace corvale::guest::render
