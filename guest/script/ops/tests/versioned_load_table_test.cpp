// One table over the versioned loads of the composite and definition
// records, the float-pair records, the U16 list record, Class142, Class470,
// Class281, ClassB85311E8 and Class771, on archives written here: each
// accepted version, the versions next to them, and a base level that fails.
// Every run checks the result, the fields filled or left, and that the
// stream stands at the word after the chunk. The text entry's and the float
// text node's definitions are here too.
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/model/class142.h"
#include "guest/script/model/composite_records.h"
#include "guest/script/model/definition_records.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/ops/linked_class_loads.h"
#include "guest/script/ops/scene_entry_ops.h"
#include "guest/script/routines.h"
#include "guest/script/tests/record_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using testing::CompositeForm;
using testing::kLeafClassId;
using testing::kLeafValue;
using testing::Writer;

// Written right after the chunk under test. Reading it back proves that the load consumed or
// skipped exactly that chunk, whether it succeeded or was refused.
constexpr u32 kMarker = 0x5E5E5E5E;
// The fill for fields a load must leave alone. Its bytes are all 0xEE, so a byte field that was
// left alone reads back as 0xEE.
constexpr u32 kUntouched = 0xEEEEEEEE;
// These three loads are called through their guest addresses, unlike the others, which are called
// as C++ functions.
constexpr u32 kFloatPairLoad = 0x822299F0, kClass281Load = 0x82222468, kClassB85311E8Load = 0x82215278;
constexpr u32 kMemberVtable = 0x82007B00;  // embedded members: slot 5 notes its record
constexpr u32 kClass142Vtable = 0x82007B40;

u32 Bits(float f) { return std::bit_cast<u32>(f); }

// One line of the table. Run calls `make` for a fresh object, `write` for its archive and `load`
// on both, then `loaded` if the load had to succeed or `untouched` if it had to be refused. The
// last entry of `accepted` also serves the run with the failing base level, so that list must not
// be empty.
struct LoadRow {
  std::string name;
  std::function<u32(u32 object, u32 handle)> load;
  std::vector<u32> accepted, refused;
  std::function<u32()> make;
  // The whole chunk of `version`; `base` false makes its base level fail.
  std::function<void(Writer&, u32 version, bool base)> write;
  std::function<void(u32 object, u32 version)> loaded;
  std::function<void(u32 object)> untouched;
};

// Holds the fakes, chunk writers and readers that the rows share. Three members tie them together:
// the make functions set `object`, the fakes note their calls in `calls` relative to that object,
// and Run lowers `base_ok` for the time of one load.
class VersionedLoadTableTest : public testing::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    env.PutTitleVtable(kMemberVtable, {0, 0, 0, 0, 0, Note("member")});
    // Slot 6 is the attach that the Class142 row counts, noted with three arguments. The vtable is
    // used by that row alone, which puts it over the one its object was constructed with.
    env.PutTitleVtable(kClass142Vtable,
                       {0x8222FBF0, 0, 0, 0, 0, 0, Note("attach", 3), 0, 0, 0, 0, 0, 0, env.AddFake("named").address()});
    // The dropped element reference: its stored record is one word; its
    // deletion notes its flag and frees it for flag 1.
    const u32 deletion = env.AddFake("element ref delete").Does([this](PPCContext& c, u8* b) {
      calls.push_back(fmt::format("element ref delete {}", c.r4.u32));
      // Bit 0 of r4 asks for the storage to be given back. An object built on the guest stack is
      // deleted with 0, and freeing it would hand a stack address to the heap.
      if (c.r4.u32 & 1) Guest(c, b).Call(guest::objects::routine::ObjectFree, c.r3.u32);
    }).address();
    env.PutTitleVtable(guest::script::title::kElementRefVtable,
                       {0, 0, 0, 0, 0, ReadsOneWord("element ref load"), 0, 0, 0, deletion});
    // Both base loads become fakes that read nothing from the stream and answer `base_ok`. A row
    // that rests on one of them writes no base chunk and fails through the flag instead, which is
    // why the Class470 and ClassB85311E8 writers ignore their `base` argument.
    for (const u32 base : {AddressOf(guest::script::routine::FamilyF11BaseLoad), AddressOf(guest::script::routine::HandleObjectBaseLoad)}) {
      env.FakeAt(base).Does([this](PPCContext& c, u8*) { c.r3.u64 = base_ok ? 1 : 0; });
    }
  }
  // A fake noting its name and its arguments after r3 (the object's offset
  // from the object under load when it lies inside it).
  u32 Note(std::string name, int args = 1) {
    return env.AddFake(name).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) {
        const u32 v = static_cast<u32>(c.Gpr(3 + i).u64);
        // `object` is looked up when the fake runs, not when it is made, so one fake serves all
        // the rows. An embedded member at +136 is noted as " +136", and an argument outside the
        // object as plain hex. The window of 400 bytes has room for the 324-byte Class281 object.
        line += v >= object && v < object + 400 ? fmt::format(" +{}", v - object) : fmt::format(" {:X}", v);
      }
      calls.push_back(line);
    }).address();
  }
  u32 ReadsOneWord(std::string name) {
    return env.AddFake(name).Does([this, name](PPCContext& c, u8* b) {
      calls.push_back(name);
      const u32 word = env.Alloc(4);
      // The fake has to consume its word, or the load would read the fields after it four bytes
      // off. r4 points at a word that holds the stream handle, so the handle is fetched first, and
      // the read needs guest memory as its destination.
      Guest(c, b).Call(guest::core::routine::BlockStreamRead, Guest(c, b).Read<u32>(c.r4.u32), word, 4);
    }).address();
  }
  // Allocates in the arena of the heap the loads are given, so the arena check at the end of a
  // test covers the object too. It also sets `object`, the base for the offsets in noted calls.
  // `fill` replaces the zeros when a row wants to see which fields stay unwritten.
  u32 Zeroed(u32 size, u32 fill = 0) {
    object = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(object + b, fill);
    return object;
  }
  u32 Leaf(u32 at) {
    // An element reference counts as empty when it is 0 or has bit 0 set, the form `object | 1`
    // that the make functions write. Both read as 0 here, so a leaf that must be told from an
    // empty field needs a nonzero value.
    const u32 e = g.Read<u32>(object + at);
    return e != 0 && (e & 1) == 0 ? g.Read<u32>(e + kLeafValue) : 0;
  }
  // Reads the counted array whose data pointer is stored at `at`. The count comes from the array
  // itself, so comparing the result checks the length as well as the entries. Any width other than
  // 4 is read as 16-bit entries.
  std::vector<u32> WordsAt(u32 at, u32 width = 4) {
    std::vector<u32> out;
    const u32 data = g.Read<u32>(object + at);
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) {
      out.push_back(width == 4 ? g.Read<u32>(data + 4 * i) : g.Read<u16>(data + 2 * i));
    }
    return out;
  }
  std::string Name(u32 at) { return reinterpret_cast<const char*>(g.Host(object + at)); }

  // `body` runs between Begin and End, so a body may open further chunks. The rows build their
  // base levels by nesting in this way.
  static void Chunk(Writer& w, u32 version, const std::function<void()>& body) {
    const size_t c = w.Begin(version);
    body();
    w.End(c);
  }
  // A stored element is its class id followed by its own chunk. The loads that take an element by
  // class need the id in front, so LeafChunk alone would not do.
  static void Leaf(Writer& w, u32 value) {
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }
  // The form of an element held in a wrapper: a version-1 chunk around one leaf. Most callers pass
  // the field's own offset as the value, so two swapped fields show up in the check.
  static void MemberChunk(Writer& w, u32 value) { Chunk(w, 1, [&] { Leaf(w, value); }); }
  // Version 3 is the one accepted at this level. Version 4 has the same content, so the failure
  // comes from the version alone.
  static void OpBase(Writer& w, bool base) {
    Chunk(w, base ? 3 : 4, [&] {
      w.End(w.Begin(1));
      w.Byte(0);
    });
  }
  // 7 is the version CompositeRecordLoad accepts and 6 is one it refuses, so a derived record can
  // have a failing base level without a damaged stream.
  static CompositeForm Form(bool base) {
    CompositeForm form;
    form.version = base ? 7 : 6;
    return form;
  }
  // A complete float-pair chunk, used as the base level of FloatPairRecordB and FloatPairRecordC.
  // The FloatPairRecord row writes the same content itself because it has to vary the version.
  static void FloatPair(Writer& w, bool base) {
    Chunk(w, 10, [&] {
      Composite(w, Form(base));
      w.Word(Bits(0.5f));
      w.Word(Bits(-1.5f));
    });
  }
  static void DefinitionA(Writer& w, bool base) {
    Chunk(w, 8, [&] {
      Composite(w, Form(base));
      w.Word(0x192);
      w.Word(0xA196);
      w.Word(Bits(2.0f));
      w.Word(Bits(3.0f));
    });
  }
  // The content of a DefinitionRecordB chunk with `n` words in each array.
  static void DefinitionBFields(Writer& w, bool base, u32 n) {
    Composite(w, Form(base));
    w.Half(0x0192);
    w.Byte(0x94);
    w.Word(0xB196);
    w.Word(0xB200);
    w.Word(0x204);
    w.Half(64);
    w.Byte(3);
    w.Byte(0x11);
    w.Word(n);
    for (u32 i = 0; i < n; ++i) w.Word(0x5100 + i);
    w.Word(n);
    for (u32 i = 0; i < n; ++i) w.Word(0x6100 + i);
    for (const float f : {1.0f, 2.0f, 3.0f, 4.0f}) w.Word(Bits(f));
  }
  // The base level for the two definitions built on DefinitionRecordB. Its arrays are empty, so
  // those rows depend on the scalar fields alone.
  static void DefinitionB(Writer& w, bool base) {
    Chunk(w, 3, [&] { DefinitionBFields(w, base, 0); });
  }
  void ExpectFloatPair() {
    ExpectComposite(object);
    EXPECT_EQ(g.Read<float>(object + 192), 0.5f);
    EXPECT_EQ(g.Read<float>(object + 196), -1.5f);
  }
  // A record over the composite level: its own fields preset untouched.
  u32 DerivedRecord(u32 size) {
    const u32 owner = NewOwner();
    object = NewRecord(owner, 0, size);
    // The composite level ends at +192. Starting the fill there keeps what NewRecord has set up
    // below it, which the base load needs.
    for (u32 at = 192; at < size; at += 4) g.Write<u32>(object + at, kUntouched);
    return object;
  }
  void Run(const LoadRow& row, u32 version, bool base, u32 want);

  std::vector<std::string> calls;
  u32 object = 0;
  bool base_ok = true;
};

// Performs one load from start to finish. `want` is 1 when the load must succeed and 0 when it
// must be refused, and it picks which of the row's two checks runs. The marker is read in both
// cases, because a refused chunk must be passed over whole as well.
void VersionedLoadTableTest::Run(const LoadRow& row, u32 version, bool base, u32 want) {
  SCOPED_TRACE(fmt::format("{} version {}{}", row.name, version, base ? "" : ", failing base"));
  const u32 made = row.make();
  object = made;
  Writer w;
  w.Header();
  row.write(w, version, base);
  w.Word(kMarker);
  const u32 handle = Open(w);
  // The logs are cleared after `make`, so the row's checks see what the load did and nothing from
  // building the object.
  calls.clear();
  log.events.clear();
  object_record_heaps.clear();
  base_ok = base;
  // The low byte carries the yes or no of the answer. The mask keeps leftovers in the upper bits
  // of the register from failing the comparison.
  EXPECT_EQ(row.load(made, handle) & 0xFF, want);
  base_ok = true;
  EXPECT_EQ(NextWord(handle), kMarker) << "the stream stands after the chunk";
  Close(handle);
  if (want != 0) {
    row.loaded(made, version);
  } else {
    row.untouched(made);
  }
}

TEST_F(VersionedLoadTableTest, EveryLoadTakesItsVersionsAndNoOther) {
  // Wraps a C++ load in the form LoadRow wants and adds the test's heap as the last argument.
  // `load_at` does the same for a load that is reached by its guest address.
  const auto load_with = [this](u32 (*load)(Guest&, u32, u32, u32)) {
    return [this, load](u32 o, u32 h) { return load(g, o, h, heap); };
  };
  const auto load_at = [this](u32 address) { return [this, address](u32 o, u32 h) { return env.Call<u32>(address, o, h, heap); }; };
  // Fits the CompositeRecord row, whose make function presets +52. The derived rows check their
  // own fields with `own_untouched` instead.
  const auto composite_untouched = [this](u32 o) {
    EXPECT_EQ(g.Read<u32>(o + 52), kUntouched);
    EXPECT_EQ(g.Read<u32>(o + 60), 0u) << "no child";
  };
  // Returns a check of the words from `from` up to but not including `to`. The range must leave
  // out fields that `make` gave another value: the DefinitionRecordB rows start at +220 because
  // +212 and +216 are set to 0.
  const auto own_untouched = [this](u32 from, u32 to) {
    return [this, from, to](u32 o) {
      for (u32 at = from; at < to; at += 4) EXPECT_EQ(g.Read<u32>(o + at), kUntouched) << at;
    };
  };
  std::vector<LoadRow> rows;

  rows.push_back({"CompositeRecord", load_with(&CompositeRecordLoad), {7}, {6, 8},
                  [this] {
                    const u32 r = DerivedRecord(testing::kRecordSize);
                    g.Write<u32>(r + 52, kUntouched);
                    // These are the words at +124, +140, +156 and +172, one in each 16-byte
                    // vector. Each has its own value, so a load that writes all 16 bytes of a
                    // vector instead of 12 is caught, and so is one that mixes two of them up.
                    for (u32 v = 0; v < 4; ++v) g.Write<u32>(r + 124 + 16 * v, 0xF00D0000 | v);
                    return r;
                  },
                  [](Writer& w, u32 v, bool base) {
                    CompositeForm form;
                    form.version = v;
                    // This row tests the composite level itself, so its failing level lies one
                    // step further down: the name chunk gets version 2 instead of 1 while the
                    // composite's version stays valid.
                    form.name_version = base ? 1 : 2;
                    Composite(w, form);
                  },
                  [this](u32 o, u32) {
                    ExpectComposite(o);
                    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(g.Read<u32>(o + 124 + 16 * v), 0xF00D0000 | v) << "fourth words stay";
                    // After the load the table at +48 must lead from key 3 back to the record
                    // itself.
                    EXPECT_EQ(Table(g.Read<u32>(o + 48)).at(3), o);
                  },
                  composite_untouched});

  rows.push_back({"FloatPairRecord", load_at(kFloatPairLoad), {10}, {9, 11}, [this] { return DerivedRecord(200); },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      Composite(w, Form(base));
                      w.Word(Bits(0.5f));
                      w.Word(Bits(-1.5f));
                    });
                  },
                  [this](u32, u32) { ExpectFloatPair(); }, own_untouched(192, 200)});

  rows.push_back({"FloatPairRecordB", load_with(&FloatPairRecordBLoad), {1}, {0, 2}, [this] { return DerivedRecord(200); },
                  [](Writer& w, u32 v, bool base) { Chunk(w, v, [&] { FloatPair(w, base); }); },
                  [this](u32, u32) { ExpectFloatPair(); }, own_untouched(192, 200)});

  rows.push_back({"FloatPairRecordC", load_with(&FloatPairRecordCLoad), {1}, {0, 2}, [this] { return DerivedRecord(240); },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      FloatPair(w, base);
                      for (const u32 word : {0x208u, Bits(4.0f), Bits(5.0f), 0x220u, 0x224u, 0x228u, 0x22Cu, 0x236u}) w.Word(word);
                    });
                  },
                  [this](u32 o, u32) {
                    ExpectFloatPair();
                    EXPECT_EQ(g.Read<u32>(o + 208), 0x208u);
                    EXPECT_EQ(g.Read<float>(o + 212), 4.0f);
                    EXPECT_EQ(g.Read<float>(o + 216), 5.0f);
                    // Offset 224 expects 224 - 220 + 0x220 = 0x224, the word that was written for
                    // it.
                    for (const u32 at : {220u, 224u, 228u}) EXPECT_EQ(g.Read<u32>(o + at), at - 220 + 0x220);
                    EXPECT_EQ(g.Read<u32>(o + 236), 0x236u) << "the object record";
                  },
                  own_untouched(192, 240)});

  rows.push_back({"DefinitionRecordA", load_with(&DefinitionRecordALoad), {8}, {7, 9}, [this] { return DerivedRecord(208); },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      Composite(w, Form(base));
                      for (const u32 word : {0x192u, 0xA196u, Bits(2.0f), Bits(3.0f)}) w.Word(word);
                    });
                  },
                  [this](u32 o, u32) {
                    ExpectComposite(o);
                    EXPECT_EQ(g.Read<u32>(o + 192), 0x192u);
                    EXPECT_EQ(g.Read<u32>(o + 196), 0xA196u);
                    EXPECT_EQ(g.Read<float>(o + 200), 2.0f);
                    EXPECT_EQ(g.Read<float>(o + 204), 3.0f);
                  },
                  own_untouched(192, 208)});

  // Runs the row with filled and with empty arrays. With two entries each, the four floats land in
  // their places only if both counts are followed; with none, the load must go straight on to
  // them.
  for (const u32 n : {2u, 0u}) {
    rows.push_back({fmt::format("DefinitionRecordB, {} in each array", n), load_with(&DefinitionRecordBLoad), {3}, {2, 4},
                    [this] {
                      const u32 r = DerivedRecord(240);
                      // These two fields hold array pointers, so they start as null. The fill
                      // would look like an array at 0xEEEEEEEE.
                      g.Write<u32>(r + 212, 0);
                      g.Write<u32>(r + 216, 0);
                      return r;
                    },
                    [n](Writer& w, u32 v, bool base) { Chunk(w, v, [&] { DefinitionBFields(w, base, n); }); },
                    [this, n](u32 o, u32) {
                      ExpectComposite(o);
                      EXPECT_EQ(g.Read<u16>(o + 192), 0x0192u);
                      EXPECT_EQ(g.Read<u8>(o + 194), 0x94u);
                      EXPECT_EQ(g.Read<u32>(o + 196), 0xB196u);
                      EXPECT_EQ(g.Read<u32>(o + 200), 0xB200u);
                      EXPECT_EQ(g.Read<u32>(o + 204), 0x204u);
                      EXPECT_EQ(g.Read<u16>(o + 208), 64u);
                      EXPECT_EQ(g.Read<u8>(o + 210), 3u);
                      EXPECT_EQ(g.Read<u8>(o + 211), 0x11u);
                      EXPECT_EQ(WordsAt(212), n == 0 ? std::vector<u32>{} : (std::vector<u32>{0x5100, 0x5101}));
                      EXPECT_EQ(WordsAt(216), n == 0 ? std::vector<u32>{} : (std::vector<u32>{0x6100, 0x6101}));
                      for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(o + 220 + 4 * i), 1.0f + i);
                    },
                    own_untouched(220, 240)});
  }

  rows.push_back({"DefinitionRecordC", load_with(&DefinitionRecordCLoad), {1}, {0, 2},
                  [this] {
                    const u32 r = DerivedRecord(208);
                    g.Write<u32>(r + 196, 0);
                    g.Write<u32>(r + 200, r);
                    return r;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      Composite(w, Form(base));
                      w.Word(0xC192);
                      // The count stands before the elements, and the two leaves must come out of
                      // the list at +196 in the same order, 5 and then 6.
                      w.Word(2);
                      Leaf(w, 5);
                      Leaf(w, 6);
                    });
                  },
                  [this](u32 o, u32) {
                    ExpectComposite(o);
                    EXPECT_EQ(g.Read<u32>(o + 192), 0xC192u);
                    EXPECT_EQ(Leaves(g.Read<u32>(o + 196)), (std::vector<u32>{5, 6}));
                    std::vector<std::string> attaches;
                    // The record's log may hold other events too, so the attaches are picked out
                    // first. There must be exactly one, with the load's heap and 0 as its
                    // arguments.
                    for (const std::string& e : RecordEvents()) {
                      if (e.find("attach") != std::string::npos) attaches.push_back(e);
                    }
                    EXPECT_EQ(attaches, (std::vector<std::string>{fmt::format("record 0 attach {:X} 0", heap)}));
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u32>(o + 192), kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 196), 0u);
                    // After a refusal the log may be empty. If it is not, its last event must not
                    // be an attach.
                    EXPECT_TRUE(RecordEvents().empty() || RecordEvents().back().find("attach") == std::string::npos);
                  }});

  // Version 1 has a count and that many words after its base level, while versions 2 and 4 end
  // with the base level. Version 3 is refused although it lies between accepted ones, so a plain
  // range test in the load would fail here.
  for (const u32 n : {3u, 0u}) {
    rows.push_back({fmt::format("DefinitionRecordD, {} legacy records", n), load_with(&DefinitionRecordDLoad), {1, 2, 4}, {0, 3, 5, 6},
                    [this] { return DerivedRecord(208); },
                    [n](Writer& w, u32 v, bool base) {
                      Chunk(w, v, [&] {
                        DefinitionA(w, base);
                        if (v != 1) return;
                        w.Word(n);
                        for (u32 i = 0; i < n; ++i) w.Word(0xD1 + i);
                      });
                    },
                    [this, n](u32 o, u32 v) {
                      ExpectComposite(o);
                      // In version 1 the legacy list decides +196 over what the base level read
                      // there: three records leave the first, 0xD1, and none leaves 0. The later
                      // versions keep the base level's 0xA196.
                      EXPECT_EQ(g.Read<u32>(o + 196), v != 1 ? 0xA196u : n > 0 ? 0xD1u : 0u);
                      // The expected vector has one entry for each legacy record, so the check
                      // covers the number of reads as well as the heap each was given.
                      EXPECT_EQ(object_record_heaps, std::vector<u32>(v == 1 ? n : 0, heap)) << "read in the load's heap";
                    },
                    own_untouched(192, 208)});
  }

  // The text entry's and the float text node's definitions over
  // DefinitionRecordB.
  const auto definition_b_loaded = [this](u32 o) {
    ExpectComposite(o);
    EXPECT_EQ(g.Read<u16>(o + 192), 0x0192u);
    EXPECT_EQ(g.Read<u32>(o + 200), 0xB200u);
    EXPECT_EQ(g.Read<float>(o + 232), 4.0f);
  };
  rows.push_back({"TextEntryDefinition", load_with(&TextEntryDefinitionLoad), {5}, {0, 1, 2, 3, 4, 6},
                  [this] {
                    const u32 r = DerivedRecord(248);
                    g.Write<u32>(r + 212, 0);
                    g.Write<u32>(r + 216, 0);
                    return r;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      DefinitionB(w, base);
                      // The stream holds these two in the opposite order to the fields: the word
                      // for +244 comes first and the object record for +240 second.
                      w.Word(0xE244);
                      w.Word(0xE240);
                    });
                  },
                  [definition_b_loaded, this](u32 o, u32) {
                    definition_b_loaded(o);
                    EXPECT_EQ(g.Read<u32>(o + 244), 0xE244u) << "its word first";
                    EXPECT_EQ(g.Read<u32>(o + 240), 0xE240u) << "then its object record";
                  },
                  own_untouched(220, 248)});
  rows.push_back({"FloatTextDefinition", load_with(&FloatTextDefinitionLoad), {1, 2}, {0, 3, 4, 5, 6},
                  [this] {
                    const u32 r = DerivedRecord(260);
                    g.Write<u32>(r + 212, 0);
                    g.Write<u32>(r + 216, 0);
                    return r;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      DefinitionB(w, base);
                      // The three floats of both versions go to +240, +244 and +248. Version 2
                      // adds two more for +252 and +256, which a version-1 chunk must leave at the
                      // fill.
                      for (const float f : {24.0f, 24.5f, 24.75f}) w.Word(Bits(f));
                      if (v == 2)
                        for (const float f : {25.0f, 26.0f}) w.Word(Bits(f));
                    });
                  },
                  [definition_b_loaded, this](u32 o, u32 v) {
                    definition_b_loaded(o);
                    EXPECT_EQ(g.Read<float>(o + 240), 24.0f);
                    EXPECT_EQ(g.Read<float>(o + 248), 24.75f);
                    EXPECT_EQ(g.Read<u32>(o + 252), v == 2 ? Bits(25.0f) : kUntouched) << "a version-1 chunk leaves them";
                    EXPECT_EQ(g.Read<u32>(o + 256), v == 2 ? Bits(26.0f) : kUntouched);
                  },
                  own_untouched(220, 260)});

  rows.push_back({"U16ListRecord", load_with(&U16ListRecordLoad), {3}, {2, 4},
                  [this] {
                    Zeroed(16, kUntouched);
                    g.Write<u32>(object + 12, 0);
                    return object;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      // The base level is an empty chunk whose version alone decides: 1 is
                      // accepted and 2 makes it fail.
                      w.End(w.Begin(base ? 1 : 2));
                      w.Word(0x8);
                      // An outer count of 2, then two lists that each bring their own count: {1,
                      // 2} and {3}. The different lengths show that each inner count is read for
                      // itself.
                      w.Word(2);
                      w.Word(2);
                      w.Half(1);
                      w.Half(2);
                      w.Word(1);
                      w.Half(3);
                    });
                  },
                  [this](u32 o, u32) {
                    EXPECT_EQ(g.Read<u32>(o + 8), 0x8u);
                    const u32 list = g.Read<u32>(o + 12);
                    ASSERT_EQ(core::CountedArrayCount(g, list), 2u);
                    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(list)), 2u);
                    EXPECT_EQ(g.Read<u16>(g.Read<u32>(list) + 2), 2u);
                    EXPECT_EQ(g.Read<u16>(g.Read<u32>(list + 4)), 3u);
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u32>(o + 8), kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 12), 0u);
                  }});

  rows.push_back({"Class142", load_with(&Class142Load), {16, 17, 18}, {15, 19},
                  [this] {
                    object = Class142Construct(g, world.Alloc(world.ArenaOf(heap), 268), 0x4444);
                    // Done after the constructor, so that the noting vtable is the one in place
                    // when the load calls slot 6.
                    g.Write<u32>(object, kClass142Vtable);
                    // Among these, +88, +124 and +128 are missing from the older chunks and must
                    // still hold the fill after such a load. The others let a refused load be told
                    // from one that stored something.
                    for (const u32 at : {88u, 92u, 96u, 124u, 128u, 264u}) g.Write<u32>(object + at, kUntouched);
                    return object;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      // Two levels lie under the chunk. The outer one fails with version 3, and
                      // the inner one holds the name that ends up at +8.
                      Chunk(w, base ? 1 : 3, [&] { Chunk(w, 1, [&] { w.Name("definition"); }); });
                      w.Byte(0x34);
                      w.Word(0x96);
                      // The lists follow in stream order, which is not the order of the fields.
                      // The leaf values 1, 7 and 3 tell A, G and C apart at +100, +160 and +116,
                      // and the empty lists between them are just a zero count each.
                      w.Word(1);  // A
                      Leaf(w, 1);
                      for (int empty = 0; empty < 3; ++empty) w.Word(0);  // D, E, F
                      w.Word(1);  // G
                      Leaf(w, 7);
                      w.Word(1);  // +168
                      w.Word(0x168);
                      w.Word(0);  // B
                      w.Word(1);  // C
                      Leaf(w, 3);
                      w.Word(2);  // +172
                      w.Word(0x172);
                      w.Word(0x173);
                      w.Word(1);  // +176: one handle reference
                      w.Word(0x176);
                      w.Word(0x177);
                      w.Word(0x92);
                      w.Name("first");
                      w.Name("second");
                      // Version 16 alone has this byte and the 0xDDDDDDDD word below. The load
                      // must read past both; otherwise their bytes would end up in +264 or in the
                      // count of the list at +180.
                      if (v == 16) w.Byte(0xDD);
                      w.Word(2);  // +264
                      if (v == 16) w.Word(0xDDDDDDDD);
                      w.Word(1);  // +180: one array of two words
                      w.Word(2);
                      w.Word(0xA1);
                      w.Word(0xA2);
                      // The tail grows with the version: 16 ends before it, 17 adds +88, and 18
                      // adds +124 and +128 as well.
                      if (v >= 17) w.Word(0x88);
                      if (v >= 18) {
                        w.Word(0x124);
                        w.Word(0x128);
                      }
                    });
                  },
                  [this](u32 o, u32 v) {
                    EXPECT_EQ(Name(8), "definition");
                    EXPECT_EQ(g.Read<u8>(o + 148), 0x34u);
                    EXPECT_EQ(g.Read<u32>(o + 96), 0x96u);
                    EXPECT_EQ(Leaves(g.Read<u32>(o + 100)), (std::vector<u32>{1}));
                    EXPECT_EQ(Leaves(g.Read<u32>(o + 116)), (std::vector<u32>{3}));
                    EXPECT_EQ(Leaves(g.Read<u32>(o + 160)), (std::vector<u32>{7}));
                    EXPECT_EQ(WordsAt(168), (std::vector<u32>{0x168}));
                    EXPECT_EQ(WordsAt(172), (std::vector<u32>{0x172, 0x173}));
                    const u32 pairs = g.Read<u32>(o + 176);
                    ASSERT_EQ(core::CountedArrayCount(g, pairs), 1u);
                    EXPECT_EQ(g.Read<u32>(pairs), 0x176u);
                    EXPECT_EQ(g.Read<u32>(pairs + 4), 0x177u);
                    EXPECT_EQ(g.Read<u32>(o + 92), 0x92u);
                    EXPECT_EQ(Name(184), "first");
                    EXPECT_EQ(Name(224), "second");
                    EXPECT_EQ(g.Read<u32>(o + 264), 2u);
                    const u32 list = g.Read<u32>(o + 180);
                    ASSERT_EQ(core::CountedArrayCount(g, list), 1u);
                    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(list)), 2u);
                    EXPECT_EQ(g.Read<u32>(o + 88), v >= 17 ? 0x88u : kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 124), v >= 18 ? 0x124u : kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 128), v >= 18 ? 0x128u : kUntouched);
                    ASSERT_EQ(calls.size(), 1u) << "slot 6 once";
                    // The attach must be called on the object itself, noted as "+0". The handle in
                    // the middle differs from run to run and is not compared; the check after this
                    // one covers the last argument.
                    EXPECT_EQ(calls[0].rfind("attach +0 ", 0), 0u);
                    EXPECT_EQ(calls[0].substr(calls[0].size() - 2), " 0") << "with the stream handle and 0";
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u32>(o + 96), kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 100), 0u);
                    EXPECT_TRUE(calls.empty()) << "no attach";
                  }});

  rows.push_back({"Class470", load_with(&nodes::Class470Load), {4, 5}, {3, 6},
                  [this] {
                    Zeroed(192, kUntouched);
                    // The embedded member gets the noting vtable. Its slot 5 reads nothing from
                    // the stream, so the writer below puts no bytes for it.
                    g.Write<u32>(object + 136, kMemberVtable);
                    g.Write<u32>(object + 164, object | 1);
                    g.Write<u32>(object + 180, 0);
                    return object;
                  },
                  [](Writer& w, u32 v, bool) {
                    Chunk(w, v, [&] {
                      w.Byte(1);
                      w.Word(0x132);
                      Leaf(w, 164);
                      w.Word(0x168);
                      // Version 4 has one byte more than version 5, and its two words are read but
                      // not kept: +172 and +176 must still hold the fill. The 0x4 in front marks
                      // the words, so a wrongly stored one can be recognised.
                      if (v == 4) {
                        w.Byte(1);
                        w.Word(0x4172);
                        w.Word(0x4176);
                      } else {
                        w.Word(0x172);
                        w.Word(0x176);
                      }
                      w.Word(1);
                      w.Word(0x180);
                      w.Word(0x184);
                    });
                  },
                  [this](u32 o, u32 v) {
                    EXPECT_EQ(g.Read<u8>(o + 128), 1u);
                    EXPECT_EQ(g.Read<u32>(o + 132), 0x132u);
                    EXPECT_EQ(Leaf(164), 164u);
                    EXPECT_EQ(g.Read<u32>(o + 168), 0x168u);
                    EXPECT_EQ(g.Read<u32>(o + 172), v == 5 ? 0x172u : kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 176), v == 5 ? 0x176u : kUntouched);
                    const u32 pairs = g.Read<u32>(o + 180);
                    ASSERT_EQ(core::CountedArrayCount(g, pairs), 1u);
                    EXPECT_EQ(g.Read<u32>(pairs), 0x180u);
                    EXPECT_EQ(g.Read<u32>(pairs + 4), 0x184u);
                    EXPECT_EQ(calls, (std::vector<std::string>{"member +136"}));
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u32>(o + 132), kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 164), o | 1);
                    EXPECT_TRUE(calls.empty());
                  }});

  rows.push_back({"Class281", load_at(kClass281Load), {16, 17, 18, 19, 20, 21, 22}, {15, 23},
                  [this] {
                    Zeroed(324, kUntouched);
                    for (const u32 at : {92u, 120u, 164u, 272u}) g.Write<u32>(object + at, kMemberVtable);
                    // The range runs over the element references from +224 to +268. +244 inside it
                    // holds an array of pairs instead and is set to null just after.
                    for (u32 at = 224; at <= 268; at += 4) g.Write<u32>(object + at, object | 1);
                    for (const u32 at : {304u, 308u, 312u, 316u}) g.Write<u32>(object + at, object | 1);
                    g.Write<u32>(object + 244, 0);
                    // The two names take 40 bytes each. Zeroing them gives them a terminator,
                    // which the fill would not.
                    for (const u32 at : {12u, 52u}) std::memset(g.Host(object + at), 0, 40);
                    return object;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      OpBase(w, base);
                      w.Name("first");
                      MemberChunk(w, 224);
                      w.Word(0x220);
                      MemberChunk(w, 228);
                      MemberChunk(w, 232);
                      Leaf(w, 236);
                      w.Name("second");
                      Leaf(w, 240);
                      w.Word(1);
                      w.Word(0x244);
                      w.Word(0x248);
                      // Six wrapped elements, from +248 to +268 in steps of 4.
                      for (u32 at = 248; at <= 268; at += 4) MemberChunk(w, at);
                      w.Word(0x296);
                      // Up to version 20 the byte for +300 has an extra byte before it and an
                      // extra word after it. The word belongs to the old element reference, which
                      // the load builds, lets read its record and deletes again; nothing of it
                      // stays in the object.
                      if (v <= 20) w.Byte(1);
                      w.Byte(1);
                      if (v <= 20) w.Word(0xE1E1E1E1);
                      MemberChunk(w, 304);
                      MemberChunk(w, 308);
                      // Version 18 adds two elements and the byte for +320, version 19 the byte
                      // for +301 and version 20 the one for +302. The order in the stream is the
                      // order in which they were added, not that of the offsets.
                      if (v >= 18) {
                        MemberChunk(w, 312);
                        MemberChunk(w, 316);
                        w.Byte(1);
                      }
                      if (v >= 19) w.Byte(1);
                      if (v >= 20) w.Byte(1);
                    });
                  },
                  [this](u32 o, u32 v) {
                    EXPECT_EQ(Name(12), "first");
                    EXPECT_EQ(Name(52), "second");
                    EXPECT_EQ(g.Read<u32>(o + 220), 0x220u);
                    EXPECT_EQ(g.Read<u32>(o + 296), 0x296u);
                    for (const u32 at : {224u, 228u, 232u, 236u, 240u, 248u, 268u, 304u, 308u}) EXPECT_EQ(Leaf(at), at);
                    // Below version 18 both fields stay at `object | 1`, which Leaf reads as 0.
                    for (const u32 at : {312u, 316u}) EXPECT_EQ(Leaf(at), v >= 18 ? at : 0u);
                    const u32 pairs = g.Read<u32>(o + 244);
                    ASSERT_EQ(core::CountedArrayCount(g, pairs), 1u);
                    EXPECT_EQ(g.Read<u32>(pairs + 4), 0x248u);
                    EXPECT_EQ(g.Read<u8>(o + 300), 1u);
                    EXPECT_EQ(g.Read<u8>(o + 320), v >= 18 ? 1u : 0xEEu);
                    EXPECT_EQ(g.Read<u8>(o + 301), v >= 19 ? 1u : 0xEEu);
                    EXPECT_EQ(g.Read<u8>(o + 302), v >= 20 ? 1u : 0xEEu);
                    // The embedded members load in the order +120, +164, +92, not by offset. After
                    // them comes the old element reference up to version 20, deleted with flag 1
                    // because it came from the heap, or the member at +272 from version 21 on.
                    std::vector<std::string> want{"member +120", "member +164", "member +92"};
                    if (v <= 20) {
                      want.push_back("element ref load");
                      want.push_back("element ref delete 1");
                    }
                    if (v >= 21) want.push_back("member +272");
                    EXPECT_EQ(calls, want);
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u32>(o + 220), kUntouched);
                    EXPECT_EQ(g.Read<u32>(o + 224), o | 1);
                  }});

  rows.push_back({"ClassB85311E8", load_at(kClassB85311E8Load), {1, 3, 4}, {0, 2, 5},
                  [this] {
                    Zeroed(256);
                    g.Write<u8>(object + 20, 0x55);
                    g.Write<u16>(object + 22, 0x6666);
                    return object;
                  },
                  [](Writer& w, u32 v, bool) {
                    Chunk(w, v, [&] {
                      // Each accepted version has its own layout: 1 is a single byte, 3 is a half
                      // word between two lists of leaves, and 4 is a byte and a half word. Version
                      // 2 is refused.
                      if (v == 1) w.Byte(0x9A);
                      if (v == 4) w.Byte(1);
                      if (v == 3) {
                        w.Word(2);
                        Leaf(w, 1);
                        Leaf(w, 2);
                      }
                      if (v >= 3) w.Half(0xBEEF);
                      if (v == 3) {
                        w.Word(1);
                        Leaf(w, 3);
                      }
                    });
                  },
                  [this](u32 o, u32 v) {
                    // Version 3 brings no byte for +20, so the preset 0x55 must survive it. In the
                    // same way version 1 brings no half word and leaves 0x6666 at +22.
                    EXPECT_EQ(g.Read<u8>(o + 20), v == 1 ? 0x9Au : v == 4 ? 1u : 0x55u);
                    EXPECT_EQ(g.Read<u16>(o + 22), v == 1 ? 0x6666u : 0xBEEFu);
                  },
                  [this](u32 o) {
                    EXPECT_EQ(g.Read<u8>(o + 20), 0x55u);
                    EXPECT_EQ(g.Read<u16>(o + 22), 0x6666u);
                  }});

  rows.push_back({"Class771", load_with(&ops::Class771Load), {1, 2}, {0, 3},
                  [this] {
                    Zeroed(40);
                    g.Write<u32>(object + 12, kMemberVtable);
                    g.Write<u32>(object + 32, object | 1);
                    // 0x55 keeps three outcomes apart: version 2 stores its byte 1, version 1 has
                    // no byte and the load sets 0, and a refused chunk leaves 0x55.
                    g.Write<u8>(object + 36, 0x55);
                    return object;
                  },
                  [](Writer& w, u32 v, bool base) {
                    Chunk(w, v, [&] {
                      w.End(w.Begin(base ? 1 : 2));
                      MemberChunk(w, 32);
                      if (v >= 2) w.Byte(1);
                    });
                  },
                  [this](u32 o, u32 v) {
                    EXPECT_EQ(calls, (std::vector<std::string>{"member +12"}));
                    EXPECT_EQ(Leaf(32), 32u);
                    EXPECT_EQ(g.Read<u8>(o + 36), v == 2 ? 1u : 0u);
                  },
                  [this](u32 o) {
                    EXPECT_TRUE(calls.empty());
                    EXPECT_EQ(g.Read<u8>(o + 36), 0x55u);
                  }});

  // The run with the failing base uses an accepted version of the chunk itself, so its refusal can
  // come from the base level alone.
  for (const LoadRow& row : rows) {
    for (const u32 v : row.accepted) Run(row, v, true, 1);
    for (const u32 v : row.refused) Run(row, v, true, 0);
    Run(row, row.accepted.back(), false, 0);
  }
  // Check answers with a text that is empty when the arena is in order. Asking once after all the
  // rows covers what the accepted and the refused loads did to the heap.
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

// Without room in the load's heap the dropped element reference is built on
// the guest stack: its record is still read and it is destroyed unfreed.
TEST_F(VersionedLoadTableTest, Class281DropsItsOldElementReferenceWithoutHeapRoom) {
  // A hand-made heap: its word at +40 leads to an arena, the arena's first word leads to a
  // function table, and the entry at +16 answers 0, so an allocation from this heap fails.
  const u32 no_room = env.Alloc(64), arena = env.Alloc(8), table = env.Alloc(32);
  g.Write<u32>(no_room + 40, arena);
  g.Write<u32>(arena, table);
  g.Write<u32>(table + 16, env.AddFake("no memory").Does([](PPCContext& c, u8*) { c.r3.u64 = 0; }).address());
  // Both passes read the same chunk, so the place where the element reference is built is the one
  // thing that differs. The object itself comes from the real heap in both.
  for (const u32 heap_given : {heap, no_room}) {
    SCOPED_TRACE(heap_given == heap ? "heap" : "no room");
    Zeroed(324, kUntouched);
    for (const u32 at : {92u, 120u, 164u, 272u}) g.Write<u32>(object + at, kMemberVtable);
    for (u32 at = 224; at <= 316; at += 4) g.Write<u32>(object + at, object | 1);
    g.Write<u32>(object + 244, 0);
    Writer w;
    w.Header();
    // Version 16 is the oldest accepted layout and still has the element reference, without the
    // fields added from version 18 on. The leaf values count up in stream order.
    Chunk(w, 16, [&] {
      OpBase(w, true);
      w.Name("a");
      MemberChunk(w, 1);
      w.Word(0);
      MemberChunk(w, 2);
      MemberChunk(w, 3);
      Leaf(w, 4);
      w.Name("b");
      Leaf(w, 5);
      w.Word(0);
      for (int i = 0; i < 6; ++i) MemberChunk(w, 6);
      w.Word(0);
      w.Byte(1);
      w.Byte(1);
      w.Word(0xE1E1E1E1);
      MemberChunk(w, 7);
      MemberChunk(w, 8);
    });
    w.Word(kMarker);
    const u32 handle = Open(w);
    calls.clear();
    EXPECT_EQ(env.Call<u32>(kClass281Load, object, handle, heap_given), 1u);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
    // +304 is the first field after the dropped reference, so the 7 shows that the reference's
    // word was consumed and the stream stayed in step.
    EXPECT_EQ(Leaf(304), 7u);
    // Flag 1 frees the storage after destruction and flag 0 only destroys, which is what an object
    // on the stack needs.
    const std::string deletion = heap_given == heap ? "element ref delete 1" : "element ref delete 0";
    EXPECT_EQ(calls, (std::vector<std::string>{"member +120", "member +164", "member +92", "element ref load", deletion}));
  }
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(VersionedLoadTableTest, DefinitionRecordDRefusesALegacyCountItsChunkCannotHold) {
  DerivedRecord(208);
  Writer w;
  w.Header();
  Chunk(w, 1, [&] {
    DefinitionA(w, true);
    // 0x40000000 words of four bytes are 0x100000000 bytes, which wraps to 0 in 32 bits. A limit
    // test that multiplied in 32 bits would let this count through, though one word follows it in
    // the chunk.
    w.Word(0x40000000);
    w.Word(0xD1);
  });
  w.Word(kMarker);
  const u32 handle = Open(w);
  EXPECT_EQ(DefinitionRecordDLoad(g, object, handle, heap), 0u);
  // The refusal comes in the middle of the chunk, after the count, and the stream must still end
  // up behind the word that was not read.
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);
  EXPECT_TRUE(object_record_heaps.empty()) << "no legacy record is read";
  EXPECT_EQ(g.Read<u32>(object + 196), 0xA196u) << "the record keeps what its base level read";
}

}  // namespace
}  // namespace corvale::guest::script
