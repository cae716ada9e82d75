// Checks shared by the tests of the render classes' registration rows: casts
// over the real registry, type-word accessors over fake getters and assign
// thunks over a fake cast and copy body.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/render/tests/render_test_fixture.h"

namespace corvale::guest::render::testing {

class ClassRowTest : public RenderTest {
 protected:
  // Each {cast, getter}: 0 for null (asking nothing), the object for one of
  // the class or a subclass, 0 for one of an unrelated class.
  void ExpectCastsAnswerTheClassAndItsSubclasses(std::span<const std::pair<u32, u32>> casts) {
    const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    const u32 target = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 9001u, shared, 0u, 0u, 0u, 0u);
    const u32 sub = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 9002u, target, 0u, 0u, 0u, 0u);
    const u32 other = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 9003u, shared, 0u, 0u, 0u, 0u);
    // An object whose slot 0 answers the given descriptor.
    u32 slot = 0x82381000;
    auto object_of = [&](u32 type) {
      const u32 object = env.Alloc(16), table = env.Alloc(16);
      g.Write<u32>(object, table);
      g.Write<u32>(table, Answer(slot, type).address());
      slot += 0x10;
      return object;
    };
    const u32 mine = object_of(target), derived = object_of(sub), unrelated = object_of(other);
    for (const auto& [cast, getter] : casts) {
      auto& asked = Answer(getter, target);
      EXPECT_EQ(env.Call<u32>(cast, 0u), 0u) << Hex(cast);
      EXPECT_EQ(asked.calls().size(), 0u) << Hex(cast) << ": a null object asks nothing";
      EXPECT_EQ(env.Call<u32>(cast, mine), mine) << Hex(cast);
      EXPECT_EQ(env.Call<u32>(cast, derived), derived) << Hex(cast);
      EXPECT_EQ(env.Call<u32>(cast, unrelated), 0u) << Hex(cast);
    }
  }

  struct TypeWordCase {
    u32 routine, getter;
    int word;  // 20 or 24; -1: bit 0 of the flags
  };
  // Each routine answers its word of the getter's descriptor (the object is
  // not read), over several flag values.
  void ExpectTypeWordsReadTheirDescriptor(std::span<const TypeWordCase> cases) {
    for (const TypeWordCase& c : cases) {
      for (const u32 flags : {0u, 1u, 4u, 5u}) {
        Answer(c.getter, Descriptor(flags, 0xAAAA0000 | flags, 0xBBBB0000 | flags));
        const u32 expected = c.word == 20 ? 0xAAAA0000 | flags : c.word == 24 ? 0xBBBB0000 | flags : flags & 1;
        EXPECT_EQ(env.Call<u32>(c.routine, 0u), expected) << Hex(c.routine) << " flags " << flags;
      }
      Answer(c.getter, 0);
      EXPECT_EQ(env.Call<u32>(c.routine, 0x12345678u), 0u) << Hex(c.routine) << ": no descriptor";
    }
  }

  struct AssignCase {
    u32 assign, cast, copy;
  };
  // Each assign casts its source and passes the cast source to its copy
  // body; a refused cast copies nothing.
  void ExpectAssignsCopyThroughTheirCast(std::span<const AssignCase> cases, u32 object, u32 source, u32 cast_source) {
    for (const AssignCase& c : cases) {
      journal.clear();
      Track(c.cast, 1, cast_source);
      Track(c.copy, 2);
      EXPECT_EQ(env.Call<u32>(c.assign, object, source), object) << Hex(c.assign);
      EXPECT_EQ(journal, (std::vector<std::string>{Line(c.cast, {source}), Line(c.copy, {object, cast_source})}));
      journal.clear();
      Track(c.cast, 1, 0u);
      EXPECT_EQ(env.Call<u32>(c.assign, object, source), object) << Hex(c.assign);
      EXPECT_EQ(journal, (std::vector<std::string>{Line(c.cast, {source})})) << Hex(c.assign) << ": nothing copied";
    }
  }
};

}  // namespace corvale::guest::render::testing
