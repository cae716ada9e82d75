// The copy virtuals and casts of the node and op classes whose casts or
// assignments have no guest address, and the creators bound with them: each
// copy over real casts (the object's slot 0 and the class's getter answer
// descriptors, IsKindOf walks their parents) with sources of the class, of a
// subclass and of another class; the casts with null, unrelated, exact and
// derived objects; the creators over a failing and a working arena.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/classes/routines.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::classes {
namespace {

using guest::testing::FakeFunction;

// Short form that turns a bound routine into its guest address at compile time, so the constants
// below and the case tables can hold plain numbers.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

constexpr u32 kOwnedRef = A(guest::script::routine::OwnedRefAssign);
constexpr u32 kElementRef = A(guest::script::routine::ElementRefAssign);
constexpr u32 kRefRecordC = A(guest::script::routine::RefRecordCAssign);
constexpr u32 kOwnedPtr = A(guest::objects::routine::OwnedPtrAssign);
constexpr u32 kFlagBits = 0xFFFFFFFF;  // a "width" that marks the two flag bits of +8

// One expected call of a member assignment. The same offset is added to the destination and to the
// source; offset 0 means that the whole objects are handed over.
struct Call {
  u32 routine, offset;
};
// Bytes the copy itself must move from source to destination, as opposed to members left to a
// called routine.
struct Range {
  u32 offset, width;
};
// One class's copy: how to run it, which calls it must make in which order, and which bytes it
// must move itself. Anything not listed has to stay as it was in the destination.
struct CopyCase {
  const char* name;
  std::function<u32(Guest&, u32, u32)> copy;
  u32 getter;  // the class's getter, which the cast asks
  std::vector<Call> calls;
  std::vector<Range> bytes;
};

class UnaddressedCopiesTest : public guest::testing::ClassRowTest {
 protected:
  // Must reach past the furthest member in the tables, the byte at +320 of Class281, or its check
  // would run outside the block.
  static constexpr u32 kSize = 344;
  // Descriptors: the class, a subclass of it and an unrelated class.
  void SetUp() override {
    root = Descriptor(0);
    type = Descriptor(0);
    derived = Descriptor(0);
    other = Descriptor(0);
    // The tree is root over type and other, and type over derived. Walking up from derived meets
    // type after one step, while walking up from other reaches root without meeting it.
    g.At<core::TypeDescriptor>(type).parent = root;
    g.At<core::TypeDescriptor>(derived).parent = type;
    g.At<core::TypeDescriptor>(other).parent = root;
  }
  // An object whose slot 0 answers `descriptor`, its bytes from +4 a pattern.
  u32 Object(u32 descriptor, u32 pattern) {
    const u32 block = env.Alloc(kSize);
    // Byte i holds pattern plus i, cut to 8 bits. With 0x11 for the destination and 0x80 for the
    // source, the byte at +8 is 0x19 against 0x88, so a copied byte differs from an untouched one
    // at each offset.
    for (u32 i = 4; i < kSize; ++i) g.Write<u8>(block + i, static_cast<u8>(pattern + i));
    // Objects with the same descriptor share one vtable and one slot 0 fake; a new pair is made
    // when a descriptor is first seen.
    auto [it, made] = vtables.try_emplace(descriptor, 0);
    if (made) {
      it->second = env.Alloc(16);
      // The map already counts the new entry here, so the first fake lands at kSlotZero + 16 and
      // the following ones 16 bytes apart. Reusing an address would make two classes answer the
      // same descriptor.
      g.Write<u32>(it->second, Answer(kSlotZero + 16 * static_cast<u32>(vtables.size()), descriptor).address());
    }
    g.Write<u32>(block, it->second);
    return block;
  }
  // Takes in the vtable word too, so a copy that overwrote it from a subclass source would be
  // noticed.
  std::vector<u8> Bytes(u32 at) {
    std::vector<u8> bytes(kSize);
    for (u32 i = 0; i < kSize; ++i) bytes[i] = g.Read<u8>(at + i);
    return bytes;
  }

  static constexpr u32 kSlotZero = 0x82380200;
  u32 root = 0, type = 0, derived = 0, other = 0;
  std::map<u32, u32> vtables;
};

TEST_F(UnaddressedCopiesTest, SourcesOfTheClassOrASubclassAreCopiedAndOthersLeaveTheDestination) {
  auto host = [](u32 (*copy)(Guest&, u32, u32)) { return std::function<u32(Guest&, u32, u32)>(copy); };
  // Copies known by guest address are wrapped in the same signature as the host functions, so the
  // loop below can run both kinds alike.
  auto bound = [this](u32 address) {
    return std::function<u32(Guest&, u32, u32)>([this, address](Guest&, u32 o, u32 s) { return env.Call<u32>(address, o, s); });
  };
  // Built in the order the calls must be made, since the journal is compared entry by entry. The
  // loops stand for runs of neighbouring owned pointers: five from +224, six from +248 and four
  // from +304.
  std::vector<Call> class281_calls = {{A(guest::script::routine::RefRecordDAssign), 92}, {kOwnedRef, 120}, {kElementRef, 140},
                                      {kOwnedRef, 176}, {kElementRef, 196}};
  for (u32 at = 224; at <= 240; at += 4) class281_calls.push_back({kOwnedPtr, at});
  class281_calls.push_back({A(guest::input::routine::PairArrayAssign), 244});
  for (u32 at = 248; at <= 268; at += 4) class281_calls.push_back({kOwnedPtr, at});
  class281_calls.push_back({kElementRef, 272});
  for (u32 at = 304; at <= 316; at += 4) class281_calls.push_back({kOwnedPtr, at});
  // A case with a call at offset 0 and no byte ranges hands the objects on whole. The tracked
  // routine moves nothing, so the destination must then stay unchanged byte for byte.
  const CopyCase cases[] = {
      {"Class201", host(Class201CopyFrom), 0x821EF780,
       {{A(guest::core::routine::CloneOwnedPtrArray), 20}, {kOwnedPtr, 28}},
       {{8, kFlagBits}, {12, 8}}},
      {"Class236", host(Class236CopyFrom), 0x821F2040, {{0x821B5AC8, 0}}, {}},
      {"Class367", host(Class367CopyFrom), 0x821F2290, {{0x821B5E48, 0}}, {}},
      {"Class225", host(Class225CopyFrom), 0x821F4998, {}, {{8, 48}, {112, 1}}},
      {"Class307", host(Class307CopyFrom), 0x821FD018, {{kOwnedPtr, 8}, {kElementRef, 12}}, {}},
      {"Class152", host(Class152CopyFrom), 0x821FF978, {{kOwnedRef, 12}, {kElementRef, 32}, {kElementRef, 56}}, {{8, 4}}},
      {"Class137", host(Class137CopyFrom), 0x82204090, {{kOwnedRef, 20}, {kElementRef, 40}, {kOwnedPtr, 64}}, {{8, 12}}},
      {"Class144", host(Class144CopyFrom), 0x821FE770, {{kRefRecordC, 8}}, {}},
      {"Class147", host(Class147CopyFrom), 0x821FE898, {{kRefRecordC, 8}}, {}},
      {"Class580", host(Class580CopyFrom), 0x82205F30, {{A(guest::input::routine::FloatArrayAssign), 8}}, {}},
      {"Class46AA2537", host(Class46AA2537CopyFrom), 0x821FF898, {{kOwnedRef, 8}, {kElementRef, 28}, {kElementRef, 52}}, {}},
      {"Class270", host(Class270CopyFrom), A(routine::Class270GetType), {{A(guest::script::nodes::routine::Class270Assign), 0}}, {}},
      {"Class263", host(Class263CopyFrom), A(routine::Class263GetType), {{A(guest::script::nodes::routine::Class263Assign), 0}}, {}},
      {"Class281", bound(A(routine::Class281CopyFrom)), 0x82222200, class281_calls,
       {{8, kFlagBits}, {12, 80}, {172, 4}, {220, 4}, {296, 4}, {300, 3}, {320, 1}}},
      {"Class102", bound(A(routine::Class102CopyFrom)), 0x82226028, {{A(guest::script::routine::Class102Assign), 0}}, {}},
      {"Class164", bound(A(routine::Class164CopyFrom)), 0x822165F0, {{A(guest::script::nodes::routine::Class227Assign), 0}}, {}},
      {"Class285", bound(A(routine::Class285CopyFrom)), 0x822128B8, {{0x821E5550, 0}}, {}},
  };
  for (const CopyCase& c : cases) {
    Answer(c.getter, type);
    // The odd return value makes sure that the copy answers the destination itself and doesn't
    // pass on what the last assignment returned.
    for (const Call& call : c.calls) Track(call.routine, 2, 0x0BAD0BAD);
    for (const u32 kind : {type, derived, other}) {
      const u32 object = Object(type, 0x11), source = Object(kind, 0x80);
      // Starts from the destination's present bytes and changes the listed ones, which makes the
      // final comparison also cover what must not be written.
      std::vector<u8> expected = Bytes(object);
      std::vector<std::string> lines;
      if (kind != other) {
        for (const Range& r : c.bytes) {
          if (r.width == kFlagBits) {
            // Guest words are big-endian, so bits 0 and 1 of the word at +8 are in the byte at
            // +11. Here 0x1C in the destination and 0x8B in the source give 0x1F: six bits kept,
            // two taken over.
            expected[11] = static_cast<u8>((expected[11] & ~3u) | (g.Read<u8>(source + 11) & 3u));
            continue;
          }
          for (u32 b = r.offset; b < r.offset + r.width; ++b) expected[b] = g.Read<u8>(source + b);
        }
        for (const Call& call : c.calls) lines.push_back(Line(call.routine, {object + call.offset, source + call.offset}));
      }
      // Cleared just before the copy so that the journal holds this run's calls alone.
      journal.clear();
      EXPECT_EQ(c.copy(g, object, source), object) << c.name;
      EXPECT_EQ(journal, lines) << c.name << (kind == other ? ": another class copies nothing" : "");
      EXPECT_EQ(Bytes(object), expected) << c.name << ": exactly the listed members";
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(UnaddressedCopiesTest, Class581CopiesItsWordAndFlagByteFromItsOwnClassOnly) {
  // This class is checked without a getter address of its own: its getter asks the family base for
  // the parent and then registers, so both of those routines need an answer.
  Answer(A(guest::script::routine::FamilyF13BaseGetType), Descriptor(0));
  Answer(A(guest::core::routine::RegisterType), type);
  for (const u32 kind : {type, derived, other}) {
    const u32 object = Object(type, 0x11), source = Object(kind, 0x80);
    std::vector<u8> expected = Bytes(object);
    if (kind != other) {
      // The word takes bytes 8 to 11, then one more byte follows at +12. Bytes 13 to 15 must keep
      // the destination's pattern, which a copy of a full second word would break.
      for (u32 b = 8; b < 12; ++b) expected[b] = g.Read<u8>(source + b);
      expected[12] = g.Read<u8>(source + 12);
    }
    EXPECT_EQ(Class581CopyFrom(g, object, source), object);
    EXPECT_EQ(Bytes(object), expected) << (kind == other ? "another class copies nothing" : "the word +8 and the byte +12");
  }
}

TEST_F(UnaddressedCopiesTest, CastsAnswerExactAndDerivedObjectsAndRefuseNullAndUnrelatedOnes) {
  // Class216's getter registers by id under ScriptNodeB with its creator, at
  // the address its casts and slot 0 call.
  const u32 node_b = Descriptor(0);
  Answer(A(guest::script::routine::ScriptNodeBGetType), node_b);
  // Registration returns the class descriptor, so the getters that register by id have the same
  // type as the objects made below.
  FakeFunction& registry = Answer(A(guest::core::routine::RegisterType), type);
  EXPECT_EQ(env.Call<u32>(A(guest::script::classes::routine::Class216GetType)), type);
  const auto& r = registry.calls().back().r;
  // In argument order: two texts, the id, the parent's descriptor, the creator's address, two
  // zeros and the flags.
  EXPECT_EQ((std::vector<u64>(r.begin(), r.end())), (std::vector<u64>{0, 0, 216, node_b, 0x822153F0, 0, 0, 0}));

  // The other host getters register by id as well, texts 0: Class535 under
  // CoreAux with flags 16 exactly when Class534's flags have bit 0; Class174
  // under Class173 without a creator. Class216's slot 0 answers its getter.
  const u32 core_aux = Descriptor(0), class173 = Descriptor(0), family_f13 = Descriptor(0);
  Answer(A(guest::core::routine::CoreAuxGetType), core_aux);
  Answer(A(guest::script::routine::Class173GetType), class173);
  Answer(A(guest::script::routine::FamilyF13BaseGetType), family_f13);
  const struct {
    const char* name;
    u32 (*getter)(Guest&);
    u32 class534_flags;
    // 5 is binary 101, with bit 0 set, and gives flags 16; 4 is binary 100 and gives 0. The other
    // rows keep 5 and still expect 0, so that bit must not affect them.
    std::vector<u64> registered;
  } getters[] = {{"Class535", Class535GetType, 5, {0, 0, 535, core_aux, 0x822259D0, 0, 0, 16}},
                 {"Class535", Class535GetType, 4, {0, 0, 535, core_aux, 0x822259D0, 0, 0, 0}},
                 {"Class174", Class174GetType, 5, {0, 0, 174, class173, 0, 0, 0, 0}},
                 {"Class216 slot 0", Class216TypeVirtual, 5, {0, 0, 216, node_b, 0x822153F0, 0, 0, 0}},
                 {"Class581", Class581GetType, 5, {0, 0, 581, family_f13, 0, 0, 0, 0}}};
  for (const auto& c : getters) {
    // A fresh descriptor with this row's flags is put behind Class534's getter before the tested
    // getter reads it.
    Answer(0x82206210, Descriptor(c.class534_flags));
    EXPECT_EQ(c.getter(g), type) << c.name;
    const auto& args = registry.calls().back().r;
    EXPECT_EQ((std::vector<u64>(args.begin(), args.end())), c.registered) << c.name << ", Class534 flags " << c.class534_flags;
  }
  // ClassA344's slot 0 continues in the getter of id 0xA344 with the
  // registers as they are.
  Answer(0x821FC648, other);
  // A value unlike the expected descriptor, so leaving r3 untouched would not pass for an answer.
  g.ctx.r3.u64 = 0x1234;
  ClassA344TypeVirtual(g.ctx, g.base);
  EXPECT_EQ(g.ctx.r3.u32, other);

  const struct {
    const char* name;
    u32 (*cast)(Guest&, u32);
    u32 getter;  // 0: the registry answers
  } casts[] = {{"Class102", Class102DynamicCast, 0x82226028}, {"Class164", Class164DynamicCast, 0x822165F0},
               {"Class137", Class137DynamicCast, 0x82204090}, {"Class580", Class580DynamicCast, 0x82205F30},
               {"Class285", Class285DynamicCast, 0x822128B8}, {"Class216", Class216DynamicCast, 0},
               {"Class581", Class581DynamicCast, 0}};
  const u32 exact = Object(type, 0), subclass = Object(derived, 0), unrelated = Object(other, 0);
  for (const auto& c : casts) {
    // Class216 and Class581 get their type by registering, so for them the registration fake is
    // the one that counts the questions.
    FakeFunction& getter = c.getter != 0 ? Answer(c.getter, type) : registry;
    // The registration has already been called many times above, so the null check compares counts
    // and can't ask for an empty list.
    const size_t asked = getter.calls().size();
    EXPECT_EQ(c.cast(g, 0), 0u) << c.name;
    EXPECT_EQ(getter.calls().size(), asked) << c.name << ": a null object asks nothing";
    EXPECT_EQ(c.cast(g, exact), exact) << c.name;
    EXPECT_EQ(c.cast(g, subclass), subclass) << c.name;
    EXPECT_EQ(c.cast(g, unrelated), 0u) << c.name;
  }

  // Class580 and Class579 are siblings: Class579's cast refuses a Class580.
  const u32 class579 = Descriptor(0);
  // Placed beside the class that Class580's getter answers, under the same root, so sharing an
  // ancestor must not be enough for the cast.
  g.At<core::TypeDescriptor>(class579).parent = root;
  Answer(0x82205E40, class579);
  Answer(0x82205F30, type);
  EXPECT_EQ(Class580DynamicCast(g, exact), exact);
  EXPECT_EQ(env.Call<u32>(0x82218920, exact), 0u);
}

TEST_F(UnaddressedCopiesTest, CreatorsConstructNothingWithoutMemoryAndBuildTheirLayouts) {
  // Easy to recognise in the built objects and in the logged arguments.
  constexpr u32 kOwner = 0x0A0B0C0D;
  const u32 refholder = A(guest::script::routine::RefHolderConstruct);
  const u32 class363 = A(guest::script::routine::Class363Construct);
  // The number is how many arguments the journal records; Class363's constructor takes one more
  // than the other two.
  Track(refholder, 2);
  Track(0x821FDB80, 2);
  Track(class363, 3);
  const struct {
    u32 creator, size;
    std::vector<std::string> constructs;  // "%" stands for the object
  } cases[] = {{0x82215630, 64, {"refholder +8"}}, {0x822178E0, 36, {}}, {0x82217808, 104, {"417"}}, {0x8221B5C0, 260, {"363"}}};
  for (const auto& c : cases) {
    journal.clear();
    // With an arena that returns 0 the creator must answer 0, and the journal may hold nothing
    // beyond the allocation. A constructor call here would write through a null address.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), kOwner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})})) << Hex(c.creator);

    // Larger than the largest request, 260 bytes, so one block size serves the four creators.
    const u32 o = env.Alloc(272);
    for (u32 i = 0; i < 272; ++i) g.Write<u8>(o + i, 0xEE);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(o), kOwner), o) << Hex(c.creator);
    std::vector<std::string> lines = {Line(kArenaAlloc, {arena, c.size, 4, 0, 0})};
    // Turns the short keys into full journal lines. The holder is built at +8 with the object as
    // second argument, the other two at the object's start with the owner, and Class363 with an
    // extra 0.
    for (const std::string& s : c.constructs) {
      lines.push_back(s == "refholder +8" ? Line(refholder, {o + 8, o})
                      : s == "417"        ? Line(0x821FDB80, {o, kOwner})
                                          : Line(class363, {o, kOwner, 0}));
    }
    EXPECT_EQ(journal, lines) << Hex(c.creator);
  }
  // The inline layouts, word by word (Class455's +8.. is its holder's).
  const u32 o = env.Alloc(64);
  for (u32 i = 0; i < 64; ++i) g.Write<u8>(o + i, 0xEE);
  env.Call<u32>(0x822178E0, Heap(o), kOwner);
  std::vector<u32> words;
  for (u32 at = 0; at < 36; at += 4) words.push_back(g.Read<u32>(at + o));
  // The words at +16 and +32 hold the address of the object's own +8 with the low bit set. The one
  // at +20 reads 0x0000EEEE because its upper 16 bits are cleared while the lower 16 keep the
  // fill.
  EXPECT_EQ(words, (std::vector<u32>{guest::script::title::kClass527Vtable, kOwner, 0x82010910, o, (o + 8) | 1, 0x0000EEEE, 0, 0,
                                     (o + 8) | 1}));
  // The first word past the 36 requested bytes must keep the fill.
  EXPECT_EQ(g.Read<u32>(o + 36), 0xEEEEEEEEu);
  // The block is reused at exactly the 64 bytes this class requests. Its holder's constructor is
  // tracked here, so the test looks at the two words before it.
  env.Call<u32>(0x82215630, Heap(o), kOwner);
  EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass455Vtable);
  EXPECT_EQ(g.Read<u32>(o + 4), kOwner);
}

}  // namespace
}  // namespace corvale::guest::script::classes
