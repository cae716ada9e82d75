// The element creators: the allocation through the heap's arena and the
// constructor's arguments, nothing constructed when the allocation fails;
// the timed element's deleting destructor frees only on flag bit 0; the
// global manager's static initialiser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/elements/element_creators.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

// The allocation, the constructors, the destructor body and the free are fakes that each append a
// line to `log`, so comparing the whole log checks arguments, call order and the absence of
// further fake calls at once.
class ElementCreatorsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    heap = env.Alloc(64);
    const u32 arena = env.Alloc(16), table = env.Alloc(4 * 8);
    g.Write<u32>(heap + 40, arena);
    // The arena's first word is its function table, and the allocator sits in slot 4, at byte 16
    // of the table.
    g.Write<u32>(arena, table);
    FakeFunction& alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("alloc {} {} {} {}", c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32));
      // The request is logged before `fail` is looked at, so a refused allocation still leaves its
      // line. Size comes from r4 and alignment from r5.
      c.r3.u64 = fail ? 0 : env.Alloc(c.r4.u32, c.r5.u32);
    });
    g.Write<u32>(table + 4 * 4, alloc.address());
    for (const auto& [at, name] : std::vector<std::pair<u32, std::string>>{
             {AddressOf(routine::ConstructElementManager), "manager"},
             {AddressOf(routine::ConstructScreenSize), "screen size"},
             {AddressOf(routine::ConstructElementViewNode), "view node"},
             {AddressOf(routine::DestroyTimedElementBody), "timed body"},
             {AddressOf(guest::objects::routine::ObjectFree), "free"}}) {
      // `name` is captured by copy because the vector being looped over is gone by the time a fake
      // runs.
      env.FakeAt(at, name).Does([this, name](PPCContext& c, u8*) {
        // The constructors' arguments; the destructor body and the free take the object alone.
        if (name == "manager") {
          log.push_back(fmt::format("{} {:X} {:X} {:X}", name, c.r3.u32, c.r4.u32, c.r5.u32));
        } else if (name == "screen size" || name == "view node") {
          log.push_back(fmt::format("{} {:X} {:X}", name, c.r3.u32, c.r4.u32));
        } else {
          log.push_back(fmt::format("{} {:X}", name, c.r3.u32));
        }
      });
    }
  }
  u32 heap = 0;
  bool fail = false;
  std::vector<std::string> log;
};

TEST_F(ElementCreatorsTest, CreatorsAllocateThroughTheArenaAndConstructOnlyWhatTheyGot) {
  const u32 m = elements::CreateElementManager(g, heap, 0x4400);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(m % 16, 0u);
  const u32 s = elements::CreateScreenSize(g, heap, 0x5500);
  ASSERT_NE(s, 0u);
  const u32 v = elements::CreateElementViewNode(g, heap, 0x6600);
  EXPECT_EQ(v % 16, 0u);
  // Sizes are logged in decimal and addresses in hex. The manager's trailing 0 is its third
  // argument, which the caller of the creator does not supply.
  EXPECT_EQ(log, (std::vector<std::string>{"alloc 12688 16 0 0", fmt::format("manager {:X} 4400 0", m), "alloc 136 4 0 0",
                                           fmt::format("screen size {:X} 5500", s), "alloc 13088 16 0 0",
                                           fmt::format("view node {:X} 6600", v)}));
  log.clear();
  fail = true;
  EXPECT_EQ(elements::CreateElementManager(g, heap, 0x4400), 0u);
  EXPECT_EQ(elements::CreateScreenSize(g, heap, 0x5500), 0u);
  // Two requests and no constructor lines: a zero from the allocator must be returned as it is,
  // never constructed on.
  EXPECT_EQ(log, (std::vector<std::string>{"alloc 12688 16 0 0", "alloc 136 4 0 0"}));
}

TEST_F(ElementCreatorsTest, TheStaticInitialiserBuildsTheGlobalManagerWithOwnerAndFlagWordZero) {
  elements::InitGlobalElementManager(g);
  // There is no alloc line, because the global manager is built in place at a fixed address.
  EXPECT_EQ(log, std::vector<std::string>{"manager 824FA860 0 0"});
}

TEST_F(ElementCreatorsTest, DeletingATimedElementRunsItsBodyAndFreesOnFlagBitZero) {
  const u32 e = env.Alloc(212);
  // The value 2 is nonzero with bit 0 clear, so it tells a test of that bit from a test for any
  // flag. The object's address is returned even after the free.
  for (const u32 flags : {0u, 2u, 1u}) {
    log.clear();
    EXPECT_EQ(elements::DeleteTimedElement(g, e, flags), e);
    std::vector<std::string> want{fmt::format("timed body {:X}", e)};
    if (flags & 1) want.push_back(fmt::format("free {:X}", e));
    EXPECT_EQ(log, want) << flags;
  }
}

}  // namespace
}  // namespace corvale::guest::script
