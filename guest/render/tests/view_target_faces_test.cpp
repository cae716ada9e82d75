// View-target faces: the driver over a fake volume object (cube and single
// view, kind 3, the shared consumer and its temporary target) and the two
// begin/end-face methods.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/render/view_targets.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {


// Runs the face driver on one entry and checks the exact sequence of calls it makes. The entry
// points to a camera and to an object whose virtual methods are fakes that log a line each; the
// create fake hands out targets from the made queue, and the begin fake stores the face's view for
// the fakes that run after it. A test sets cube, made and expected_target first, then calls Run
// and compares the log and the records left in the object. The last test calls the two face
// methods directly, with their base method faked.
inline constexpr u32 kDriver = 0x8214AEA8, kCubeFace = 0x8214B530, kViewFace = 0x8214D100;
// The fake for slot n sits at kCode + 16 * n, so slot 42 is at 0x8239F2A0.
inline constexpr u32 kCode = 0x8239F000;  // fake virtual methods
inline constexpr u32 kServices = 0x8244DEA4;

// Comparing bit patterns catches a difference in the last bit that a tolerant float comparison
// would let through.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ViewTargetFacesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // This value and the word below turn up again in the last test, at context + 18276 and +
    // 18280.
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
    env.PutTitle<u32>(0x820032D0, 0x32D0);
    // The entry's chain of draws: drawn with the face's view and the stage
    // slots, sorted on the first face; the entry keeps what it answers.
    env.FakeAt(AddressOf(guest::effects::routine::DrawEntryChain)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      // face_view is filled by the begin fake, so a chain drawn before its face has begun fails
      // here.
      EXPECT_EQ(c.r5.u32, face_view) << "the face's view";
      log.push_back("list " + std::to_string(c.r6.u32) + std::to_string(c.r7.u32));
      // Answering the chain word plus one makes the write-back countable: the entry starts at 100
      // and stands at 106 after six faces.
      c.r3.u64 = c.r4.u32 + 1;
    });
    object = env.Alloc(960);
    const u32 vtable = env.Alloc(256);
    g.Write<u32>(object, vtable);
    for (u32 slot : {22u, 23u, 41u, 42u, 45u, 47u, 48u, 51u}) g.Write<u32>(vtable + 4 * slot, kCode + 16 * slot);
    env.FakeAt(kCode + 16 * 51).Returns(128);
    // Read at call time, so a test can still change cube after SetUp. 1 gives six faces, 0 a
    // single one.
    env.FakeAt(kCode + 16 * 48).Does([this](PPCContext& c, u8*) { c.r3.u64 = cube; });
    env.FakeAt(kCode + 16 * 45).Returns(1);
    env.FakeAt(kCode + 16 * 41).Does([this](PPCContext&, u8*) { log.push_back("draw"); });
    // One method serves both ends of a face: r6 non-zero begins it and zero ends it, with the face
    // number in r9. The view and the target are read from the stack at +84 and +92. While a face
    // runs, the context's stencil byte must equal the cube answer.
    env.FakeAt(kCode + 16 * 42).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(guest.Read<u8>(context + offsetof(RenderContext, stencil_select)), cube);
      EXPECT_EQ(guest.Read<u32>(c.r1.u32 + 92), expected_target);
      if (c.r6.u32 != 0) {
        // 0x808 was written into the camera at +808, so the view handed to a beginning face must
        // carry the camera's word.
        EXPECT_EQ(guest.Read<u32>(guest.Read<u32>(c.r1.u32 + 84) + 808), 0x808u);
      }
      if (c.r6.u32 != 0) face_view = guest.Read<u32>(c.r1.u32 + 84);
      log.push_back((c.r6.u32 != 0 ? "begin " : "end ") + std::to_string(c.r9.u32));
      c.r3.u64 = 1;
    });
    // The two globals are read while the consumer runs, because the driver has set them back to 0
    // by the time Run returns.
    env.FakeAt(kCode + 16 * 22).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      log.push_back("consume " + std::to_string(guest.Read<u32>(0x8244DEB8)) + " " +
                    std::to_string(guest.Read<u32>(0x8244DEBC)));
    });
    env.FakeAt(kCode + 16 * 23).Does([this](PPCContext&, u8*) { log.push_back("done"); });
    env.FakeAt(0x820AA7B8).Returns(0);
    // This answer decides what happens to a target that already fits: 0 leaves the view undrawn, 1
    // draws it again into the same target.
    env.FakeAt(0x820D7D98).Returns(0);
    env.FakeAt(0x82143D10);
    env.FakeAt(0x820ABC88);
    env.FakeAt(0x820E2E00).Does([this](PPCContext&, u8*) { log.push_back("unbind"); });
    env.FakeAt(0x8226E410);
    env.FakeAt(0x82121578).Does([this](PPCContext& c, u8*) {
      log.push_back("create " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32) + " flags " +
                    std::to_string(c.r6.u32) + " " + std::to_string(c.r7.u32) + std::to_string(c.r8.u32));
      // Targets are handed out in the order of made. An empty queue answers 0, which stands for a
      // failed creation, and must not be erased from.
      c.r3.u64 = made.empty() ? 0 : made.front();
      if (!made.empty()) made.erase(made.begin());
    });
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(992);
    g.Write<u32>(camera + 808, 0x808);
    entry = env.Alloc(40);
    g.Write<u32>(entry, camera);
    g.Write<u32>(entry + 4, object);
    g.Write<u32>(entry + 12, 100);
    g.Write<u8>(entry + 36, 1);
    // A consumer whose handles the scene services hold (stale until a test makes it live).
    consumer = env.Alloc(96);
    // The consumer shares the object's table, so its calls on slots 22 and 23 land in the same
    // log.
    g.Write<u32>(consumer, vtable);
    g.Write<u32>(0x82420300 + 4 * 8, consumer);
    services = env.Alloc(512);
    g.Write<u32>(kServices, services);
    // The low half, 8, selects the table slot filled above. The handle resolves once a test writes
    // the same word at consumer + 68.
    g.Write<u32>(services + 452, 0x00010008);
    g.Write<u32>(services + 456, 0x00010008);
    // 9 differs from both cube answers, so finding it after a run shows that the byte was put
    // back.
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), 9);
  }
  // Only the log is reset. Records, globals and the made queue carry over, which lets a second Run
  // meet the target created by the first.
  std::vector<std::string> Run() {
    log.clear();
    env.Call(kDriver, context, entry);
    return log;
  }
  std::vector<std::string> log;
  std::vector<u32> made;
  u32 object = 0, context = 0, camera = 0, entry = 0, consumer = 0, services = 0, expected_target = 0, face_view = 0;
  u8 cube = 1;
};

TEST_F(ViewTargetFacesTest, ACubeObjectRendersSixFacesIntoItsViewTarget) {
  made = {0x40C00000};
  expected_target = 0x40C00000;
  std::vector<std::string> want = {"create 1 128 flags 0 01"};
  for (u32 face = 0; face < 6; ++face) {
    // The second digit of the list line is 1 on face 0 alone, since the chain is sorted once and
    // the later faces reuse that order.
    want.insert(want.end(), {"begin " + std::to_string(face), "draw", std::string("list 1") + (face == 0 ? "1" : "0"),
                             "end " + std::to_string(face)});
  }
  EXPECT_EQ(Run(), want);
  const u32 record = object + 620 + 16;
  EXPECT_EQ(g.Read<u32>(record), 0x40C00000u);
  EXPECT_TRUE(view_targets::TargetComplete(g, record)) << "linked into the live ring";
  EXPECT_EQ(g.Read<u32>(0x8244DEAC), record);
  EXPECT_EQ(g.Read<u32>(entry + 12), 106u) << "the list word follows each face";
  EXPECT_EQ(g.Read<u8>(context + offsetof(RenderContext, stencil_select)), 9u);
}

TEST_F(ViewTargetFacesTest, ASingleViewRendersFaceZeroAndKeepsAFittingTarget) {
  cube = 0;
  made = {0x40C00000};
  expected_target = 0x40C00000;
  const u32 target = 0x40C00000;
  // The create fake returns a bare address, so the test fills in the size and format words itself;
  // without them the second run would not find a fitting target.
  g.Write<u32>(target + 748, 128);
  g.Write<u32>(target + 752, 128);
  g.Write<u32>(target + 760, 1);
  EXPECT_EQ(Run(), (std::vector<std::string>{"create 0 128 flags 0 01", "begin 0", "draw", "list 11", "end 0"}));
  // The record now holds a live target of the same description: QueryAndFetchEntry decides.
  EXPECT_TRUE(Run().empty()) << "an existing target the object does not ask for again";
  // made is empty by now, so a new creation would show as a create line and yield no target.
  env.FakeAt(0x820D7D98).Returns(1);
  EXPECT_EQ(Run(), (std::vector<std::string>{"begin 0", "draw", "list 11", "end 0"})) << "target kept";
}

// The entry's list word is the first of its draw entries: each face draws the
// chain through its material's prepare and draw with the face's view, the
// view's state block and the entry's stage slot, and the entry keeps the
// chain's first entry after the sort of the first face.
TEST_F(ViewTargetFacesTest, EachFaceDrawsTheEntrysChainWithItsView) {
  cube = 0;
  made = {0x40C00000};
  expected_target = 0x40C00000;
  // Puts the real chain routine back in place of the logging fake from SetUp, so its inner calls
  // reach the fakes below.
  env.RestoreLinked(AddressOf(guest::effects::routine::DrawEntryChain));
  // The highest object slot, 51, ends up at kCode + 0x330, so the material's fakes cannot collide
  // with it.
  constexpr u32 kMaterialCode = kCode + 0x800;
  const u32 material = env.Alloc(256), material_table = env.Alloc(128);
  g.Write<u32>(material, material_table);
  for (u32 slot : {19u, 20u}) g.Write<u32>(material_table + 4 * slot, kMaterialCode + 16 * slot);
  const u32 first = env.Alloc(56), sorted = env.Alloc(56);
  // Both entries need the material and the stage slot, because drawing continues from sorted once
  // the sort has replaced first.
  for (u32 e : {first, sorted}) {
    g.Write<u32>(e + 8, material);
    g.Write<u8>(e + 45, 2);  // stage slot 2
  }
  g.Write<u32>(entry + 12, first);
  env.FakeAt(AddressOf(guest::platform::routine::SortDrawChain)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    EXPECT_EQ(guest.Read<u32>(c.r3.u32), first);
    // r3 is the address of the chain's head word, so writing through it is what makes sorted the
    // new head.
    guest.Write<u32>(c.r3.u32, sorted);
    log.push_back("sort");
  });
  env.FakeAt(kMaterialCode + 16 * 19).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ((std::vector<u32>{c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32}),
              (std::vector<u32>{material, context, face_view, sorted}));
    log.push_back("prepare");
  });
  env.FakeAt(kMaterialCode + 16 * 20).Does([&](PPCContext&, u8*) { log.push_back("material draw"); });
  env.FakeAt(AddressOf(guest::platform::routine::DrawCommandSubmit)).Does([&](PPCContext& c, u8* b) {
    Guest(c, b).Write<u32>(c.r3.u32, 0);
    EXPECT_EQ(c.r5.u32, face_view);
    log.push_back("submit");
  });
  env.FakeAt(AddressOf(guest::platform::routine::ApplyA)).Does([&](PPCContext& c, u8*) {
    log.push_back(c.r4.u32 == face_view + 8 ? "state A of the view" : "state A");
  });
  env.FakeAt(AddressOf(guest::platform::routine::ApplyB)).Does([&](PPCContext& c, u8*) {
    // Stage slots are 16 bytes apart from context + 10340, so slot 2 is at + 10372. The later call
    // with 0 falls to the other branch and logs state B 0.
    log.push_back(c.r4.u32 == context + 10340 + 16 * 2 ? "state B of slot 2" : "state B " + std::to_string(c.r4.u32));
  });
  EXPECT_EQ(Run(), (std::vector<std::string>{"create 0 128 flags 0 01", "begin 0", "draw", "sort", "prepare", "submit",
                                             "state A of the view", "state B of slot 2", "material draw", "state B 0",
                                             "end 0"}));
  EXPECT_EQ(g.Read<u32>(entry + 12), sorted);
}

TEST_F(ViewTargetFacesTest, KindThreeUsesTheSecondRecordAndNeverTheConsumer) {
  // The consumer is made live here, so the missing consume line comes from the kind and not from a
  // stale handle.
  g.Write<u32>(consumer + 68, 0x00010008);
  g.Write<u8>(entry + 38, 3);
  cube = 0;
  made = {0x40D00000};
  expected_target = 0x40D00000;
  EXPECT_EQ(Run(), (std::vector<std::string>{"create 0 128 flags 5 01", "begin 0", "draw", "list 11", "end 0"}));
  EXPECT_EQ(g.Read<u32>(object + 556 + 16), 0x40D00000u);
  EXPECT_EQ(g.Read<u32>(object + 620 + 16), 0u);
}

TEST_F(ViewTargetFacesTest, TheConsumerGetsATemporaryTargetOrBothRecordsAreReleased) {
  g.Write<u32>(consumer + 68, 0x00010008);
  cube = 0;
  // The first target stays in the record; the second is the temporary one that the faces are drawn
  // into, hence expected_target. The consume line prints both in decimal: 1088421888 is 0x40E00000
  // and 1086324736 is 0x40C00000.
  made = {0x40C00000, 0x40E00000};
  expected_target = 0x40E00000;
  EXPECT_EQ(Run(), (std::vector<std::string>{"create 0 128 flags 0 20", "create 0 128 flags 4 01", "begin 0", "draw",
                                             "list 11", "end 0", "consume 1088421888 1086324736", "done",
                                             "unbind"}));
  EXPECT_EQ(g.Read<u32>(0x8244DEB8), 0u);
  EXPECT_EQ(g.Read<u32>(0x8244DEBC), 0u);

  // No temporary target: both records of the view let their targets go.
  for (u32 at : {556u, 620u}) {
    const u32 record = object + at + 16;
    g.Write<u32>(record, 0x40F00000);
    // Both links point back at the record, a ring of one, so unlinking it touches no other record.
    g.Write<u32>(record + 8, record);
    g.Write<u32>(record + 12, record);
  }
  g.Write<u32>(object + 684 + 4, 0x1234);
  // With + 760 left at 0, this matches the 20 that ends the first create line above, so the kept
  // target fits and only the temporary one is asked for.
  g.Write<u32>(0x40F00000 + 756, 2);
  g.Write<u32>(0x40F00000 + 748, 128);
  g.Write<u32>(0x40F00000 + 752, 128);
  env.FakeAt(0x820D7D98).Returns(1);
  made = {};
  // Each release unbinds its surface from every stage and frees it.
  EXPECT_EQ(Run(), (std::vector<std::string>{"create 0 128 flags 4 01", "unbind", "unbind"}));
  EXPECT_EQ(g.Read<u32>(object + 556 + 16), 0u);
  EXPECT_EQ(g.Read<u32>(object + 620 + 16), 0u);
  EXPECT_EQ(g.Read<u32>(object + 684 + 4), 0u);
}

TEST_F(ViewTargetFacesTest, TheFaceMethodsSetTheirCameraAfterTheBaseMethod) {
  env.PutTitle<float>(0x8200294C, 0.1f);
  env.PutTitle<float>(0x82002134, 0.001f);
  u32 base_answer = 1;
  env.FakeAt(0x8214AD80).Does([&](PPCContext& c, u8*) { c.r3.u64 = base_answer; });
  std::vector<std::string> calls;
  // at is captured by value because it changes with each turn of the loop, while calls is shared
  // by all six fakes.
  for (u32 at : {0x820E07C0u, 0x8210E5E8u, 0x822622E8u, 0x820EB138u, 0x82125BE8u, 0x820AD3E0u}) {
    env.FakeAt(at).Does([&calls, at](PPCContext&, u8*) { calls.push_back(std::to_string(at)); });
  }
  env.FakeAt(kCode + 16 * 47).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ((std::vector<u32>{c.r4.u32, c.r5.u32}), (std::vector<u32>{camera, 2}));
    calls.push_back("rows");
  });
  const u32 view = env.Alloc(992);
  g.Write<float>(object + 96, 36.9068565f);
  // Calls a face method as the driver does, with the view and the target on the stack and begin in
  // r6. The 2 passed in r8 is the value the slot 47 fake expects in its r5.
  auto face = [&](u32 method, u32 begin) {
    calls.clear();
    g.Write<u32>(ctx.r1.u32 + 84, view);
    g.Write<u32>(ctx.r1.u32 + 92, 0x40C00000);
    return env.Call<u32>(method, object, context, camera, begin, 0u, 2u, 4u, 64u);
  };
  EXPECT_EQ(face(kCubeFace, 1), 1u);
  EXPECT_EQ(calls.size(), 6u);
  const float f = 36.9068565f, n = 0.1f, h = 1.0f / (f - n);
  // The expected value must use the same fused step, since rounding the product separately could
  // change the last bit. In exact arithmetic the expression reduces to h, about 0.02717.
  EXPECT_EQ(Bits(g.Read<float>(context + 19328)), Bits(h * qel::FusedMultiplyAdd(h, f, -(h * n))));
  EXPECT_EQ(Bits(g.Read<float>(context + 19332)), Bits(1.0f / f - 0.001f));
  EXPECT_EQ(face(kCubeFace, 0), 1u);
  EXPECT_TRUE(calls.empty()) << "the end of a face only resolves";

  EXPECT_EQ(face(kViewFace, 1), 1u);
  EXPECT_EQ(calls.front(), "rows");
  EXPECT_EQ(g.Read<u8>(context + 18265), 1u);
  EXPECT_EQ(face(kViewFace, 0), 1u);
  EXPECT_EQ(g.Read<u8>(context + 18265), 0u);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(context + 18268), g.Read<u32>(context + 18272),
                              g.Read<u32>(context + 18276), g.Read<u32>(context + 18280)}),
            (std::vector<u32>{0, 0, Bits(-0.5f), 0x32D0}));
  // When the base method answers 0, both face methods must answer 0 and skip their own camera
  // work.
  base_answer = 0;
  EXPECT_EQ(face(kCubeFace, 1), 0u);
  EXPECT_EQ(face(kViewFace, 1), 0u);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace corvale::guest::render
