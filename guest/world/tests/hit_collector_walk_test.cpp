/*
 * Drives two guest routines over hand-laid guest memory and checks what they report. The first
 * half fills a hit collector's two record lists, points an observer at it and has fake vtable
 * slots append a text line to a shared log, so one comparison covers the order of calls, frames
 * and skipped records. The second half looks up a part's descriptor pair through two alternative
 * paths, with fake slots whose answers are computed from the key they receive. In both halves the
 * fixture must install the fakes before a test builds objects or calls the routine.
 */
#include <string>
#include <utility>
#include <vector>

#include "guest/world/tests/contact_solving_fixture.h"

namespace corvale::guest::world::testing {
namespace {

using H = HitCollectorLayout;
using guest::testing::FakeFunction;

// What the observer was told, in order: "record N" for a record's index in
// its list (second list from 10000) and "frame F" for the first float of a
// reported matrix; "before O" for an object's slot 26.
class HitWalkTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    collector = env.Alloc(50008 + 16);
    observer = ObjectWithTable(112, 4);
    g.Write<u32>(observer + offsetof(HitObserver, collector), collector);
    SetSlot(observer, 1, env.AddFake("take record").Does([this](PPCContext& c, u8*) {
      // Both list positions are worked out from the record's offset into the collector. The first
      // list's start is not subtracted, so its index is right only while that start lies less than
      // one record into the collector; the integer division then drops it.
      const u32 record = c.r4.u32 - collector;
      seen.push_back(record >= offsetof(HitCollector, second) ? "record " + std::to_string(10000 + (record - offsetof(HitCollector, second)) / sizeof(HitRecord))
                                          : "record " + std::to_string(record / sizeof(HitRecord)));
    }).address());
    SetSlot(observer, 2, env.AddFake("take frame").Does([this](PPCContext& c, u8*) {
      seen.push_back("frame " + std::to_string(static_cast<int>(g.Read<float>(c.r4.u32))));
    }).address());
    before = &env.AddFake("slot 26").Does([this](PPCContext& c, u8*) {
      seen.push_back("before " + std::to_string(static_cast<int>(g.Read<float>(c.r3.u32 + offsetof(HitObject, matrix)))));
    });
  }

  // An object whose matrix starts with `id` and whose part p's matrix starts
  // with id * 10 + p.
  u32 Object(int id, u8 flags = 0, u32 parts = 4) {
    const u32 object = ObjectWithTable(480, 32);
    SetSlot(object, 26, before->address());
    g.Write<float>(object + offsetof(HitObject, matrix), static_cast<float>(id));
    g.Write<u8>(object + offsetof(HitObject, flags), flags);
    if (parts != 0) {
      const u32 array = env.Alloc(H::kPartSize * parts);
      // With fewer than ten parts these values stay distinct between objects: object 2 has parts
      // 20 to 23 and object 3 has 30 to 33, so a frame line names both the object and the part.
      for (u32 p = 0; p < parts; ++p) g.Write<float>(array + H::kPartSize * p, static_cast<float>(id * 10 + static_cast<int>(p)));
      g.Write<u32>(object + offsetof(HitObject, parts), array);
    }
    return object;
  }
  void First(std::initializer_list<u32> objects) {
    // Only the object field is written here. Records left by an earlier call stay in place beyond
    // the new count.
    u32 k = 0;
    for (const u32 o : objects) g.Write<u32>(collector + offsetof(HitCollector, first) + sizeof(HitRecord) * k++, o);
    g.Write<u32>(collector + offsetof(HitCollector, first_count), k);
  }
  void Second(std::initializer_list<std::pair<u32, u16>> records) {
    u32 k = 0;
    for (const auto& [o, part] : records) {
      const u32 r = collector + offsetof(HitCollector, second) + sizeof(HitRecord) * k++;
      g.Write<u32>(r, o);
      g.Write<u16>(r + offsetof(HitRecord, tag), part);
    }
    g.Write<u32>(collector + offsetof(HitCollector, second_count), k);
  }
  void Exclude(u32 i, u32 object, s32 part, u8 mode) {
    // Entries are 12 bytes apart and the count sits 96 bytes in, straight after eight of them, so
    // i must stay below 8. The count becomes i + 1, so entries have to be added in ascending
    // order.
    const u32 entry = observer + offsetof(HitObserver, exclusions) + 12 * i;
    g.Write<u32>(entry, object);
    g.Write<s32>(entry + 4, part);
    g.Write<u8>(entry + 8, mode);
    g.Write<u32>(observer + offsetof(HitObserver, exclusions) + 96, i + 1);
  }

  u32 collector = 0, observer = 0;
  FakeFunction* before = nullptr;
  std::vector<std::string> seen;
};

TEST_F(HitWalkTest, FirstListReportsEachObjectRunsFrameOnce) {
  const u32 a = Object(1), b = Object(2, 0x04);
  First({a, a, b, a});
  // Bit 0x2 leaves the first list on, as bit 0x1 does for the second list in the next test; with
  // both set neither list is walked.
  g.Write<u32>(observer + offsetof(HitObserver, flags), 0x2);
  VisitHitCollector(g, observer);
  // The third a opens a new run because b came between, so frame 1 appears again. Object b carries
  // flag 0x04, which makes the walk call slot 26 before it reports the frame.
  EXPECT_EQ(seen, (std::vector<std::string>{"frame 1", "record 0", "record 1", "before 2", "frame 2", "record 2",
                                            "frame 1", "record 3"}));
}

TEST_F(HitWalkTest, SecondListHidesExcludedObjectsAndParts) {
  const u32 x = Object(1), y = Object(2), z = Object(3), w = Object(4);
  const u32 child_of_x = Object(5);
  // The word at 372 names the owning object, which is how the entry for x also hides this child.
  g.Write<u32>(child_of_x + 372, x);
  // A mode-0 entry ends the search with its answer, so it comes last.
  Exclude(0, x, -1, 1);  // x and what x owns
  Exclude(1, y, 2, 1);   // part 2 of y
  Exclude(2, w, 0, 0);   // mode 0: this object only
  // Here a run is an object and part together: y's part 0 gives frame 20 once for two records, and
  // part 1 starts frame 21. Hidden records keep their index, so the numbers jump from 10001 to
  // 10003 and then to 10007. The record of w has part 3 while its entry says part 0, so in mode 0
  // the part does not narrow the match.
  Second({{y, 0}, {y, 0}, {y, 2}, {y, 1}, {x, 0}, {child_of_x, 1}, {w, 3}, {z, 0}, {y, 1}});
  g.Write<u32>(observer + offsetof(HitObserver, flags), 0x1);
  VisitHitCollector(g, observer);
  EXPECT_EQ(seen, (std::vector<std::string>{"frame 20", "record 10000", "record 10001", "frame 21", "record 10003",
                                            "frame 30", "record 10007", "frame 21", "record 10008"}));
}

TEST_F(HitWalkTest, FlagsNullsAndOversizedCounts) {
  const u32 a = Object(1);
  First({a});
  Second({{a, 0}});
  g.Write<u32>(observer + offsetof(HitObserver, flags), 0x3);
  VisitHitCollector(g, observer);
  EXPECT_TRUE(seen.empty());

  g.Write<u32>(observer + offsetof(HitObserver, flags), 0);
  g.Write<u32>(observer + offsetof(HitObserver, collector), 0);
  VisitHitCollector(g, observer);
  EXPECT_TRUE(seen.empty());

  // A null object or a null part array reports its records but no frame.
  g.Write<u32>(observer + offsetof(HitObserver, collector), collector);
  const u32 partless = Object(7, 0, 0);
  First({0});
  Second({{0, 0}, {partless, 1}});
  VisitHitCollector(g, observer);
  EXPECT_EQ(seen, (std::vector<std::string>{"record 0", "record 10000", "record 10001"}));

  // Counts past the lists' 2,000 and 500 records are clamped.
  seen.clear();
  g.Write<u32>(collector + offsetof(HitCollector, first_count), 2500);
  g.Write<u32>(collector + offsetof(HitCollector, second_count), 600);
  VisitHitCollector(g, observer);
  // 2,000 plus 500 records. The count is exact because the added records name a null object and so
  // bring no frame lines.
  EXPECT_EQ(seen.size(), 2500u);
  EXPECT_EQ(seen.back(), "record 10499");
}

// ---------------------------------------------------------------------------
// Part descriptors

class PartDescriptorTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    owner = env.Alloc(64);
    model = env.Alloc(272);
    g.Write<u32>(owner + 16, model);
    g.Write<u32>(owner + 56, 2);  // default part
    table = ObjectWithTable(16, 32);
    // Slot 21 (table, result, key) answers (key, key + 0x100).
    describe = &env.AddFake("slot 21").Does([](PPCContext& c, u8* base) {
      Guest guest(c, base);
      guest.Write<u32>(c.r4.u32, c.r5.u32);
      guest.Write<u32>(c.r4.u32 + 4, c.r5.u32 + 0x100);
    });
    SetSlot(table, 21, describe->address());
    g.Write<u32>(model + 240, table);
    parts = ObjectWithTable(240, 32);
    g.Write<u32>(model + 264, parts);
    // Three 24-byte part records in a counted array; key 0x70 + i.
    const u32 block = env.Alloc(4 + 24 * 3);
    g.Write<u32>(block, 3);
    for (u32 i = 0; i < 3; ++i) g.Write<u16>(block + 4 + 24 * i + 22, static_cast<u16>(0x70 + i));
    // The stored pointer skips the count, so a reader finds the length in the word just before the
    // first record.
    g.Write<u32>(parts + 232, block + 4);
    // Lookup form: slot 14 (parts, index) gives a part whose slot 16 is its key 0x50 + index.
    SetSlot(parts, 14, env.AddFake("slot 14").Does([this](PPCContext& c, u8*) {
      const u32 part = ObjectWithTable(16, 32);
      g.Write<u32>(part + 8, 0x50 + c.r4.u32);
      // key_of is assigned further down, after this fake is installed. That works because the
      // lambda reads the member through this when it is called.
      SetSlot(part, 16, key_of->address());
      c.r3.u64 = part;
    }).address());
    key_of = &env.AddFake("slot 16").Does([](PPCContext& c, u8* base) {
      Guest guest(c, base);
      c.r3.u64 = guest.Read<u32>(c.r3.u32 + 8);
    });
  }
  std::pair<u32, u32> Lookup(u32 of_owner, s32 index) {
    // The result words start as a marker, so a pair of zeros proves that the lookup wrote them.
    const u32 out = Words({0xDEADBEEF, 0xDEADBEEF});
    LookupPartDescriptor(g, out, of_owner, index);
    return {g.Read<u32>(out), g.Read<u32>(out + 4)};
  }

  u32 owner = 0, model = 0, table = 0, parts = 0;
  FakeFunction* describe = nullptr;
  FakeFunction* key_of = nullptr;
};

TEST_F(PartDescriptorTest, BothFormsAndTheirEdges) {
  using Pair = std::pair<u32, u32>;
  struct Case {
    const char* name;
    u32 model_flags;
    s32 index, default_part;
    Pair want;
  };
  // Flag 0x400 selects the table form. There index 1 reads key 0x71 and -1 falls back to the
  // default part, while index 3 equals the count and gives zeros. Without the flag the default
  // part is used whatever the index: default 2 gives key 0x52 and so 0x152.
  const Case cases[] = {
      {"table form", 0x400, 1, 2, {0x71, 0x171}},
      {"table form, default part", 0x400, -1, 2, {0x72, 0x172}},
      {"table form, index past the count", 0x400, 3, 2, {0, 0}},
      {"table form, default past the count", 0x400, -1, 7, {0, 0}},
      {"lookup form ignores the index", 0x0, 1, 2, {0x52, 0x152}},
      {"lookup form, index -1", 0x0, -1, 0, {0x50, 0x150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(model + 248, c.model_flags);
    g.Write<s32>(owner + 56, c.default_part);
    EXPECT_EQ(Lookup(owner, c.index), c.want);
  }
  g.Write<u32>(model + 248, 0x400);
  // A null part array, and then a null owner, both end in a zeroed pair.
  g.Write<u32>(model + 264, 0);
  EXPECT_EQ(Lookup(owner, 0), (Pair{0, 0}));
  EXPECT_EQ(Lookup(0, 0), (Pair{0, 0}));
}

}  // namespace
}  // namespace corvale::guest::world::testing
