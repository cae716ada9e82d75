// The op classes' versioned forms: every accepted version and one refused
// version per class, on chunks written by the core's archive writer.
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kLeafValue;
using testing::kMarker;
using testing::Writer;

// Drives the versioned load of each op class in Forms() from a table of its fields instead of a
// test per class. Write turns a Form into an archive chunk, Load finds the class's load by name,
// and the test then walks the same field list to check the object. Since one table serves both
// writing and checking, a field's entry must match the real archive order, offset and version
// range. Written values are derived from the field's offset, so two fields loaded into each
// other's place show up as wrong values.
enum What { kWord, kBool, kMember, kRef, kArray, kNested };
// The field is in the chunk for versions first to last, both included; the defaults cover every
// version in the table. A kNested field has offset 0 because nothing is checked for it in the
// object.
struct Field {
  What what;
  u32 offset;
  u32 first = 0, last = 99;
};
// An accepted version must load with result 1; the refused one must return 0 and leave the op as
// NewOp made it. Refused versions lie below the accepted ones for some classes and above them for
// others.
struct Form {
  std::string name;
  u32 size;
  std::vector<u32> accepted;
  u32 refused;
  std::vector<Field> fields;
};

// Fields are listed in chunk order, not by offset: Class423 has +20 before +16. Ranges change the
// layout within a class: for Class180, version 3 holds the word, the nested chunks and the bool at
// +24, while version 6 holds the word, both members and both bools.
const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"Class459", 28, {2}, 3, {{kWord, 12}, {kWord, 16}, {kMember, 20}, {kBool, 24}}},
      {"Class424", 24, {2, 3}, 4, {{kWord, 12}, {kMember, 16}, {kRef, 20, 3}}},
      {"Class612", 20, {1}, 2, {{kWord, 12}, {kMember, 16}}},
      {"Class331", 24, {5}, 4, {{kWord, 12}, {kMember, 16}, {kMember, 20}}},
      {"Class168", 20, {4}, 3, {{kMember, 12}, {kMember, 16}}},
      {"Class119", 16, {1}, 2, {{kRef, 12}}},
      {"Class423", 32, {7}, 6, {{kWord, 12}, {kMember, 20}, {kMember, 16}, {kMember, 24}, {kMember, 28}}},
      {"Class246", 20, {4}, 5, {{kWord, 12}, {kRef, 16}}},
      {"Class509", 28, {1}, 0, {{kWord, 12}, {kArray, 16}, {kMember, 24}}},
      {"Class312", 20, {4}, 1, {{kRef, 12}, {kRef, 16}}},
      {"Class384", 20, {1}, 4, {{kRef, 12}, {kRef, 16}}},
      {"Class120", 24, {2}, 1, {{kWord, 12}, {kRef, 16}, {kRef, 20}}},
      {"Class694", 24, {1}, 2, {{kArray, 12}, {kRef, 20}}},
      {"Class231", 32, {1}, 2, {{kWord, 12}, {kMember, 16}, {kMember, 20}, {kRef, 24}, {kRef, 28}}},
      {"Class180", 28, {3, 4, 5, 6}, 2,
       {{kWord, 12}, {kMember, 16, 4}, {kMember, 20, 4}, {kNested, 0, 3, 5}, {kBool, 24}, {kBool, 25, 5}}},
      {"Class394", 20, {2}, 1, {{kWord, 12}, {kMember, 16}}},
      {"Class454", 24, {2}, 3, {{kWord, 12}, {kMember, 16}, {kBool, 20}}},
      {"Class499", 24, {1}, 2, {{kWord, 12}, {kWord, 16}, {kMember, 20}}},
      {"Class385", 28, {5}, 4, {{kWord, 12}, {kMember, 16}, {kMember, 20}, {kRef, 24}}},
      {"Class291", 44, {1, 2}, 3,
       {{kWord, 12}, {kWord, 16}, {kMember, 20}, {kMember, 24}, {kRef, 28}, {kRef, 32}, {kMember, 36, 2}, {kMember, 40, 2}}},
  };
  return forms;
}

bool Holds(const Field& f, u32 version) { return version >= f.first && version <= f.last; }

class OpArchiveFormsTest : public testing::OpLoadTest {
 protected:
  // The same vtable word serves for every form, because Load picks the function by class name and
  // not through the object.
  u32 NewOp(const Form& f) {
    const u32 o = OpLoadTest::NewOp(f.size, 0x8200B000, {});
    for (const Field& field : f.fields) {
      if (field.what == kMember || field.what == kRef) g.Write<u32>(o + field.offset, o | 1);
      // An array's second word names its owner, here the op; the data word before it stays 0 until
      // a load fills it.
      if (field.what == kArray) g.Write<u32>(o + field.offset + 4, o);
    }
    return o;
  }

  // A chunk of `version` holding the fields of that version; an array holds
  // `elements` leaves.
  static void Write(Writer& w, const Form& f, u32 version, u32 elements) {
    const size_t c = w.Begin(version);
    OpBase(w);
    for (const Field& field : f.fields) {
      if (!Holds(field, version)) continue;
      switch (field.what) {
        case kWord: w.Word(0xC0DE0000 + field.offset); break;
        case kBool: w.Byte(1); break;
        case kMember: MemberChunk(w, field.offset); break;
        // A reference is a bare object record, without the member chunk that kMember wraps around
        // it.
        case kRef: LeafObject(w, field.offset); break;
        case kArray:
          w.Word(elements);
          for (u32 i = 0; i < elements; ++i) LeafObject(w, 100 + i);
          break;
        case kNested:
          // Two chunks with an arbitrary version and word: the load has to step over them by their
          // ends, or the bools that follow would be read from the wrong place.
          for (int i = 0; i < 2; ++i) {
            const size_t n = w.Begin(9);
            w.Word(0xBAD);
            w.End(n);
          }
          break;
      }
    }
    w.End(c);
  }
  u32 Load(const std::string& name, u32 op, u32 handle) {
    for (const OpLoad& l : OpVersionedLoads()) {
      if (name == l.name) return l.load(g, op, handle, heap);
    }
    ADD_FAILURE() << "no load for " << name;
    // Neither 0 nor 1, so the caller's check of the result fails as well.
    return 2;
  }
};

TEST_F(OpArchiveFormsTest, EveryAcceptedVersionLoadsItsFieldsInOrderAndARefusedOneIsSkipped) {
  for (const Form& f : Forms()) {
    std::vector<u32> versions = f.accepted;
    versions.push_back(f.refused);
    for (u32 version : versions) {
      SCOPED_TRACE(f.name + " version " + std::to_string(version));
      const bool accepted = version != f.refused;
      Writer w;
      w.Header();
      Write(w, f, version, 2);
      w.Word(kMarker);
      const u32 handle = Open(w);
      ASSERT_NE(handle, 0u);
      const u32 op = NewOp(f);
      EXPECT_EQ(Load(f.name, op, handle), accepted ? 1u : 0u);
      EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
      Close(handle);
      for (const Field& field : f.fields) {
        const u32 at = op + field.offset;
        // A field that the version lacks must stay untouched even when the load succeeds, as slot
        // +20 of Class424 does in version 2.
        const bool read = accepted && Holds(field, version);
        switch (field.what) {
          case kWord: EXPECT_EQ(g.Read<u32>(at), read ? 0xC0DE0000 + field.offset : 0u) << field.offset; break;
          case kBool: EXPECT_EQ(g.Read<u8>(at), read ? 1u : 0u) << field.offset; break;
          case kMember:
          case kRef:
            if (read) {
              ASSERT_TRUE(Owns(g.Read<u32>(at))) << field.offset;
              EXPECT_EQ(g.Read<u32>(g.Read<u32>(at) + kLeafValue), field.offset);
            } else {
              EXPECT_EQ(g.Read<u32>(at), op | 1) << field.offset << " keeps its value";
            }
            break;
          case kArray: {
            const u32 data = g.Read<u32>(at);
            if (!read) {
              EXPECT_EQ(data, 0u);
              break;
            }
            const u32 expected = f.name == "Class694" ? 4 : 2;  // Class694 keeps four slots
            ASSERT_NE(data, 0u);
            // The element count sits in the word before the data, under two high bits that are
            // masked off.
            EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, expected);
            EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 4) + kLeafValue), 101u);
            break;
          }
          case kNested: break;
        }
      }
    }
  }
}

TEST_F(OpArchiveFormsTest, Class694EndsWithFourSlotsWhateverTheChunkHeld) {
  const Form& f = Forms()[12];
  ASSERT_EQ(f.name, "Class694");
  // Six leaves are numbered 100 to 105: the first four stay and 104 and 105 are deleted. Two
  // leaves are filled up with two empty slots and nothing is deleted.
  for (const auto& [held, deleted] : std::vector<std::pair<u32, std::vector<std::string>>>{
           {6, {"leaf 104 deleted", "leaf 105 deleted"}}, {2, {}}}) {
    SCOPED_TRACE(held);
    Writer w;
    w.Header();
    Write(w, f, 1, held);
    w.Word(kMarker);
    const u32 handle = Open(w);
    const u32 op = NewOp(f);
    // Cleared so that just the deletions made during the load are compared.
    log.events.clear();
    EXPECT_EQ(Load(f.name, op, handle), 1u);
    Close(handle);
    std::vector<std::string> deletions;
    for (const std::string& e : log.events) {
      if (e.find("deleted") != std::string::npos) deletions.push_back(e);
    }
    EXPECT_EQ(deletions, deleted);
    const u32 data = g.Read<u32>(op + 12);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 4u);
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 12) + kLeafValue) == 103u, held == 6);
    if (held == 2) {
      EXPECT_EQ(g.Read<u32>(data + 8), 0u);
      EXPECT_EQ(g.Read<u32>(data + 12), 0u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
